// Output file names of up to 80 characters, taken from the command line split again.
#pragma once
#include <string_view>

#include "text/capacities.h"
#include "text/fixed_text.h"
#include "text/message_text.h"

namespace kr {

// A line split again with words of file-name width has room for as many of them as the
// command words' slots hold (128 of 80 characters in 512 slots of 20).
constexpr int resplit_words = max_words * word_width / max_file_name;
inline constexpr auto msg_file_name_room =
    join(message_text("ERROR: file names have at most "), decimal<max_file_name>(), message_text(" characters."));

// Word k (2 to 4) of `line` split again with words of max_file_name characters, the capacity
// being `first_count` (the word count of the first split), at most resplit_words words; blank
// when the line has fewer words. False when the word holds more than max_file_name characters.
bool file_name_word(std::string_view line, int first_count, int k, fixed_text<max_file_name>& name);

}  // namespace kr
