// Runs of draws from the generator's quotient tables: the plain loop and, on x86-64, an AVX2 one;
// on aarch64 a NEON one.
#include "support/draw_sum.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#if defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace kr::rng_detail {

void draw_run_plain(quotient_run a, quotient_run b, quotient_run c, double* out, int n) {
    for (int k = 0; k < n; ++k) {
        if (!draw_fast(a.hi[k], a.lo[k], b.hi[k], b.lo[k], c.hi[k], c.lo[k], out[k]))
            out[k] = draw_exact(a.hi[k], a.lo[k], b.hi[k], b.lo[k], c.hi[k], c.lo[k]);
    }
}

#if defined(__x86_64__)

bool have_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// draw_fast four lanes at a time, the same operations in the same order; a lane
// that falls back is done again by draw_exact.
__attribute__((target("avx2"))) void draw_run_avx2(quotient_run a, quotient_run b, quotient_run c, double* out,
                                                   int n) {
    const __m256d limit_scale = _mm256_set1_pd(near_half_ulp);
    const __m256d exp_mask = _mm256_castsi256_pd(_mm256_set1_epi64x(int64_t(exponent_mask)));
    const __m256i frac_mask = _mm256_set1_epi64x(int64_t(fraction_mask));
    const __m256d sign_off = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffll));
    const __m256i zero = _mm256_setzero_si256();
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256d h1 = _mm256_loadu_pd(a.hi + k), h2 = _mm256_loadu_pd(b.hi + k), h3 = _mm256_loadu_pd(c.hi + k);
        const __m256d l1 = _mm256_cvtps_pd(_mm_loadu_ps(a.lo + k));
        const __m256d l2 = _mm256_cvtps_pd(_mm_loadu_ps(b.lo + k));
        const __m256d l3 = _mm256_cvtps_pd(_mm_loadu_ps(c.lo + k));
        const __m256d s12 = _mm256_add_pd(h1, h2);
        const __m256d b12 = _mm256_sub_pd(s12, h1);
        const __m256d e12 = _mm256_add_pd(_mm256_sub_pd(h1, _mm256_sub_pd(s12, b12)), _mm256_sub_pd(h2, b12));
        const __m256d s = _mm256_add_pd(s12, h3);
        const __m256d b3 = _mm256_sub_pd(s, s12);
        const __m256d e3 = _mm256_add_pd(_mm256_sub_pd(s12, _mm256_sub_pd(s, b3)), _mm256_sub_pd(h3, b3));
        const __m256d t = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(e12, e3), _mm256_add_pd(l1, l2)), l3);
        const __m256d f = _mm256_add_pd(s, t);
        const __m256d r = _mm256_add_pd(_mm256_sub_pd(s, f), t);
        const __m256d limit = _mm256_mul_pd(_mm256_and_pd(f, exp_mask), limit_scale);
        const __m256d u = _mm256_sub_pd(f, _mm256_round_pd(f, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
        _mm256_storeu_pd(out + k, u);
        const __m256d far = _mm256_cmp_pd(_mm256_and_pd(r, sign_off), limit, _CMP_LE_OQ);
        const __m256i power = _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_castpd_si256(f), frac_mask), zero);
        const int ok = _mm256_movemask_pd(_mm256_andnot_pd(_mm256_castsi256_pd(power), far));
        if (ok != 0xf) {
            for (int j = 0; j < 4; ++j)
                if (!((ok >> j) & 1))
                    out[k + j] = draw_exact(a.hi[k + j], a.lo[k + j], b.hi[k + j], b.lo[k + j], c.hi[k + j],
                                            c.lo[k + j]);
        }
    }
    quotient_run ra{a.hi + k, a.lo + k}, rb{b.hi + k, b.lo + k}, rc{c.hi + k, c.lo + k};
    draw_run_plain(ra, rb, rc, out + k, n - k);
}

#endif

#if defined(__aarch64__)

// draw_fast two lanes at a time (every aarch64 has NEON), the same operations in the
// same order, each its own instruction (no fused multiply-add); a lane that falls back
// is done again by draw_exact.
void draw_run_neon(quotient_run a, quotient_run b, quotient_run c, double* out, int n) {
    const float64x2_t limit_scale = vdupq_n_f64(near_half_ulp);
    const uint64x2_t exp_mask = vdupq_n_u64(exponent_mask);
    const uint64x2_t frac_mask = vdupq_n_u64(fraction_mask);
    const uint64x2_t zero = vdupq_n_u64(0);
    int k = 0;
    for (; k + 2 <= n; k += 2) {
        const float64x2_t h1 = vld1q_f64(a.hi + k), h2 = vld1q_f64(b.hi + k), h3 = vld1q_f64(c.hi + k);
        const float64x2_t l1 = vcvt_f64_f32(vld1_f32(a.lo + k));
        const float64x2_t l2 = vcvt_f64_f32(vld1_f32(b.lo + k));
        const float64x2_t l3 = vcvt_f64_f32(vld1_f32(c.lo + k));
        const float64x2_t s12 = vaddq_f64(h1, h2);
        const float64x2_t b12 = vsubq_f64(s12, h1);
        const float64x2_t e12 = vaddq_f64(vsubq_f64(h1, vsubq_f64(s12, b12)), vsubq_f64(h2, b12));
        const float64x2_t s = vaddq_f64(s12, h3);
        const float64x2_t b3 = vsubq_f64(s, s12);
        const float64x2_t e3 = vaddq_f64(vsubq_f64(s12, vsubq_f64(s, b3)), vsubq_f64(h3, b3));
        const float64x2_t t = vaddq_f64(vaddq_f64(vaddq_f64(e12, e3), vaddq_f64(l1, l2)), l3);
        const float64x2_t f = vaddq_f64(s, t);
        const float64x2_t r = vaddq_f64(vsubq_f64(s, f), t);
        const uint64x2_t fb = vreinterpretq_u64_f64(f);
        const float64x2_t limit = vmulq_f64(vreinterpretq_f64_u64(vandq_u64(fb, exp_mask)), limit_scale);
        vst1q_f64(out + k, vsubq_f64(f, vrndmq_f64(f)));
        const uint64x2_t far = vcleq_f64(vabsq_f64(r), limit);
        const uint64x2_t power = vceqq_u64(vandq_u64(fb, frac_mask), zero);
        const uint64x2_t ok = vbicq_u64(far, power);
        const uint64_t lane_ok[2] = {vgetq_lane_u64(ok, 0), vgetq_lane_u64(ok, 1)};
        for (int j = 0; j < 2; ++j)
            if (lane_ok[j] == 0)
                out[k + j] = draw_exact(a.hi[k + j], a.lo[k + j], b.hi[k + j], b.lo[k + j], c.hi[k + j], c.lo[k + j]);
    }
    quotient_run ra{a.hi + k, a.lo + k}, rb{b.hi + k, b.lo + k}, rc{c.hi + k, c.lo + k};
    draw_run_plain(ra, rb, rc, out + k, n - k);
}

#endif

void draw_run(quotient_run a, quotient_run b, quotient_run c, double* out, int n) {
#if defined(__aarch64__)
    return draw_run_neon(a, b, c, out, n);
#endif
#if defined(__x86_64__)
    static const bool avx2 = have_avx2();
    if (avx2) return draw_run_avx2(a, b, c, out, n);
#endif
    draw_run_plain(a, b, c, out, n);
}

}  // namespace kr::rng_detail
