// Command words: splitting a line into blank-padded word slots, and reading values from words.
#pragma once
#include <cstdint>
#include <string_view>

#include "text/capacities.h"

namespace kr {

// The command loop's words: max_words slots of word_width characters and the count.
struct command_words {
    int count = 0;
    char w[max_words][word_width];

    // Word k (1-based); a word beyond the count reads as blanks.
    const char* word(int k) const { return w[k - 1]; }
    std::string_view view(int k) const { return std::string_view(w[k - 1], word_width); }
};

// Split `line` into at most `count` slots (in: capacity, out: words found) of
// `width` characters each, laid out one after another in `words`.
// Mode 2 makes operator characters words of their own; any other mode is 1.
void args(std::string_view line, int& count, char* words, int width, int mode);
bool opchar(char c);
// First position (1-based) that is neither blank nor tab; size()+1 when none.
int sow(std::string_view text);
// Last position holding a character other than a blank; 0 when all blank.
int eow(std::string_view text);

// Values of 20-character words, with the special words and the error lines.
int32_t ival(const char* word20);
double fval(const char* word20);

// Word k of `w` begins with the three (or two) characters of `key`.
bool begins(const char* word, const char* key3);
bool begins2(const char* word, const char* key2);
// Word is exactly `key`, the rest of its 20 characters blank.
bool is_exactly(const char* word, const char* key);

}  // namespace kr
