// A family's lines put together in memory and handed to the stream in one write: the fields as
// operator<< of a stream writes them (integers in decimal, texts and characters as they are),
// without the stream's formatting machinery for each field.
#pragma once

#include <charconv>
#include <concepts>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kr {

class text_buffer {
  public:
    // The room of a buffer let go is taken by the next one, so that a family's writers allocate
    // nothing (buffers may nest: each takes a room of its own).
    text_buffer() {
        std::vector<std::string>& s = spare();
        if (s.empty()) {
            text_.reserve(4096);
        } else {
            text_ = std::move(s.back());
            s.pop_back();
        }
    }
    ~text_buffer() {
        if (text_.capacity() > keep_room) return;
        text_.clear();
        spare().push_back(std::move(text_));
    }
    text_buffer(const text_buffer&) = delete;
    text_buffer& operator=(const text_buffer&) = delete;
    text_buffer& operator<<(char c) {
        text_ += c;
        return *this;
    }
    text_buffer& operator<<(std::string_view t) {
        text_.append(t);
        return *this;
    }
    text_buffer& operator<<(const char* t) { return *this << std::string_view(t); }
    template <std::integral T>
        requires(!std::same_as<T, char> && !std::same_as<T, bool>)
    text_buffer& operator<<(T v) {
        char digits[24];
        const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, v);
        text_.append(digits, static_cast<size_t>(r.ptr - digits));
        return *this;
    }
    std::string_view text() const { return text_; }
    void clear() { text_.clear(); }
    // What is held, to `out`, and the buffer empty again.
    void put(std::ostream& out) {
        out.write(text_.data(), static_cast<std::streamsize>(text_.size()));
        text_.clear();
    }

  private:
    static constexpr size_t keep_room = size_t(1) << 20;
    static std::vector<std::string>& spare() {
        thread_local std::vector<std::string> rooms;
        return rooms;
    }
    std::string text_;
};

}  // namespace kr
