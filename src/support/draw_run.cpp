// Runs of draws from the generator's quotient tables: the plain loops and, on x86-64, an AVX2 one;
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

void draw_run_split_plain(split_run a, split_run b, split_run c, double* out, int n) {
    for (int k = 0; k < n; ++k) {
        if (!draw_split(a.hh[k], a.ll[k], b.hh[k], b.ll[k], c.hh[k], c.ll[k], out[k]))
            out[k] = draw_exact(a.hh[k], a.ll[k], b.hh[k], b.ll[k], c.hh[k], c.ll[k]);
    }
}

#if defined(__x86_64__)

bool have_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// draw_split four lanes at a time, the same operations in the same order; a lane
// that falls back is done again by draw_exact.
__attribute__((target("avx2"))) void draw_run_split_avx2(split_run a, split_run b, split_run c, double* out, int n) {
    const __m256d mask = _mm256_castsi256_pd(_mm256_set1_epi64x(int64_t(sign_exponent_mask)));
    const __m256d scale = _mm256_set1_pd(rounding_scale);
    const __m256d b12 = _mm256_set1_pd(bound12), b123 = _mm256_set1_pd(bound123);
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256d H12 = _mm256_add_pd(_mm256_loadu_pd(a.hh + k), _mm256_loadu_pd(b.hh + k));
        const __m256d L12 = _mm256_add_pd(_mm256_loadu_pd(a.ll + k), _mm256_loadu_pd(b.ll + k));
        const __m256d c12 = _mm256_mul_pd(_mm256_and_pd(H12, mask), scale);
        const __m256d R12 = _mm256_sub_pd(_mm256_add_pd(L12, c12), c12);
        const __m256d H = _mm256_add_pd(H12, _mm256_loadu_pd(c.hh + k));
        const __m256d L = _mm256_add_pd(R12, _mm256_loadu_pd(c.ll + k));
        const __m256d cc = _mm256_mul_pd(_mm256_and_pd(H, mask), scale);
        const __m256d R = _mm256_sub_pd(_mm256_add_pd(L, cc), cc);
        const __m256d s = _mm256_add_pd(H, R);
        _mm256_storeu_pd(out + k, _mm256_sub_pd(s, _mm256_round_pd(s, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC)));
        // Nonzero bits where an end of a sum's range lies in another binade than the other end.
        const __m256d e1 = _mm256_xor_pd(_mm256_and_pd(_mm256_sub_pd(H12, b12), mask),
                                         _mm256_and_pd(_mm256_add_pd(H12, b12), mask));
        const __m256d e2 = _mm256_xor_pd(_mm256_and_pd(_mm256_sub_pd(H, b123), mask),
                                         _mm256_and_pd(_mm256_add_pd(H, b123), mask));
        const __m256i odd = _mm256_castpd_si256(_mm256_or_pd(e1, e2));
        if (!_mm256_testz_si256(odd, odd)) {
            for (int j = k; j < k + 4; ++j) {
                if (!draw_split(a.hh[j], a.ll[j], b.hh[j], b.ll[j], c.hh[j], c.ll[j], out[j]))
                    out[j] = draw_exact(a.hh[j], a.ll[j], b.hh[j], b.ll[j], c.hh[j], c.ll[j]);
            }
        }
    }
    draw_run_split_plain({a.hh + k, a.ll + k}, {b.hh + k, b.ll + k}, {c.hh + k, c.ll + k}, out + k, n - k);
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

void draw_run(split_run a, split_run b, split_run c, double* out, int n) {
#if defined(__x86_64__)
    static const bool avx2 = have_avx2();
    if (avx2) return draw_run_split_avx2(a, b, c, out, n);
#endif
    draw_run_split_plain(a, b, c, out, n);
}

}  // namespace kr::rng_detail
