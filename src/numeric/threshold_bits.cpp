// Draws against thresholds as bits: the plain loop and an AVX2 one on x86-64.
#include "numeric/threshold_bits.h"

#include "numeric/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kr {

namespace {

// Picks the AVX2 or the plain loop on each call by have_avx2, and both loops write the same words.
// The AVX2 loops fill whole 64-bit words only and hand the rest to the plain ones, so no vector
// load reaches past n. Each word is built in a local and stored once, so out needs no clearing
// first, and n = 0 writes nothing. A NaN on either side compares as not above and gives 0.
void threshold_bits_plain(const double* u, const double* cut, int n, uint64_t* out) {
    for (int w = 0; w * 64 < n; ++w) {
        const int e = n - w * 64 < 64 ? n - w * 64 : 64;
        uint64_t bits = 0;
        for (int i = 0; i < e; ++i) bits |= uint64_t(u[w * 64 + i] > cut[w * 64 + i]) << i;
        out[w] = bits;
    }
}

// A word takes 32 thresholds and their 64 draws, so u holds 2 n values. Threshold 33 falls at w =
// 1, i = 1: draws 66 and 67 go to bits 2 and 3 of out[1].
void threshold_pair_bits_plain(const double* u, const double* cut, int n, uint64_t* out) {
    for (int w = 0; w * 32 < n; ++w) {
        const int e = n - w * 32 < 32 ? n - w * 32 : 32;
        uint64_t bits = 0;
        for (int i = 0; i < e; ++i) {
            const double c = cut[w * 32 + i];
            bits |= uint64_t(u[2 * (w * 32 + i)] > c) << (2 * i) | uint64_t(u[2 * (w * 32 + i) + 1] > c) << (2 * i + 1);
        }
        out[w] = bits;
    }
}

#if defined(__x86_64__)
// Four comparisons a vector (ordered, not signalling: u > cut as the plain loop has it), sixteen a word.
__attribute__((target("avx2"))) void threshold_bits_avx2(const double* u, const double* cut, int n, uint64_t* out) {
    int w = 0;
    for (; (w + 1) * 64 <= n; ++w) {
        uint64_t bits = 0;
        for (int q = 0; q < 16; ++q) {
            const int k = w * 64 + 4 * q;
            const __m256d gt = _mm256_cmp_pd(_mm256_loadu_pd(u + k), _mm256_loadu_pd(cut + k), _CMP_GT_OQ);
            // The mask has lane 0 in bit 0, so shifting by 4 q keeps draw order; q = 15 fills bits
            // 60 to 63.
            bits |= uint64_t(unsigned(_mm256_movemask_pd(gt))) << (4 * q);
        }
        out[w] = bits;
    }
    if (w * 64 < n) threshold_bits_plain(u + w * 64, cut + w * 64, n - w * 64, out + w);
}

// Each threshold twice in the lanes (c0 c0 c1 c1, c2 c2 c3 c3), read once from memory.
__attribute__((target("avx2"))) void threshold_pair_bits_avx2(const double* u, const double* cut, int n, uint64_t* out) {
    int w = 0;
    for (; (w + 1) * 32 <= n; ++w) {
        uint64_t bits = 0;
        for (int q = 0; q < 8; ++q) {
            const int i = w * 32 + 4 * q;
            const __m256d c = _mm256_loadu_pd(cut + i);
            const __m256d lo = _mm256_cmp_pd(_mm256_loadu_pd(u + 2 * i), _mm256_permute4x64_pd(c, 0x50), _CMP_GT_OQ);
            const __m256d hi = _mm256_cmp_pd(_mm256_loadu_pd(u + 2 * i + 4), _mm256_permute4x64_pd(c, 0xfa), _CMP_GT_OQ);
            bits |= uint64_t(unsigned(_mm256_movemask_pd(lo)) | unsigned(_mm256_movemask_pd(hi)) << 4) << (8 * q);
        }
        out[w] = bits;
    }
    // The draws advance twice as fast as the thresholds: with n = 70, two words are done and the
    // plain loop takes 6 thresholds from cut + 64 and u + 128.
    if (w * 32 < n) threshold_pair_bits_plain(u + w * 64, cut + w * 32, n - w * 32, out + w);
}
#endif

}  // namespace

void threshold_pair_bits(const double* u, const double* cut, int n, uint64_t* out) {
#if defined(__x86_64__)
    if (have_avx2()) return threshold_pair_bits_avx2(u, cut, n, out);
#endif
    threshold_pair_bits_plain(u, cut, n, out);
}

void threshold_bits(const double* u, const double* cut, int n, uint64_t* out) {
#if defined(__x86_64__)
    if (have_avx2()) return threshold_bits_avx2(u, cut, n, out);
#endif
    threshold_bits_plain(u, cut, n, out);
}

}  // namespace kr
