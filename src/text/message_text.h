// Fixed message texts put together at compile time from pieces of text and numbers, so that a
// number inside a message is the capacity it names and not a copy of it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kr {

// A text of N - 1 characters and its closing NUL, usable as a constant.
template <size_t N>
struct message_text {
    char c[N] = {};
    constexpr message_text() = default;
    constexpr message_text(const char (&s)[N]) {
        for (size_t k = 0; k < N; ++k) c[k] = s[k];
    }
    constexpr const char* c_str() const { return c; }
    constexpr std::string_view view() const { return std::string_view(c, N - 1); }
};

namespace message_detail {
constexpr size_t digits(int64_t v) { return v < 0 ? 1 + digits(-v) : v < 10 ? 1 : 1 + digits(v / 10); }
}  // namespace message_detail

// The decimal digits of V (a minus sign first when negative).
template <int64_t V>
constexpr message_text<message_detail::digits(V) + 1> decimal() {
    message_text<message_detail::digits(V) + 1> t;
    int64_t v = V < 0 ? -V : V;
    size_t k = message_detail::digits(V);
    do {
        t.c[--k] = char('0' + v % 10);
        v /= 10;
    } while (v > 0);
    if (V < 0) t.c[0] = '-';
    return t;
}

// The pieces one after another.
template <size_t... N>
constexpr message_text<(N + ...) - sizeof...(N) + 1> join(const message_text<N>&... parts) {
    message_text<(N + ...) - sizeof...(N) + 1> t;
    size_t at = 0;
    auto put = [&](const auto& p) {
        for (char ch : p.view()) t.c[at++] = ch;
    };
    (put(parts), ...);
    return t;
}

}  // namespace kr
