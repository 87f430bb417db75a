// Field splitting and whole-field number readers for the companion tools' file readers.
#include "tools/reader/text_tokens.h"

#include <charconv>
#include <cstdlib>

namespace kr {

namespace {

// Splits lines into fields and reads whole fields as numbers. The results of split_fields and
// trim_blanks are views into the caller's text, which must outlive them, and both use this one
// definition of a blank.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::vector<text_token> split_fields(std::string_view line) {
    std::vector<text_token> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && blank(line[i])) ++i;
        if (i >= line.size()) break;
        size_t j = i;
        while (j < line.size() && !blank(line[j])) ++j;
        out.push_back({line.substr(i, j - i), static_cast<int>(i) + 1});
        i = j;
    }
    return out;
}

bool read_whole_int(std::string_view text, int& value) {
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    // std::from_chars does not accept a leading "+", so it is stepped over.
    if (*first == '+') ++first;
    auto r = std::from_chars(first, last, value);
    // "12x" stops before `last` and fails; a number too large for int fails through `ec`.
    return r.ec == std::errc() && r.ptr == last;
}

bool read_whole_real(std::string_view text, double& value) {
    // strtod needs a terminating null, which a view lacks, so the text is copied; 64 characters
    // leave room for it.
    if (text.empty() || text.size() > 64) return false;
    char buf[65];
    text.copy(buf, text.size());
    buf[text.size()] = '\0';
    char* end = nullptr;
    value = std::strtod(buf, &end);
    return end == buf + text.size();
}

bool all_asterisks(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c != '*') return false;
    return true;
}

std::string_view trim_blanks(std::string_view text) {
    size_t a = 0, b = text.size();
    while (a < b && blank(text[a])) ++a;
    while (b > a && blank(text[b - 1])) --b;
    return text.substr(a, b - a);
}

}  // namespace kr
