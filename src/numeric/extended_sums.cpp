// Extended sums of many rows at once: the TwoSum path of extended.h in vector lanes.
#include "numeric/cpu_features.h"
#include "numeric/extended.h"

namespace kr {

namespace {

// The terms a row has: n_terms, never more than the table holds.
inline int terms_of(const term_columns& c) {
    return c.n_terms < 0 ? 0 : c.n_terms > term_columns::max_terms ? term_columns::max_terms : c.n_terms;
}

// The terms of row r, for the scalar paths.
inline void row_of(const term_columns& c, int r, double* t) {
    for (int k = 0; k < terms_of(c); ++k) t[k] = c.t[k][r];
}

using v4d = double __attribute__((vector_size(32)));
using v4u = uint64_t __attribute__((vector_size(32)));
using v4i = int64_t __attribute__((vector_size(32)));

// A double's bits but the sign, its exponent field and its fraction field.
constexpr uint64_t abs_bits = ~(uint64_t(1) << 63), exp_bits = 0x7ff0000000000000ull, frac_bits = 0x000fffffffffffffull;

// Four doubles from p (unaligned). By reference: a vector return value would change the ABI.
__attribute__((always_inline)) inline void load(v4d& v, const double* p) { __builtin_memcpy(&v, p, sizeof v); }

// exponent_key in the lanes, kept as exponent bits (field << 52): a zero's are all ones.
__attribute__((always_inline)) inline void key_of(v4u& key, const v4d& x) {
    const v4u b = (v4u)x;
    key = (v4u)(((b & abs_bits) == 0) ? (v4i)(v4u{} + exp_bits) : (v4i)(b & exp_bits));
}

// extended_sum_by_two_sums on rows r..r+3, the same operations in the same order in each
// lane; lanes whose check fails are done again by the scalar path (which then falls back).
__attribute__((always_inline)) inline void four_rows(const term_columns& c, int r, double* out) {
    v4d s, errors = {0, 0, 0, 0};
    load(s, c.t[0] + r);
    v4d a = (v4d)((v4u)s & abs_bits);
    v4u least;
    key_of(least, s);
    for (int k = 1; k < c.n_terms; ++k) {
        v4d t;
        load(t, c.t[k] + r);
        const v4d x = s + t;
        const v4d bb = x - s;
        errors += (s - (x - bb)) + (t - bb);
        s = x;
        a += (v4d)((v4u)t & abs_bits);
        v4u key;
        key_of(key, t);
        least = (v4u)((v4i)key < (v4i)least ? (v4i)key : (v4i)least);
    }
    const v4d f = s + errors;
    const v4d bb = f - s;
    const v4d r0 = (s - (f - bb)) + (errors - bb);
    const v4u fb = (v4u)f;
    const v4u ex = fb & exp_bits;
    const v4d half_ulp = (v4d)(ex - (uint64_t(53) << 52));
    const v4i normal = ((v4i)ex >= int64_t(uint64_t(54) << 52)) & ((v4i)ex != int64_t(exp_bits));
    const v4i not_power = (v4i)(fb & frac_bits) != 0;
    const v4i near = (v4i)(((v4d)((v4u)r0 & abs_bits) + a * 0x1p-61) < half_ulp);
    // exact_chain in the lanes: f nonzero and finite, the least key normal and not too
    // large, a below the limit made from it.
    const v4i f_ok = ((v4i)(fb & abs_bits) != 0) & ((v4i)ex != int64_t(exp_bits));
    const v4i key_ok = ((v4i)least != 0) & ((v4i)least <= int64_t(uint64_t(0x7fe - 11) << 52));
    const v4i below = (v4i)(a < (v4d)(least + (uint64_t(11) << 52)));
    const v4i ok = (normal & not_power & near) | (f_ok & key_ok & below);
    __builtin_memcpy(out + r, &f, sizeof f);
    if ((ok[0] & ok[1] & ok[2] & ok[3]) != -1) {
        for (int j = 0; j < 4; ++j) {
            if (ok[j] == -1) continue;
            double t[term_columns::max_terms];
            row_of(c, r + j, t);
            out[r + j] = extended_sum_by_integers(t, c.n_terms);
        }
    }
}

// Groups of four rows in the lanes, the rows left over one by one.
__attribute__((always_inline)) inline void rows_in_lanes(const term_columns& c, int rows, double* out) {
    int r = 0;
    for (; r + 4 <= rows; r += 4) four_rows(c, r, out);
    for (; r < rows; ++r) {
        double t[term_columns::max_terms];
        row_of(c, r, t);
        out[r] = extended_sum_by_two_sums(t, c.n_terms);
    }
}

// The same loop compiled twice: for any machine (two lanes of SSE2, or plain code) and for AVX2.
void sums_in_lanes(const term_columns& c, int rows, double* out) { rows_in_lanes(c, rows, out); }
#if defined(__x86_64__)
__attribute__((target("avx2"))) void sums_in_lanes_avx2(const term_columns& c, int rows, double* out) {
    rows_in_lanes(c, rows, out);
}
#endif

}  // namespace

void extended_sums_plain(const term_columns& c, int rows, double* out) {
    const int n = rows < term_columns::max_rows ? rows : term_columns::max_rows;   // the rows the table holds
    for (int r = 0; r < n; ++r) {
        double t[term_columns::max_terms];
        row_of(c, r, t);
        out[r] = extended_sum(t, terms_of(c));
    }
}

void extended_sums(const term_columns& c, int rows, double* out) {
    if (c.n_terms < 2 || c.n_terms > term_columns::max_terms || rows > term_columns::max_rows)
        return extended_sums_plain(c, rows, out);
#if defined(__x86_64__)
    if (have_avx2()) return sums_in_lanes_avx2(c, rows, out);
#endif
    sums_in_lanes(c, rows, out);
}

}  // namespace kr
