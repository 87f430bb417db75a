// Runs of draws against thresholds as bits: one comparison a draw, 64 results a word.
#pragma once
#include <cstdint>

namespace kr {

// Bit i % 64 of out[i / 64] is 1 when u[i] > cut[i], else 0, for i from 0 to n - 1; the bits of
// the last word past n are 0. The plain loop, or an AVX2 one where the machine has it (the same
// comparisons: a draw equal to its threshold is not above it).
void threshold_bits(const double* u, const double* cut, int n, uint64_t* out);

// The same for two draws a threshold: bits 2 i and 2 i + 1 (of out read as above) say whether
// u[2 i] and u[2 i + 1] are above cut[i], for i from 0 to n - 1.
void threshold_pair_bits(const double* u, const double* cut, int n, uint64_t* out);

// The even bits of w (0, 2, ... 62) in the low half, the odd ones in the high half, each in order.
inline uint64_t split_even_odd(uint64_t w) {
    const auto half = [](uint64_t x) {
        x &= 0x5555555555555555ull;
        x = (x | x >> 1) & 0x3333333333333333ull;
        x = (x | x >> 2) & 0x0f0f0f0f0f0f0f0full;
        x = (x | x >> 4) & 0x00ff00ff00ff00ffull;
        x = (x | x >> 8) & 0x0000ffff0000ffffull;
        return (x | x >> 16) & 0x00000000ffffffffull;
    };
    return half(w) | half(w >> 1) << 32;
}

}  // namespace kr
