// The decimal scaling of fW.D fields, and the digit pairs their writers copy.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kr {

// "00" to "99", two characters each.
extern const char digit_pairs[201];

// The D digits of fp, ending just before e; returns where they start.
template <int D>
inline char* fraction_digits(char* e, uint32_t fp) {
    if constexpr (D >= 2) {
        std::memcpy(e - 2, digit_pairs + 2 * (fp % 100), 2);
        return fraction_digits<D - 2>(e - 2, fp / 100);
    } else if constexpr (D == 1) {
        e[-1] = char('0' + fp);
        return e - 1;
    } else {
        return e;
    }
}
// fraction_digits for d = 0..9 (the decimals of an fW.D).
inline __attribute__((always_inline)) char* fraction_digits(char* e, uint32_t fp, int d) {
    switch (d) {
    case 0: return e;
    case 1: return fraction_digits<1>(e, fp);
    case 2: return fraction_digits<2>(e, fp);
    case 3: return fraction_digits<3>(e, fp);
    case 4: return fraction_digits<4>(e, fp);
    case 5: return fraction_digits<5>(e, fp);
    case 6: return fraction_digits<6>(e, fp);
    case 7: return fraction_digits<7>(e, fp);
    case 8: return fraction_digits<8>(e, fp);
    default: return fraction_digits<9>(e, fp);
    }
}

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
