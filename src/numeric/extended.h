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

// The same sum by integers where that is exact without the emulation. Every nonzero
// normal term is m x 2^(e - 52) with m below 2^53; with E the least such e, each term
// is an integer count of units 2^(E - 52). When every partial sum stays below 2^64
// units, it has at most 64 significant bits, so no extended addition rounds, and the
// result is the exact sum rounded once: the conversion of a 64-bit integer to double
// (correctly rounded on every machine) and an exact scaling by a power of two. When
// the exponents span at most 7, every term is below 2^60 units, so any sum of up to 8
// terms is below 2^63: an int64 sum needs no checks. Up to a span of 11 every term
// still fits 64 bits and each partial sum is checked in 128 bits. Falls back to the
// emulation when a term is not finite or subnormal, the exponents span more, a partial
// sum reaches 2^64 units, the sum is zero (its sign) or the result is not a normal double.
inline double extended_sum_by_integers(const double* t, int n) {
    if (n > 8) return extended_sum_general(t, n);
    constexpr uint64_t frac = 0x000fffffffffffffull;
    uint64_t m[8], sign[8];
    int e[8];
    int emin = 0x7ff, emax = 0;
    bool bad = false;
    for (int k = 0; k < n; ++k) {
        uint64_t b;
        __builtin_memcpy(&b, &t[k], 8);
        e[k] = int((b >> 52) & 0x7ff);
        const uint64_t nonzero = uint64_t((b << 1) != 0);
        bad |= (e[k] == 0x7ff) | ((e[k] == 0) & (nonzero != 0));   // infinities, NaNs, subnormals
        m[k] = ((b & frac) | (uint64_t(1) << 52)) & (uint64_t(0) - nonzero);
        sign[k] = uint64_t(0) - (b >> 63);                          // all ones for a negative term
        const int eff = nonzero ? e[k] : 0x7ff;                     // zeros have no say in the span
        emin = eff < emin ? eff : emin;
        emax = e[k] > emax ? e[k] : emax;
    }
    const int span = emax - emin;
    if (bad || emin == 0x7ff || span > 11 || emin - 1075 < -1022) return extended_sum_general(t, n);
    uint64_t mag;
    bool is_neg;
    if (span <= 7) {
        int64_t acc = 0;
        for (int k = 0; k < n; ++k) {
            const int shift = (e[k] - emin) & -int(m[k] != 0);   // a zero term: no shift
            acc += int64_t(((m[k] << shift) ^ sign[k]) - sign[k]);
        }
        if (acc == 0) return extended_sum_general(t, n);
        is_neg = acc < 0;
        mag = is_neg ? uint64_t(0) - uint64_t(acc) : uint64_t(acc);
    } else {
        __int128 acc = 0;
        constexpr __int128 limit = __int128(1) << 64;
        for (int k = 0; k < n; ++k) {
            const int shift = (e[k] - emin) & -int(m[k] != 0);
            const __int128 v = __int128(m[k] << shift);   // below 2^64: 53 bits shifted by at most 11
            acc += sign[k] ? -v : v;
            bad |= (acc >= limit) | (acc <= -limit);
        }
        if (bad || acc == 0) return extended_sum_general(t, n);
        is_neg = acc < 0;
        mag = uint64_t(is_neg ? -acc : acc);
    }
    // Times 2^(emin - 1075): exact while the result stays a normal double.
    const uint64_t scale_bits = uint64_t(emin - 1075 + 1023) << 52;
    double scale;
    __builtin_memcpy(&scale, &scale_bits, 8);
    const double r = double(mag) * scale;
    if (!(r >= 0x1p-1022) || r > 1.7976931348623157e308) return extended_sum_general(t, n);
    return is_neg ? -r : r;
}

// The same sum, fast, in double arithmetic (no contraction, no excess precision).
// Why it is exact: TwoSum gives each double partial sum with its exact error, so the
// exact sum S of the terms is f + r0 + d, where (f, r0) = TwoSum(s, the errors added)
// and |d| < 2^-100 A for A the sum of the terms' magnitudes. Each of the n - 1 extended
// additions rounds a value below A (1 + 2^-60) in magnitude, by at most 2^-64 of it, so
// the extended sum X lies within 2^-61 A of f + r0 (for up to 8 terms). When |r0| +
// 2^-61 A < ulp(f) / 2 and f is a normal double that is not a power of two (where the
// spacing changes), X is nearer f than any other double and rounds to f. Otherwise
// (near a midpoint, after heavy cancellation, zero, infinities, NaNs, tiny values) the
// integer path decides, and after it the emulation. Zero terms need no care: x + 0 and
// x + (-0) are x with no error, in the extended additions and in TwoSum alike, and a sum
// whose sign could come from its zeros is zero, which falls back.
// A second test takes the sums whose extended additions are all exact, ties among them
// (as 1 + e is whenever e has a bit or two below 1's last): with F the least exponent
// field of the nonzero terms (all normal), every term and every partial sum, in double
// or extended, is a multiple of U = 2^(F - 1075); when A < 2^64 U each extended partial
// sum fits 64 bits, so X = S, and each TwoSum error is a multiple of U below 2^14 U, so
// `errors` is their exact sum and S = s + errors: f = s + errors is then S rounded once,
// ties to even, which is X rounded once. The computed a is A to within 2^-50 of it:
// a < 2^63 U leaves room.
// The exponent field of a nonzero term, and 0x7ff for a zero (no say in the least).
inline uint64_t exponent_key(double x) {
    uint64_t b;
    __builtin_memcpy(&b, &x, 8);
    return (b << 1) == 0 ? 0x7ff : (b >> 52) & 0x7ff;
}

// Whether the second test above holds: f a nonzero finite double, F the least key (a zero
// key means a subnormal term), a below 2^(F - 1012).
inline bool exact_chain(double f, double a, uint64_t least_key) {
    uint64_t fb;
    __builtin_memcpy(&fb, &f, 8);
    if ((fb << 1) == 0 || ((fb >> 52) & 0x7ff) == 0x7ff || least_key == 0 || least_key > 0x7fe - 11) return false;
    const uint64_t limit_bits = (least_key + 11) << 52;
    double limit;
    __builtin_memcpy(&limit, &limit_bits, 8);
    return a < limit;
}

inline double extended_sum_by_two_sums(const double* t, int n) {
    double s = t[0], errors = 0, a = __builtin_fabs(t[0]);
    uint64_t least = exponent_key(t[0]);
    for (int k = 1; k < n; ++k) {
        const double x = s + t[k];
        const double bb = x - s;
        errors += (s - (x - bb)) + (t[k] - bb);
        s = x;
        a += __builtin_fabs(t[k]);
        const uint64_t key = exponent_key(t[k]);
        least = key < least ? key : least;
    }
    const double f = s + errors;
    const double bb = f - s;
    const double r0 = (s - (f - bb)) + (errors - bb);
    uint64_t fb;
    __builtin_memcpy(&fb, &f, 8);
    const uint64_t half_ulp_bits = (fb & 0x7ff0000000000000ull) - (uint64_t(53) << 52);
    double half_ulp;
    __builtin_memcpy(&half_ulp, &half_ulp_bits, 8);
    const bool normal = (fb & 0x7ff0000000000000ull) >= (uint64_t(54) << 52) &&
                        (fb & 0x7ff0000000000000ull) != 0x7ff0000000000000ull;
    const bool power_of_two = (fb & 0x000fffffffffffffull) == 0;
    if (normal && !power_of_two && __builtin_fabs(r0) + a * 0x1p-61 < half_ulp) return f;
    if (exact_chain(f, a, least)) return f;
    return extended_sum_by_integers(t, n);
}

// The sum of up to 8 terms, fast where it can.
inline double extended_sum(const double* t, int n) {
    if (n < 2 || n > 8) return extended_sum_general(t, n);
    return extended_sum_by_two_sums(t, n);
}

}  // namespace kr

namespace kr {

// Sums of many rows of terms, given column by column: out[r] is extended_sum of
// t[0][r], ..., t[n_terms - 1][r], bit for bit. Rows are taken four at a time by the
// same TwoSum steps in vector lanes (AVX2 where the machine has it); a row whose check
// fails goes the scalar way from its fallback on.
struct term_columns {
    // A run of rows in whole groups of four lanes; more rows are summed run by run.
    static constexpr int max_terms = 8, max_rows = 5 * 4;
    int n_terms = 0;
    double t[max_terms][max_rows];   // rows past those summed are never read: left unset
};
// rows at most max_rows; n_terms 0 to max_terms (terms and rows past the room are not read).
void extended_sums(const term_columns& c, int rows, double* out);
void extended_sums_plain(const term_columns& c, int rows, double* out);   // row by row

}  // namespace kr
