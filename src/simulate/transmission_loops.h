// The inner loops of gene dropping over many loci, plain and with two lanes at once.
#pragma once
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kr {

// Founder alleles by comparing draws with a table's first entries: at the loci from..to,
// slot 1 from u[0], slot 2 from u[1], u moving on by two a locus, allele 1 + the number of
// the entries c[0..ncompared-1] below the draw (ncompared 1 or 3). Returns u past the last.
inline const double* alleles_by_compare_plain(int32_t (*h)[3], int from, int to, const double* u, const double* c,
                                              int ncompared) {
    for (int i = from; i <= to; ++i, u += 2) {
        for (int s = 0; s < 2; ++s) {
            int32_t k = 1;
            for (int j = 0; j < ncompared; ++j) k += u[s] > c[j] ? 1 : 0;
            h[i][1 + s] = k;
        }
    }
    return u;
}

// A meiosis's slots at the loci 1..nloci: a (slot 1, the father's) and b (slot 2, the
// mother's) start as given and turn 1 to 2 and 2 to 1 at a recombination, u[0] and u[1]
// of the locus below its theta; u moves on by two a locus.
inline void meiosis_slots_plain(int32_t (*h)[3], int nloci, const double* u, const double* theta, int32_t a,
                                int32_t b) {
    for (int i = 1; i <= nloci; ++i, u += 2) {
        a ^= 3 & -int32_t(u[0] < theta[i]);   // a ^ 3 without a branch: crossovers are too random to predict
        b ^= 3 & -int32_t(u[1] < theta[i]);
        h[i][1] = a;
        h[i][2] = b;
    }
}

// Unlinked genes (the polygenes) of a child at 1..n: slot 1 the slot pick_of_two(1, u[0])
// of from1 (the father's), slot 2 the slot pick_of_two(1, u[1]) of from2 (the mother's).
inline void inherit_unlinked_plain(int32_t (*h)[3], const int32_t (*from1)[3], const int32_t (*from2)[3], int n,
                                   const double* u) {
    for (int j = 1; j <= n; ++j, u += 2) {
        h[j][1] = from1[j][u[0] < 0.5 ? 1 : 2];
        h[j][2] = from2[j][u[1] < 0.5 ? 1 : 2];
    }
}

#if defined(__SSE2__)
// The two slots of a locus as the two lanes: one compare of both draws, one 8-byte store
// of both slots (h[i][1] and h[i][2] lie side by side). The compares are ordered, false
// for NaN, as the plain ones.
inline __m128i low_words(__m128i lanes) { return _mm_shuffle_epi32(lanes, 0x08); }   // 32-bit words 0 and 2

inline const double* alleles_by_compare_sse2(int32_t (*h)[3], int from, int to, const double* u, const double* c,
                                             int ncompared) {
    const __m128i one = _mm_set1_epi64x(1);
    const __m128d c0 = _mm_set1_pd(c[0]);
    auto store = [&](int i, __m128i lanes) { _mm_storel_epi64(reinterpret_cast<__m128i*>(&h[i][1]), low_words(lanes)); };
    if (ncompared == 1) {
        // c < u is all ones when true: (mask & 1) + 1, two loci a round.
        auto allele = [&](const double* x) { return _mm_add_epi64(_mm_and_si128(_mm_castpd_si128(_mm_cmplt_pd(c0, _mm_loadu_pd(x))), one), one); };
        int i = from;
        for (; i < to; i += 2, u += 4) {
            store(i, allele(u));
            store(i + 1, allele(u + 2));
        }
        if (i == to) {
            store(i, allele(u));
            u += 2;
        }
        return u;
    }
    const __m128d c1 = _mm_set1_pd(c[1]), c2 = _mm_set1_pd(c[2]);
    for (int i = from; i <= to; ++i, u += 2) {   // the masks' sum is minus the count: 1 - sum
        const __m128d x = _mm_loadu_pd(u);
        const __m128i n = _mm_add_epi64(_mm_add_epi64(_mm_castpd_si128(_mm_cmplt_pd(c0, x)),
                                                      _mm_castpd_si128(_mm_cmplt_pd(c1, x))),
                                        _mm_castpd_si128(_mm_cmplt_pd(c2, x)));
        store(i, _mm_sub_epi64(one, n));
    }
    return u;
}

// theta2[i] holds theta[i] twice (16-byte aligned), one load for both lanes; two loci a round.
inline void meiosis_slots_sse2(int32_t (*h)[3], int nloci, const double* u, const double (*theta2)[2], int32_t a,
                               int32_t b) {
    const __m128i three = _mm_set1_epi64x(3);
    __m128i s = _mm_set_epi64x(b, a);
    auto locus = [&](int i, const double* x) {
        const __m128i lt = _mm_castpd_si128(_mm_cmplt_pd(_mm_loadu_pd(x), _mm_load_pd(theta2[i])));
        s = _mm_xor_si128(s, _mm_and_si128(lt, three));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&h[i][1]), low_words(s));
    };
    int i = 1;
    for (; i < nloci; i += 2, u += 4) {
        locus(i, u);
        locus(i + 1, u + 2);
    }
    if (i == nloci) locus(i, u);
}

// Lane 1 picks between the father's two slots, lane 2 between the mother's: a ^ ((a ^ b) & second).
inline void inherit_unlinked_sse2(int32_t (*h)[3], const int32_t (*from1)[3], const int32_t (*from2)[3], int n,
                                  const double* u) {
    const __m128d half = _mm_set1_pd(0.5);
    for (int j = 1; j <= n; ++j, u += 2) {
        // !(u < 0.5), true for NaN too, as pick_of_two takes slot 2 then
        const __m128i second = low_words(_mm_castpd_si128(_mm_cmpnlt_pd(_mm_loadu_pd(u), half)));
        const __m128i both = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&from1[j][1])),
                                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&from2[j][1])));
        const __m128i slot2 = _mm_shuffle_epi32(both, 0xEE);   // words 2 and 3 (the slots 2) down to 0 and 1
        const __m128i r = _mm_xor_si128(both, _mm_and_si128(_mm_xor_si128(both, slot2), second));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&h[j][1]), r);
    }
}
#endif

inline void inherit_unlinked(int32_t (*h)[3], const int32_t (*from1)[3], const int32_t (*from2)[3], int n,
                             const double* u) {
#if defined(__SSE2__)
    inherit_unlinked_sse2(h, from1, from2, n, u);
#else
    inherit_unlinked_plain(h, from1, from2, n, u);
#endif
}

// The loops of transmit: both lanes at once where the machine has them.
inline const double* alleles_by_compare(int32_t (*h)[3], int from, int to, const double* u, const double* c,
                                        int ncompared) {
#if defined(__SSE2__)
    return alleles_by_compare_sse2(h, from, to, u, c, ncompared);
#else
    return alleles_by_compare_plain(h, from, to, u, c, ncompared);
#endif
}

inline void meiosis_slots(int32_t (*h)[3], int nloci, const double* u, [[maybe_unused]] const double* theta,
                          [[maybe_unused]] const double (*theta2)[2], int32_t a, int32_t b) {
#if defined(__SSE2__)
    meiosis_slots_sse2(h, nloci, u, theta2, a, b);
#else
    meiosis_slots_plain(h, nloci, u, theta, a, b);
#endif
}

}  // namespace kr
