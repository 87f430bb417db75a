// Runs of draws from the generator's quotient tables: the plain loop, an AVX2 one on x86-64 and a
// NEON one on aarch64, all of the split path.
#include "numeric/cpu_features.h"
#include "numeric/draw_sum.h"


#if defined(__x86_64__)
#include <immintrin.h>
#endif
#if defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace kr::rng_detail {

void draw_run_split_plain(split_run a, split_run b, split_run c, double* out, int n) {
    for (int k = 0; k < n; ++k) {
        if (!draw_split(a.hh[k], a.ll[k], b.hh[k], b.ll[k], c.hh[k], c.ll[k], out[k]))
            out[k] = draw_exact(a.hh[k], a.ll[k], b.hh[k], b.ll[k], c.hh[k], c.ll[k]);
    }
}

namespace {

// The lanes from..from+n-1 again, each by the plain path: where a lane of a vector loop fell back.
[[maybe_unused]] __attribute__((noinline)) void again_by_lanes(split_run a, split_run b, split_run c, double* out,
                                                               int from, int n) {
    draw_run_split_plain({a.hh + from, a.ll + from}, {b.hh + from, b.ll + from}, {c.hh + from, c.ll + from}, out + from, n);
}

}  // namespace

#if defined(__x86_64__)

// draw_split of four lanes from lane k on into out; returns bits that are nonzero, under the
// sign and exponent mask, where an end of a sum's range lies in another binade than the other
// end (the lanes that fall back).
__attribute__((target("avx2"), always_inline)) inline __m256d four_draws(split_run a, split_run b, split_run c,
                                                                        double* out, int k) {
    const __m256d mask = _mm256_castsi256_pd(_mm256_set1_epi64x(int64_t(sign_exponent_mask)));
    const __m256d scale = _mm256_set1_pd(rounding_scale);
    const __m256d b12 = _mm256_set1_pd(bound12), b123 = _mm256_set1_pd(bound123);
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
    const __m256d e1 = _mm256_xor_pd(_mm256_sub_pd(H12, b12), _mm256_add_pd(H12, b12));
    const __m256d e2 = _mm256_xor_pd(_mm256_sub_pd(H, b123), _mm256_add_pd(H, b123));
    return _mm256_or_pd(e1, e2);
}

// draw_split four lanes at a time, eight a round, the same operations in the same order; a
// round with a lane that falls back is done again by the plain path.
__attribute__((target("avx2"))) void draw_run_split_avx2(split_run a, split_run b, split_run c, double* out, int n) {
    const __m256d mask = _mm256_castsi256_pd(_mm256_set1_epi64x(int64_t(sign_exponent_mask)));
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i odd = _mm256_castpd_si256(_mm256_and_pd(_mm256_or_pd(four_draws(a, b, c, out, k), four_draws(a, b, c, out, k + 4)), mask));
        if (!_mm256_testz_si256(odd, odd)) [[unlikely]] again_by_lanes(a, b, c, out, k, 8);
    }
    for (; k + 4 <= n; k += 4) {
        const __m256i odd = _mm256_castpd_si256(_mm256_and_pd(four_draws(a, b, c, out, k), mask));
        if (!_mm256_testz_si256(odd, odd)) [[unlikely]] again_by_lanes(a, b, c, out, k, 4);
    }
    draw_run_split_plain({a.hh + k, a.ll + k}, {b.hh + k, b.ll + k}, {c.hh + k, c.ll + k}, out + k, n - k);
}

#endif

#if defined(__aarch64__)

// draw_split two lanes at a time (every aarch64 has NEON), the same operations in the same
// order, each its own instruction (no fused multiply-add); a pair with a lane that falls back
// is done again by the plain path.
void draw_run_split_neon(split_run a, split_run b, split_run c, double* out, int n) {
    const uint64x2_t mask = vdupq_n_u64(sign_exponent_mask);
    const float64x2_t scale = vdupq_n_f64(rounding_scale);
    const float64x2_t b12 = vdupq_n_f64(bound12), b123 = vdupq_n_f64(bound123);
    auto exponent = [&](float64x2_t v) { return vreinterpretq_f64_u64(vandq_u64(vreinterpretq_u64_f64(v), mask)); };
    auto binade = [&](float64x2_t v) { return vandq_u64(vreinterpretq_u64_f64(v), mask); };
    int k = 0;
    for (; k + 2 <= n; k += 2) {
        const float64x2_t H12 = vaddq_f64(vld1q_f64(a.hh + k), vld1q_f64(b.hh + k));
        const float64x2_t L12 = vaddq_f64(vld1q_f64(a.ll + k), vld1q_f64(b.ll + k));
        const float64x2_t c12 = vmulq_f64(exponent(H12), scale);
        const float64x2_t R12 = vsubq_f64(vaddq_f64(L12, c12), c12);
        const float64x2_t H = vaddq_f64(H12, vld1q_f64(c.hh + k));
        const float64x2_t L = vaddq_f64(R12, vld1q_f64(c.ll + k));
        const float64x2_t cc = vmulq_f64(exponent(H), scale);
        const float64x2_t R = vsubq_f64(vaddq_f64(L, cc), cc);
        const float64x2_t s = vaddq_f64(H, R);
        vst1q_f64(out + k, vsubq_f64(s, vrndmq_f64(s)));
        // Nonzero bits where an end of a sum's range lies in another binade than the other end.
        const uint64x2_t odd = vorrq_u64(veorq_u64(binade(vsubq_f64(H12, b12)), binade(vaddq_f64(H12, b12))),
                                         veorq_u64(binade(vsubq_f64(H, b123)), binade(vaddq_f64(H, b123))));
        if ((vgetq_lane_u64(odd, 0) | vgetq_lane_u64(odd, 1)) != 0) again_by_lanes(a, b, c, out, k, 2);
    }
    draw_run_split_plain({a.hh + k, a.ll + k}, {b.hh + k, b.ll + k}, {c.hh + k, c.ll + k}, out + k, n - k);
}

#endif

void draw_run(split_run a, split_run b, split_run c, double* out, int n) {
#if defined(__x86_64__)
    if (have_avx2()) return draw_run_split_avx2(a, b, c, out, n);
#elif defined(__aarch64__)
    return draw_run_split_neon(a, b, c, out, n);
#endif
    draw_run_split_plain(a, b, c, out, n);
}

}  // namespace kr::rng_detail
