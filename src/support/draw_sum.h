// The sum of the generator's three quotients, rounded as the extended-precision rule says: exactly, and fast.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#include "support/extended.h"

namespace kr::rng_detail {

// Each quotient q = seed / m, rounded to a 64-bit significand, is kept as hi + lo
// exactly: hi the double nearest q, lo = q - hi (at most 11 significant bits, so a float).
// A draw is s - floor(s) for s = double(ext(ext(q1 + q2) + q3)), ext() rounding to a
// 64-bit significand.

// The general path: the two extended additions by the integer emulation.
inline double draw_exact(double h1, float l1, double h2, float l2, double h3, float l3) {
    const xreal q1 = x_add(x_of(h1), x_of(l1));   // exact: q has 64 bits
    const xreal q2 = x_add(x_of(h2), x_of(l2));
    const xreal q3 = x_add(x_of(h3), x_of(l3));
    const double s = x_double(x_add(x_add(q1, q2), q3));
    return s - std::floor(s);
}

// The fast path, in double arithmetic only (no contraction, no excess precision).
// Why it is exact: TwoSum gives hi1 + hi2 = s12 + e12 and s12 + hi3 = s + e without
// error, so the exact sum S of the three quotients is s + t with t = e12 + e + lo1 + lo2
// + lo3 (|t| < 3 ulp(s)), t found to within 2^-48 ulp. f = s + t is then the double
// nearest S and r = (s - f) + t is S - f to within 2^-47 ulp(f). The two extended
// additions move the sum by at most 1.5 units of its 64th bit, 2^-10 ulp(f); so when
// |r| <= (1/2 - 2^-9) ulp(f), S and the extended sum lie on the same side of both
// midpoints around f, and both round to f. It falls back (returns false) when |r| is
// larger, about 0.4% of draws, and when f is a power of two or zero (the spacing of the
// doubles changes there).
constexpr double near_half_ulp = (0.5 - 0x1p-9) * 0x1p-52;   // times 2^exponent(f)

inline uint64_t bits_of(double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}
inline double double_of(uint64_t b) {
    double d;
    std::memcpy(&d, &b, 8);
    return d;
}
constexpr uint64_t exponent_mask = 0x7ff0000000000000ull;
constexpr uint64_t fraction_mask = 0x000fffffffffffffull;

inline bool draw_fast(double h1, float l1, double h2, float l2, double h3, float l3, double& u) {
    const double s12 = h1 + h2;
    const double b12 = s12 - h1;
    const double e12 = (h1 - (s12 - b12)) + (h2 - b12);
    const double s = s12 + h3;
    const double b3 = s - s12;
    const double e3 = (s12 - (s - b3)) + (h3 - b3);
    const double t = ((e12 + e3) + (double(l1) + double(l2))) + double(l3);
    const double f = s + t;
    const double r = (s - f) + t;
    const uint64_t fb = bits_of(f);
    const double limit = double_of(fb & exponent_mask) * near_half_ulp;
    u = f - std::floor(f);
    return (fb & fraction_mask) != 0 && std::fabs(r) <= limit;
}

// n draws from three runs of table entries, into out: the plain loop, the AVX2 one
// where the machine has it and the NEON one on aarch64 (the same bits: each takes the
// fast path above lane by lane and gives its fallbacks to draw_exact).
struct quotient_run {
    const double* hi;
    const float* lo;
};
void draw_run_plain(quotient_run a, quotient_run b, quotient_run c, double* out, int n);
#if defined(__x86_64__)
void draw_run_avx2(quotient_run a, quotient_run b, quotient_run c, double* out, int n);
bool have_avx2();
#endif
#if defined(__aarch64__)
void draw_run_neon(quotient_run a, quotient_run b, quotient_run c, double* out, int n);
#endif
// The loop this machine has, chosen at the first call.
void draw_run(quotient_run a, quotient_run b, quotient_run c, double* out, int n);

}  // namespace kr::rng_detail
