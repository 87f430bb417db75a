// A family's lines put together in memory and handed to the stream in one write: the fields as
// operator<< of a stream writes them (integers in decimal, texts and characters as they are),
// without the stream's formatting machinery for each field.
#pragma once

#include <charconv>
#include <concepts>
#include <cstring>
#include <memory>
#include <type_traits>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

namespace kr {

class text_buffer {
  public:
    // The room of a buffer let go is taken by the next one, so that a family's writers allocate
    // nothing (buffers may nest: each takes a room of its own).
    text_buffer() {
        std::vector<room>& s = spare();
        if (!s.empty()) {
            room_ = std::move(s.back());
            s.pop_back();
        }
        if (room_.size == 0) room_ = room{std::make_unique<char[]>(4096), 4096};
    }
    ~text_buffer() {
        if (room_.size <= keep_room) spare().push_back(std::move(room_));
    }
    text_buffer(const text_buffer&) = delete;
    text_buffer& operator=(const text_buffer&) = delete;

    text_buffer& operator<<(char c) {
        ensure(1);
        room_.text[size_++] = c;
        return *this;
    }
    text_buffer& operator<<(std::string_view t) {
        ensure(t.size());
        if (!t.empty()) std::memcpy(room_.text.get() + size_, t.data(), t.size());
        size_ += t.size();
        return *this;
    }
    text_buffer& operator<<(const char* t) { return *this << std::string_view(t); }
    template <std::integral T>
        requires(!std::same_as<T, char> && !std::same_as<T, bool>)
    text_buffer& operator<<(T v) {
        ensure(24);
        char* at = room_.text.get() + size_;
        if (static_cast<std::make_unsigned_t<T>>(v) < 10u) {
            *at = static_cast<char>('0' + v);   // the common case: an allele, a sex, a code
            ++size_;
        } else {
            size_ = static_cast<size_t>(std::to_chars(at, at + 24, v).ptr - room_.text.get());
        }
        return *this;
    }
    std::string_view text() const { return {room_.text.get(), size_}; }
    void clear() { size_ = 0; }
    // What is held, to `out`, and the buffer empty again.
    void put(std::ostream& out) {
        out.write(room_.text.get(), static_cast<std::streamsize>(size_));
        size_ = 0;
    }

  private:
    struct room {
        std::unique_ptr<char[]> text;
        size_t size = 0;
    };
    static constexpr size_t keep_room = size_t(1) << 20;
    static std::vector<room>& spare() {
        thread_local std::vector<room> rooms;
        return rooms;
    }
    // Room for `more` bytes after what is held.
    void ensure(size_t more) {
        if (size_ + more <= room_.size) return;
        size_t bigger = room_.size * 2;
        while (bigger < size_ + more) bigger *= 2;
        std::unique_ptr<char[]> grown = std::make_unique_for_overwrite<char[]>(bigger);
        if (size_ > 0) std::memcpy(grown.get(), room_.text.get(), size_);
        room_ = room{std::move(grown), bigger};
    }
    room room_;
    size_t size_ = 0;
};

}  // namespace kr
