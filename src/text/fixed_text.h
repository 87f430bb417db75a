// Fixed-length, blank-padded text fields: a longer text keeps its first characters.
#pragma once
#include <cstring>
#include <string_view>

namespace kr {

template <int N>
struct fixed_text {
    char c[N];

    void blank() { std::memset(c, ' ', N); }
    void set(std::string_view s) {
        size_t n = s.size() < size_t(N) ? s.size() : size_t(N);
        std::memcpy(c, s.data(), n);
        std::memset(c + n, ' ', N - n);
    }
    std::string_view view() const { return std::string_view(c, N); }
    // The text up to its last character that is not a blank.
    std::string_view trimmed() const {
        int e = N;
        while (e > 0 && c[e - 1] == ' ') --e;
        return std::string_view(c, size_t(e));
    }
    bool is_blank() const { return trimmed().empty(); }
};

}  // namespace kr
