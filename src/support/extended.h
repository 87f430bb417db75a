// Extended precision by integers alone: a 64-bit significand, rounding to nearest with ties to even.
#pragma once
#include <cstdint>

namespace kr {

// A value with a 64-bit significand and a wide exponent: (-1)^neg x sig x 2^exp.
// A finite nonzero value keeps the top bit of sig set; zero has sig 0. Infinities
// and NaNs travel as the double they came from (a NaN keeps its sign and payload).
// Every operation rounds its exact result once to 64 significant bits, to nearest
// with ties to even, as the x87 unit does at its extended precision; the exponent
// never overflows for values that come from doubles and floats.
struct xreal {
    uint64_t sig = 0;
    int32_t exp = 0;
    bool neg = false;
    uint8_t kind = 0;    // finite, infinite or nan
    double special = 0;  // the infinity or NaN itself
};

namespace xkind {
constexpr uint8_t finite = 0, infinite = 1, nan = 2;
}

xreal x_of(double d);        // exact
xreal x_of(float f);         // exact
xreal x_of_int(int64_t n);   // exact
xreal x_add(const xreal& a, const xreal& b);
xreal x_sub(const xreal& a, const xreal& b);
xreal x_mul(const xreal& a, const xreal& b);
xreal x_div(const xreal& a, const xreal& b);
xreal x_neg(const xreal& a);
xreal x_abs(const xreal& a);
double x_double(const xreal& a);   // rounded once to double, subnormals included
float x_float(const xreal& a);     // rounded once to single, subnormals included
int64_t x_trunc(const xreal& a);   // toward zero; the value must lie inside the int64 range
// a < b and a > b as IEEE compares them (false when either is a NaN; -0 equals +0).
bool x_less(const xreal& a, const xreal& b);
inline bool x_greater(const xreal& a, const xreal& b) { return x_less(b, a); }

}  // namespace kr

namespace kr {

// t[0] + t[1] + ... + t[n-1], added left to right with a 64-bit significand, the sum
// rounded once to double: the general path, every addition by the emulation.
double extended_sum_general(const double* t, int n);

// The same sum, fast where it is exact without the emulation. Why it is exact: all
// terms are integer multiples of 2^E, E the lowest last-bit exponent among them; when
// every partial sum, counted in units of 2^E, stays below 2^64, it has at most 64
// significant bits, so no extended addition rounds, and the result is the exact sum
// rounded once: the conversion of a 64-bit integer to double (correctly rounded on
// every machine) and an exact scaling by 2^E. It falls back when a term is not finite,
// the terms span more than that, the sum is zero (its sign) or not a normal double.
inline double extended_sum(const double* t, int n) {
    uint64_t mant[8];
    int exps[8];
    bool negs[8];
    if (n > 8) return extended_sum_general(t, n);
    int low = 1 << 30;
    for (int k = 0; k < n; ++k) {
        uint64_t b;
        __builtin_memcpy(&b, &t[k], 8);
        const int be = int((b >> 52) & 0x7ff);
        if (be == 0x7ff) return extended_sum_general(t, n);
        uint64_t m = b & 0x000fffffffffffffull;
        if (be != 0) m |= uint64_t(1) << 52;
        int e = be == 0 ? -1074 : be - 1075;
        if (m != 0) {   // the term's own last bit: 1.0 is 1 x 2^0
            const int tz = __builtin_ctzll(m);
            m >>= tz;
            e += tz;
            if (e < low) low = e;
        }
        mant[k] = m;
        exps[k] = e;
        negs[k] = b >> 63;
    }
    __int128 acc = 0;
    constexpr __int128 limit = __int128(1) << 64;
    for (int k = 0; k < n; ++k) {
        if (mant[k] == 0) continue;
        const int shift = exps[k] - low;
        if (shift + (64 - __builtin_clzll(mant[k])) > 64) return extended_sum_general(t, n);   // 2^64 units or more
        const __int128 v = __int128(mant[k] << shift);
        acc += negs[k] ? -v : v;
        if (acc >= limit || acc <= -limit) return extended_sum_general(t, n);
    }
    if (acc == 0) return extended_sum_general(t, n);
    const bool neg = acc < 0;
    const uint64_t mag = uint64_t(neg ? -acc : acc);
    const double r = __builtin_ldexp(double(mag), low);
    const double ar = r < 0 ? -r : r;
    if (!(ar >= 0x1p-1022) || ar > 1.7976931348623157e308) return extended_sum_general(t, n);
    return neg ? -r : r;
}

}  // namespace kr
