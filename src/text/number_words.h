// The number-word readers: "(i20)" into an integer and "(f20.0)" into a real, from a 20-character word.
#pragma once
#include <cstdint>
#include <string_view>

namespace kr {

// The layouts "(i20)" and "(f20.0)" applied to a 20-character word. False on failure.
bool read_int_word(const char* word20, int32_t& value);
bool read_real_word(const char* word20, double& value);

// A whole word of decimal digits (a leading - for a negative value) from lo to hi; false for anything
// else (blanks, a sign +, other characters, more than 18 characters, a value out of range).
bool whole_number(std::string_view w, int64_t lo, int64_t hi, int64_t& v);

}  // namespace kr
