// Command words: the line splitter, operator characters, word bounds, value words and key matching.
#include "text/words.h"

#include <cstring>

#include "text/missing.h"
#include "text/number_words.h"
#include "text/streams.h"

namespace kr {

namespace {

// Cuts a command line into fixed-width, blank-padded slots and turns such slots into numbers or
// key matches. The splitter takes its bounds from sow and eow and fills slots in order; ival and
// fval test the one-character special words before trying a conversion, and report a failure on
// the console. The readers take no length and rely on the padding, so their slots must be
// word_width characters wide.
constexpr const char* msg_bad_integer = "ERROR: Unable to read integer ";
constexpr const char* msg_bad_number = "ERROR: Unable to read number ";

bool is_blank_or_tab(char c) { return c == ' ' || c == '\t'; }

// Copy `len` characters into a slot of `width`, cut or padded with blanks.
void fill_slot(char* slot, int width, const char* text, int len) {
    int n = len < width ? len : width;
    if (n > 0) std::memcpy(slot, text, size_t(n));
    std::memset(slot + n, ' ', size_t(width - n));
}

// The word is one character followed by 19 blanks.
bool is_single(const char* word20, char c) {
    if (word20[0] != c) return false;
    for (int k = 1; k < word_width; ++k)
        if (word20[k] != ' ') return false;
    return true;
}

bool is_all_blank(const char* word20) { return is_single(word20, ' '); }

}  // namespace

bool opchar(char c) {
    switch (c) {
    case '(': case ')': case '*': case '+': case '-':
    case '/': case '<': case '=': case '>': case '^':
        return true;
    default:
        return false;
    }
}

int sow(std::string_view text) {
    int n = int(text.size());
    for (int i = 0; i < n; ++i)
        if (!is_blank_or_tab(text[size_t(i)])) return i + 1;
    return n + 1;
}

int eow(std::string_view text) {
    // Only blanks are trimmed here, so a trailing tab still counts: "ab" followed by a tab and a
    // blank gives 3. The splitter then steps over that tab as a separator.
    for (int i = int(text.size()); i > 0; --i)
        if (text[size_t(i - 1)] != ' ') return i;
    return 0;
}

// Words beyond the capacity are dropped; the count is then the capacity.
void args(std::string_view line, int& count, char* words, int width, int mode) {
    const int capacity = count > 0 ? count : 0;
    // Slots past the last word found stay blank, which lets callers read a word beyond the count.
    if (width > 0 && capacity > 0) std::memset(words, ' ', size_t(capacity) * size_t(width));
    const bool ops = mode == 2;
    const char* s = line.data();
    // A blank line never enters the loop: three blanks give i = 3 and end = 0.
    int i = sow(line) - 1;   // 0-based from here on; `end` is one past the last significant character
    const int end = eow(line);
    int c = 0;
    while (i < end && c < capacity) {
        char ch = s[i];
        if (ops && opchar(ch)) {
            fill_slot(words + size_t(c) * size_t(width), width, s + i, 1);
            ++c;
            ++i;
        } else if (ch == '"') {
            int j = i + 1;
            while (j < end && s[j] != '"') ++j;
            // Blanks, tabs and operators between quotes are kept as text. A missing closing quote
            // takes the rest up to end, and "" still counts as one blank word.
            fill_slot(words + size_t(c) * size_t(width), width, s + i + 1, j - i - 1);
            ++c;
            i = j + 1;
        } else if (is_blank_or_tab(ch)) {
            ++i;
        } else {
            // A quote also ends a plain word, so ab"c d" gives ab and c d. In mode 2, a+b gives
            // three words.
            int j = i + 1;
            while (j < end && !is_blank_or_tab(s[j]) && s[j] != '"' && !(ops && opchar(s[j]))) ++j;
            fill_slot(words + size_t(c) * size_t(width), width, s + i, j - i);
            ++c;
            i = j;
        }
    }
    count = c;
}

int32_t ival(const char* word20) {
    if (is_all_blank(word20)) return 0;
    if (is_single(word20, 'x') || is_single(word20, 'X') || is_single(word20, '.')) return missing_int;
    int32_t v = 0;
    if (read_int_word(word20, v)) return v;
    // The 0 returned after this message equals the value of a blank word, so the result alone does
    // not tell a caller of the failure.
    write_with_layout(stream_console, "(2a/)", {msg_bad_integer, std::string_view(word20, word_width)});
    return 0;
}

double fval(const char* word20) {
    if (is_all_blank(word20)) return missing_real;
    // A lone '-' is missing here, while ival passes it on to the integer conversion.
    if (is_single(word20, 'x') || is_single(word20, 'X') || is_single(word20, '.') || is_single(word20, '-'))
        return missing_real;
    if (is_single(word20, 'y') || is_single(word20, 'Y')) return 2.0;
    if (is_single(word20, 'n') || is_single(word20, 'N')) return 1.0;
    double v = 0;
    if (read_real_word(word20, v)) return v;
    write_with_layout(stream_console, "(2a/)", {msg_bad_number, std::string_view(word20, word_width)});
    return 0.0;
}

bool begins(const char* word, const char* key3) { return std::memcmp(word, key3, 3) == 0; }

bool begins2(const char* word, const char* key2) { return std::memcmp(word, key2, 2) == 0; }

bool is_exactly(const char* word, const char* key) {
    size_t n = std::strlen(key);
    // A key longer than a slot is compared on its first word_width characters only.
    if (n > size_t(word_width)) n = size_t(word_width);
    if (std::memcmp(word, key, n) != 0) return false;
    for (size_t k = n; k < size_t(word_width); ++k)
        if (word[k] != ' ') return false;
    return true;
}

}  // namespace kr
