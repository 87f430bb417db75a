// The number-word readers: "(i20)" into an integer and "(f20.0)" into a real, from a 20-character word.
#include "text/number_words.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "text/streams.h"
#include "text/transfer_state.h"

namespace kr {

namespace {

constexpr int field = 20;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Blanks anywhere in the field are ignored; a comma ends the field. A value
// outside the 32-bit range is a failure.
bool read_int_word(const char* word20, int32_t& value) {
    note_internal_transfer();
    int k = 0;
    while (k < field && word20[k] == ' ') ++k;
    value = 0;
    if (k == field) return true;
    bool negative = false;
    int64_t v = 0;
    bool too_big = false;
    const int64_t limit = int64_t(INT32_MAX) + 1;   // the magnitude of the most negative value
    char first = word20[k];
    if (first == '+' || first == '-') {
        negative = first == '-';
    } else if (is_digit(first)) {
        v = first - '0';
    } else if (first == ',') {
        return true;
    } else {
        return false;
    }
    for (++k; k < field; ++k) {
        char c = word20[k];
        if (is_digit(c)) {
            if (!too_big) {
                v = 10 * v + (c - '0');
                if (v > limit) too_big = true;
            }
        } else if (c == ',') {
            break;
        } else if (c != ' ') {
            return false;
        }
    }
    if (too_big || (!negative && v > INT32_MAX)) return false;
    value = int32_t(negative ? -v : v);
    return true;
}

// Blanks anywhere in the field are ignored; a comma ends the field and what
// stands before it is the number. The value is the nearest double.
bool read_real_word(const char* word20, double& value) {
    note_internal_transfer();
    value = 0.0;
    // The significant characters of the field, up to a comma.
    char s[field + 1];
    int n = 0;
    for (int k = 0; k < field && word20[k] != ','; ++k)
        if (word20[k] != ' ') s[n++] = word20[k];
    s[n] = '\0';

    int p = 0;
    bool negative = false;
    if (p < n && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';

    // Mantissa: digits with at most one point; kept as a digit string and a
    // count of digits after the point.
    char digits[field + 1];
    int nd = 0;
    int after_point = 0;
    bool point = false;
    bool nonzero = false;
    for (; p < n; ++p) {
        char c = s[p];
        if (is_digit(c)) {
            digits[nd++] = c;
            if (point) ++after_point;
            if (c != '0') nonzero = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }

    // Exponent: a letter with an optional sign, or a bare sign, then digits.
    int64_t exponent = 0;
    if (p < n) {
        char c = s[p];
        bool exp_negative = false;
        if (c == 'e' || c == 'E' || c == 'd' || c == 'D') {
            ++p;
            if (p < n && (s[p] == '+' || s[p] == '-')) exp_negative = s[p++] == '-';
        } else if (c == '+' || c == '-') {
            exp_negative = c == '-';
            ++p;
        } else {
            return false;
        }
        if (p == n || !is_digit(s[p])) return false;
        const int64_t cap = 1000000000;   // beyond any exponent a 20-column mantissa can balance
        for (; p < n && is_digit(s[p]); ++p)
            if (exponent < cap) exponent = 10 * exponent + (s[p] - '0');
        if (p < n) return false;
        if (exp_negative) exponent = -exponent;
        if (exponent > 99999999 && nonzero) return false;
    }
    if (!nonzero) return true;   // zero, of either sign, reads as zero

    // The decimal digits times a power of ten, rounded once to the nearest double.
    char text[field + 32];
    digits[nd] = '\0';
    std::snprintf(text, sizeof text, "%s%se%lld", negative ? "-" : "", digits,
                  static_cast<long long>(exponent - after_point));
    double v = std::strtod(text, nullptr);
    value = v == 0.0 ? 0.0 : v;
    return true;
}

bool whole_number(std::string_view w, int64_t lo, int64_t hi, int64_t& v) {
    if (w.empty() || w.size() > 18) return false;
    int64_t x = 0;
    const auto r = std::from_chars(w.data(), w.data() + w.size(), x);
    if (r.ec != std::errc() || r.ptr != w.data() + w.size() || x < lo || x > hi) return false;
    v = x;
    return true;
}

}  // namespace kr
