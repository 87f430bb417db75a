// Runs of accepted Leva points: one after another, and on x86-64 with AVX2 four attempts a step.
#include <cstring>

#include "numeric/cpu_features.h"
#include "numeric/normal.h"
#include "numeric/random.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kr {

void leva::points_plain(generator& g, leva_point* out, int n) {
    for (int k = 0; k < n; ++k) out[k] = rannor_point(g);
}

#if defined(__x86_64__)

namespace {

// For each 4-bit mask of accepted lanes, the float indices that bring those lanes' points
// (u, v) to the front in order.
struct pack_table {
    alignas(32) int32_t idx[16][8];
    constexpr pack_table() : idx{} {
        for (int m = 0; m < 16; ++m) {
            int k = 0;
            for (int j = 0; j < 4; ++j)
                if (m & (1 << j)) {
                    idx[m][2 * k] = 2 * j;
                    idx[m][2 * k + 1] = 2 * j + 1;
                    ++k;
                }
            for (; k < 4; ++k) idx[m][2 * k] = idx[m][2 * k + 1] = 0;
        }
    }
};
constexpr pack_table packs;

// Lanes whose double d has the 29 bits below a float's last bit 1000...0: a float midpoint.
__attribute__((target("avx2"))) inline __m256d midpoints(__m256d d) {
    const __m256i below = _mm256_and_si256(_mm256_castpd_si256(d), _mm256_set1_epi64x(0x1fffffff));
    return _mm256_castsi256_pd(_mm256_cmpeq_epi64(below, _mm256_set1_epi64x(0x10000000)));
}

}  // namespace

// Four attempts a step by the fast paths of rannor_point, the same operations in double and
// the same roundings to float (cvtpd2ps); a lane they do not decide is done again by
// leva::attempt. The draws are read ahead and taken only up to the n-th accepted point.
__attribute__((target("avx2"))) void leva::points_avx2(generator& g, leva_point* out, int n) {
    const __m256d abs_mask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffll));
    const __m256d half = _mm256_set1_pd(0.5), width = _mm256_set1_pd(v_width);
    const __m256d cs = _mm256_set1_pd(s), ct = _mm256_set1_pd(t);
    const __m256d ca = _mm256_set1_pd(a), cb = _mm256_set1_pd(b);
    const __m256d cr1 = _mm256_set1_pd(r1), cr2 = _mm256_set1_pd(r2);
    const __m256d band = _mm256_set1_pd(0x1p-20), v_least = _mm256_set1_pd(0x1p-29);
    if (n <= 0) return;
    int k = 0;
    int ready;
    const double* run = g.peek(8, ready);
    int read = 0;   // draws of run read so far: the batch's position is kept here, not in memory
    while (k < n) {
        if (ready - read < 8) {
            g.run(read);
            run = g.peek(8, ready);
            read = 0;
        }
        const double* d = run + read;
        const __m256d d03 = _mm256_loadu_pd(d), d47 = _mm256_loadu_pd(d + 4);
        // Unpacking gives the pairs in the lane order 0 2 1 3; the permute puts them back in order.
        const __m256d du = _mm256_permute4x64_pd(_mm256_unpacklo_pd(d03, d47), 0xd8);
        const __m256d dv = _mm256_permute4x64_pd(_mm256_unpackhi_pd(d03, d47), 0xd8);
        const __m128 u = _mm256_cvtpd_ps(du);
        const __m256d vr = _mm256_cvtps_pd(_mm256_cvtpd_ps(dv));
        // Step 2 (centred_v's fast path, for v >= 2^-29), step 3 (single_difference) twice.
        const __m256d vt = _mm256_mul_pd(_mm256_sub_pd(vr, half), width);
        const __m128 v = _mm256_cvtpd_ps(vt);
        const __m256d xt = _mm256_sub_pd(_mm256_cvtps_pd(u), cs);
        const __m256d yt = _mm256_sub_pd(_mm256_and_pd(_mm256_cvtps_pd(v), abs_mask), ct);
        const __m256d x = _mm256_cvtps_pd(_mm256_cvtpd_ps(xt));
        const __m256d y = _mm256_cvtps_pd(_mm256_cvtpd_ps(yt));
        // by_bounds: q in double, decided only farther than 2^-20 from both bounds.
        const __m256d ay_bx = _mm256_sub_pd(_mm256_mul_pd(ca, y), _mm256_mul_pd(cb, x));
        const __m256d q = _mm256_add_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, ay_bx));
        __m256d open = _mm256_cmp_pd(vr, v_least, _CMP_LT_OQ);
        // single_of_double_rounding's range test never refuses here (only its midpoint test is
        // left): v - 0.5 is 0 or at least 2^-25 in size, |xt| >= 2^-54 (s, on the 2^-54 grid, is
        // no float), yt > 0.38, and all three lie below 1.25.
        open = _mm256_or_pd(open, _mm256_or_pd(midpoints(vt), _mm256_or_pd(midpoints(xt), midpoints(yt))));
        open = _mm256_or_pd(open, _mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(q, cr1), abs_mask), band, _CMP_LE_OQ));
        open = _mm256_or_pd(open, _mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(q, cr2), abs_mask), band, _CMP_LE_OQ));
        const __m256d below = _mm256_cmp_pd(q, cr1, _CMP_LT_OQ), above = _mm256_cmp_pd(q, cr2, _CMP_GT_OQ);
        int accepted = _mm256_movemask_pd(_mm256_andnot_pd(open, below));
        // Open lanes, and those between the bounds (the log test): the scalar attempt.
        const __m256d between = _mm256_andnot_pd(_mm256_or_pd(below, above), _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
        const int left = _mm256_movemask_pd(_mm256_or_pd(open, between));
        // The four points (u, v) side by side, as leva_point lays them out.
        __m256 points = _mm256_set_m128(_mm_unpackhi_ps(u, v), _mm_unpacklo_ps(u, v));
        if (left) {
            alignas(32) leva_point lane[4];
            _mm256_store_ps(&lane[0].u, points);
            for (int j = 0; j < 4; ++j)
                if ((left >> j) & 1) {
                    accepted &= ~(1 << j);
                    if (attempt(d + 2 * j, lane[j])) accepted |= 1 << j;
                }
            points = _mm256_load_ps(&lane[0].u);
        }
        // The accepted points packed to the front, in order.
        const __m256i order = _mm256_load_si256(reinterpret_cast<const __m256i*>(packs.idx[accepted]));
        const __m256 packed = _mm256_permutevar8x32_ps(points, order);
        const int got = __builtin_popcount(unsigned(accepted));
        const int need = n - k;
        if (need >= 4) {
            // Within out: the slots past the accepted points are written again later.
            _mm256_storeu_ps(&out[k].u, packed);
        } else {
            alignas(32) leva_point four[4];
            _mm256_store_ps(&four[0].u, packed);
            std::memcpy(out + k, four, sizeof(leva_point) * unsigned(got < need ? got : need));
        }
        if (got >= need) {
            // The draws up to the need-th accepted lane are taken, no further.
            int m = accepted;
            for (int i = 1; i < need; ++i) m &= m - 1;
            g.run(read + 2 * (__builtin_ctz(unsigned(m)) + 1));
            return;
        }
        k += got;
        read += 8;
    }
}

#endif

void rannor_points(generator& g, leva_point* out, int n) {
#if defined(__x86_64__)
    if (have_avx2() && n > 1) return leva::points_avx2(g, out, n);   // one point: no gain in four lanes
#endif
    leva::points_plain(g, out, n);
}

}  // namespace kr
