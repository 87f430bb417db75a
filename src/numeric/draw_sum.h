// The sum of the generator's three quotients, rounded as the extended-precision rule says: exactly, and fast.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "numeric/extended.h"

namespace kr::rng_detail {

// Each quotient q = seed / m, rounded to a 64-bit significand, is kept as hh + ll exactly
// (below). A draw is s - floor(s) for s = double(ext(ext(q1 + q2) + q3)), ext() rounding to a
// 64-bit significand. One algorithm on every machine: the split path below, lane by lane in
// the vector loops as in the plain one, and the general path where it falls back.

// The general path: the two extended additions by the integer emulation.
inline double draw_exact(double h1, double l1, double h2, double l2, double h3, double l3) {
    const xreal q1 = x_add(x_of(h1), x_of(l1));   // exact: q has 64 bits
    const xreal q2 = x_add(x_of(h2), x_of(l2));
    const xreal q3 = x_add(x_of(h3), x_of(l3));
    const double s = x_double(x_add(x_add(q1, q2), q3));
    return s - std::floor(s);
}

constexpr uint64_t bits_of(double d) { return std::bit_cast<uint64_t>(d); }
constexpr double double_of(uint64_t b) { return std::bit_cast<double>(b); }

// The split path. Each quotient is kept as hh + ll exactly: hh = q rounded to the 2^-51 grid, ll = q - hh (|ll| <= 2^-52, at most 27
// significant bits: exact in a double). Every sum of hh values is then an exact double
// addition (values below 4 on the 2^-51 grid), and so is every sum of two ll values.
// An extended addition of H + L (H exact, |L| < 2^-50) is H + R with R = (L + c) - c,
// c = 1.5 x 2^(E - 11) and E the exponent of H: L + c lies in c's binade, whose spacing
// is 2^(E - 63), the 64th bit of H's binade, so it rounds L there with ties to even (c
// and H are even multiples of that spacing). That holds while H + L stays in H's binade:
// a lane where H +- the bound of L reaches another binade falls back to draw_exact.
struct split_run {
    const double* hh;
    const double* ll;
};
constexpr uint64_t sign_exponent_mask = 0xfff0000000000000ull;
constexpr double rounding_scale = 1.5 * 0x1p-11;   // c = 2^E x this
constexpr double bound12 = 0x1p-51, bound123 = 0x1p-50;   // |l1 + l2|, |R12 + l3| below these

inline bool same_binade(double a, double b) { return ((bits_of(a) ^ bits_of(b)) & sign_exponent_mask) == 0; }

inline bool draw_split(double h1, double l1, double h2, double l2, double h3, double l3, double& u) {
    const double H12 = h1 + h2;
    const double c12 = double_of(bits_of(H12) & sign_exponent_mask) * rounding_scale;
    const double R12 = ((l1 + l2) + c12) - c12;
    const double H = H12 + h3;
    const double c = double_of(bits_of(H) & sign_exponent_mask) * rounding_scale;
    const double R = ((R12 + l3) + c) - c;
    const double s = H + R;
    u = s - std::floor(s);
    return same_binade(H12 - bound12, H12 + bound12) && same_binade(H - bound123, H + bound123);
}

// The two parts of a quotient s / m (1 <= s < m < 2^15) the tables hold, from one integer
// division (q = s 2^k / m rounded to 64 bits; m is odd, so never a tie).
struct quotient_parts {
    double hh;   // q on the 2^-51 grid
    double ll;   // q - hh
};
// 2^e for -1022 <= e <= 1023, from its bits: a product by it is exact while it stays normal.
constexpr double power_of_two(int e) { return double_of(uint64_t(e + 1023) << 52); }

// The parts from the long division by m: an int32_t, or a std::integral_constant when
// the tables are made, so that the divisions by the modulus become multiplications. Exact in
// every step (integers, and doubles of at most 53 bits scaled by powers of two), so that the
// compiler's evaluation of it gives the bits a run would.
template <class Modulus>
constexpr quotient_parts split_quotient_by(int32_t s, Modulus modulus) {
    const int32_t m = int32_t(modulus);
    const uint64_t um = uint64_t(modulus);
    // j with a = s 2^j in [m, 2m): the quotient's 64 bits are those of a 2^63 / m, that is
    // 2^63 + (a - m) 2^63 / m, the fraction by long division in 32 and 31 bits (64-bit
    // divisions only).
    int j = __builtin_clz(uint32_t(s)) - __builtin_clz(uint32_t(m));
    j += (int64_t(s) << j) < m ? 1 : 0;
    const int k = 63 + j;
    const uint64_t r0 = uint64_t((int64_t(s) << j) - m);   // below m < 2^15
    const uint64_t q1 = (r0 << 32) / um, r1 = (r0 << 32) % um;
    const uint64_t q2 = (r1 << 31) / um, r2 = (r1 << 31) % um;
    uint64_t sig = (uint64_t(1) << 63) | (q1 << 31) | q2;
    sig += 2 * r2 > um ? 1 : 0;   // m is odd: never a tie; never to 2^64 (2^64 - a 2^63 / m >= 2^63 / m)
    quotient_parts p{};
    // hh: sig to the 2^-51 grid (k - 51 bits off); ll: the rest, signed, at most 27 bits.
    const int off = k - 51;
    const uint64_t grid = (sig >> off) + ((sig >> (off - 1)) & 1);
    p.hh = double(grid) * 0x1p-51;
    p.ll = double(int64_t(sig - (grid << off))) * power_of_two(-k);
    return p;
}
constexpr quotient_parts split_quotient(int32_t s, int32_t m) { return split_quotient_by(s, m); }

// n draws from three runs of table entries, into out: the plain loop, and the vector loops
// of this machine (AVX2 on x86-64, four lanes; NEON on aarch64, two), which take the split
// path lane by lane with the same operations in the same order and give a lane that falls
// back to the plain path. draw_run takes the loop this machine has (cpu_features.h).
void draw_run_split_plain(split_run a, split_run b, split_run c, double* out, int n);
#if defined(__x86_64__)
void draw_run_split_avx2(split_run a, split_run b, split_run c, double* out, int n);
#endif
#if defined(__aarch64__)
void draw_run_split_neon(split_run a, split_run b, split_run c, double* out, int n);
#endif
void draw_run(split_run a, split_run b, split_run c, double* out, int n);

}  // namespace kr::rng_detail
