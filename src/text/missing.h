// The missing code: the value that stands for one not given.
#pragma once
#include <cstdint>

namespace kr {

constexpr int32_t missing_int = -9999;
constexpr double missing_real = -9999.0;

}  // namespace kr
