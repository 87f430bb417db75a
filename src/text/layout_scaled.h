// The decimal scaling of fW.D fields, and the digit pairs their writers copy.
#pragma once
#include <cmath>
#include <cstdint>

namespace kr {

// "00" to "99", two characters each.
extern const char digit_pairs[201];

// The product mag x scale rounded to an integer when the double product prod rounded to the
// half-integer r + below: Dekker's exact product (no term underflows, mag being at least
// 0.5 / 10^9; scale, a power of ten up to 10^9, has at most 21 significant bits: its own high
// half) says on which side of the half-integer the exact product lies; none is a tie, to even.
double round_at_half(double mag, double scale, double prod, double r, double below);

// The decimal scaling of fW.D: mag (finite, not negative) times scale = 10^D rounded to an
// integer as the C library's "%.*f" rounds, to nearest, ties to even, for products below 2^52
// (their half-integers are doubles, so only a product that rounds onto one may lie on the
// other side of it). False for larger products.
inline bool scaled_decimal(double mag, double scale, uint64_t& n) {
    const double prod = mag * scale;
    if (!(prod < 0x1p52)) return false;
    double r = (prod + 0x1p52) - 0x1p52;   // to an integer, nearest, ties to even
    const double below = prod - r;
    if (std::fabs(below) == 0.5) [[unlikely]] r = round_at_half(mag, scale, prod, r, below);
    n = uint64_t(int64_t(r));
    return true;
}

}  // namespace kr
