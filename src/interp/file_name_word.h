// Output file names of up to 80 characters, taken from the command line split again.
#pragma once
#include <string_view>

#include "support/fixed_text.h"

namespace kr {

constexpr int max_file_name = 80;
// A line split again with words of 80 characters has room for 128 of them (512 slots of 20).
constexpr int resplit_words = 128;
constexpr const char* msg_file_name_room = "ERROR: file names have at most 80 characters.";

// Word k (2 to 4) of `line` split again with words of 80 characters, the capacity being
// `first_count` (the word count of the first split), at most 128 words; blank when the
// line has fewer words. False when the word holds more than 80 characters.
bool file_name_word(std::string_view line, int first_count, int k, fixed_text<max_file_name>& name);

}  // namespace kr
