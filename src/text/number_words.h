// The number-word readers: "(i20)" into an integer and "(f20.0)" into a real, from a 20-character word.
#pragma once
#include <cstdint>

namespace kr {

// The layouts "(i20)" and "(f20.0)" applied to a 20-character word. False on failure.
bool read_int_word(const char* word20, int32_t& value);
bool read_real_word(const char* word20, double& value);

}  // namespace kr
