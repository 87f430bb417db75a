// Extended precision by integers alone: a 64-bit significand, rounding to nearest with ties to even.
#include "numeric/extended.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kr {

namespace {

using u128 = unsigned __int128;
constexpr uint64_t top_bit = uint64_t(1) << 63;

int clz128(u128 v) {
    const uint64_t hi = uint64_t(v >> 64);
    if (hi != 0) return __builtin_clzll(hi);
    return 64 + __builtin_clzll(uint64_t(v));
}

xreal make_special(double d) {
    xreal x;
    x.kind = std::isnan(d) ? xkind::nan : xkind::infinite;
    x.special = d;
    x.neg = std::signbit(d);
    return x;
}

xreal make_zero(bool neg) {
    xreal x;
    x.neg = neg;
    return x;
}

// The NaN an operation with a NaN operand gives: that NaN; of two, the one with the
// larger payload, as the x87 unit chooses.
xreal nan_of(const xreal& a, const xreal& b) {
    if (a.kind != xkind::nan) return b;
    if (b.kind != xkind::nan) return a;
    uint64_t pa, pb;
    std::memcpy(&pa, &a.special, 8);
    std::memcpy(&pb, &b.special, 8);
    return (pb & ~top_bit) > (pa & ~top_bit) ? b : a;
}

// The invalid operations (inf - inf, 0 x inf, 0 / 0, inf / inf) give the x87 default NaN,
// which is negative.
xreal default_nan() { return make_special(-std::numeric_limits<double>::quiet_NaN()); }

// The 128-bit value r (top bit set), times 2^e, rounded to its top 64 bits.
xreal round_wide(u128 r, int32_t e, bool neg) {
    uint64_t hi = uint64_t(r >> 64);
    const uint64_t lo = uint64_t(r);
    if (lo > top_bit || (lo == top_bit && (hi & 1))) {
        if (++hi == 0) {
            hi = top_bit;
            ++e;
        }
    }
    xreal x;
    x.sig = hi;
    x.exp = e + 64;
    x.neg = neg;
    return x;
}

// sig with its k lowest bits dropped, to nearest with ties to even (may carry into a new top bit).
uint64_t drop_bits(uint64_t sig, int k) {
    if (k <= 0) return sig;
    if (k > 64) return 0;
    if (k == 64) return sig > top_bit ? 1 : 0;
    const uint64_t kept = sig >> k;
    const uint64_t rest = sig & ((uint64_t(1) << k) - 1);
    const uint64_t half = uint64_t(1) << (k - 1);
    return kept + ((rest > half || (rest == half && (kept & 1))) ? 1 : 0);
}

// Rounds a finite value once to a binary format with p significant bits whose normal
// exponents reach down to emin (top-bit exponent) and whose values end below 2^emax.
double round_to_format(const xreal& a, int p, int emin, int emax) {
    if (a.sig == 0) return a.neg ? -0.0 : 0.0;
    const int top = a.exp + 63;   // exponent of the top bit
    int keep = p;
    if (top < emin) keep = p - (emin - top);   // a subnormal keeps fewer bits
    const int k = 64 - keep;
    const uint64_t m = drop_bits(a.sig, k);
    // m x 2^(exp + k) is exact in double (m has at most p + 1 bits) unless it overflows.
    if (top >= emax) return a.neg ? -HUGE_VAL : HUGE_VAL;
    double v = std::ldexp(double(m), a.exp + k);
    if (std::fabs(v) >= std::ldexp(1.0, emax)) v = HUGE_VAL;
    return a.neg ? -v : v;
}

}  // namespace

xreal x_of(double d) {
    if (!std::isfinite(d)) return make_special(d);
    if (d == 0) return make_zero(std::signbit(d));
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    const bool neg = bits >> 63;
    const int be = int((bits >> 52) & 0x7ff);
    uint64_t m = bits & ((uint64_t(1) << 52) - 1);
    int e;
    if (be == 0) {
        e = -1074;   // subnormal: m x 2^-1074
    } else {
        m |= uint64_t(1) << 52;
        e = be - 1075;
    }
    const int lz = __builtin_clzll(m);
    xreal x;
    x.sig = m << lz;
    x.exp = e - lz;
    x.neg = neg;
    return x;
}

xreal x_of(float f) { return x_of(double(f)); }

xreal x_of_int(int64_t n) {
    if (n == 0) return make_zero(false);
    const bool neg = n < 0;
    const uint64_t m = neg ? uint64_t(0) - uint64_t(n) : uint64_t(n);
    const int lz = __builtin_clzll(m);
    xreal x;
    x.sig = m << lz;
    x.exp = -lz;
    x.neg = neg;
    return x;
}

xreal x_neg(const xreal& a) {
    xreal x = a;
    x.neg = !a.neg;
    if (a.kind != xkind::finite) x.special = -a.special;
    return x;
}

xreal x_abs(const xreal& a) { return a.neg ? x_neg(a) : a; }

xreal x_add(const xreal& a, const xreal& b) {
    if (a.kind == xkind::nan || b.kind == xkind::nan) return nan_of(a, b);
    if (a.kind == xkind::infinite || b.kind == xkind::infinite) {
        if (a.kind == xkind::infinite && b.kind == xkind::infinite && a.neg != b.neg) return default_nan();
        return a.kind == xkind::infinite ? a : b;
    }
    if (a.sig == 0) return b.sig == 0 ? make_zero(a.neg && b.neg) : b;
    if (b.sig == 0) return a;
    // big is the operand of larger magnitude.
    const bool a_big = a.exp > b.exp || (a.exp == b.exp && a.sig >= b.sig);
    const xreal& big = a_big ? a : b;
    const xreal& small = a_big ? b : a;
    const int d = big.exp - small.exp;   // with top bits set, exponents order magnitudes
    // 62 guard bits below the significand, two free bits above it; the bits of the
    // smaller operand shifted out are kept as one sticky bit.
    const u128 wa = u128(big.sig) << 62;
    u128 wb = u128(small.sig) << 62;
    if (d >= 126) {
        wb = 1;
    } else if (d > 0) {
        const bool lost = (wb & ((u128(1) << d) - 1)) != 0;
        wb = (wb >> d) | (lost ? 1 : 0);
    }
    u128 r;
    if (big.neg == small.neg) {
        r = wa + wb;
    } else {
        r = wa - wb;
        if (r == 0) return make_zero(false);
    }
    const int lz = clz128(r);
    return round_wide(r << lz, big.exp - 62 - lz, big.neg);
}

xreal x_sub(const xreal& a, const xreal& b) { return x_add(a, x_neg(b)); }

xreal x_mul(const xreal& a, const xreal& b) {
    if (a.kind == xkind::nan || b.kind == xkind::nan) return nan_of(a, b);
    const bool neg = a.neg != b.neg;
    if (a.kind == xkind::infinite || b.kind == xkind::infinite) {
        if ((a.kind == xkind::finite && a.sig == 0) || (b.kind == xkind::finite && b.sig == 0)) return default_nan();
        return make_special(neg ? -HUGE_VAL : HUGE_VAL);
    }
    if (a.sig == 0 || b.sig == 0) return make_zero(neg);
    u128 p = u128(a.sig) * b.sig;   // in [2^126, 2^128)
    int e = a.exp + b.exp;
    if (!(p >> 127)) {
        p <<= 1;
        --e;
    }
    return round_wide(p, e, neg);
}

xreal x_div(const xreal& a, const xreal& b) {
    if (a.kind == xkind::nan || b.kind == xkind::nan) return nan_of(a, b);
    const bool neg = a.neg != b.neg;
    const bool a_inf = a.kind == xkind::infinite, b_inf = b.kind == xkind::infinite;
    if (a_inf && b_inf) return default_nan();
    if (a_inf) return make_special(neg ? -HUGE_VAL : HUGE_VAL);
    if (b_inf) return make_zero(neg);
    if (b.sig == 0) {
        if (a.sig == 0) return default_nan();
        return make_special(neg ? -HUGE_VAL : HUGE_VAL);
    }
    if (a.sig == 0) return make_zero(neg);
    // (a.sig x 2^64) / b.sig lies in (2^63, 2^65); the remainder decides the rounding.
    const u128 n = u128(a.sig) << 64;
    u128 q = n / b.sig;
    const uint64_t rem = uint64_t(n % b.sig);
    int e = a.exp - b.exp - 64;
    // The part below the kept bits, as a fraction of one unit: compared with one half.
    bool up;
    if (q >> 64) {
        const bool low = q & 1;
        q >>= 1;
        ++e;
        up = low && (rem != 0 || (q & 1));   // low bit 1 is a half, the remainder above it
    } else {
        const u128 twice = u128(rem) << 1;
        up = twice > b.sig || (twice == b.sig && (q & 1));
    }
    uint64_t s = uint64_t(q);
    if (up && ++s == 0) {
        s = top_bit;
        ++e;
    }
    xreal x;
    x.sig = s;
    x.exp = e;
    x.neg = neg;
    return x;
}

double x_double(const xreal& a) {
    if (a.kind != xkind::finite) return a.special;
    return round_to_format(a, 53, -1022, 1024);
}

float x_float(const xreal& a) {
    if (a.kind != xkind::finite) return static_cast<float>(a.special);
    // The value rounded to single is exact in double, so the conversion keeps it.
    return static_cast<float>(round_to_format(a, 24, -126, 128));
}

int64_t x_trunc(const xreal& a) {
    if (a.kind != xkind::finite || a.sig == 0) return 0;
    const int top = a.exp + 63;
    if (top < 0) return 0;
    const uint64_t m = top >= 63 ? a.sig : a.sig >> (63 - top);
    return a.neg ? -int64_t(m) : int64_t(m);
}

bool x_less(const xreal& a, const xreal& b) {
    if (a.kind == xkind::nan || b.kind == xkind::nan) return false;
    if (a.kind == xkind::infinite && b.kind == xkind::infinite) return a.special < b.special;
    if (a.kind == xkind::infinite) return a.neg;    // -inf lies below every finite value
    if (b.kind == xkind::infinite) return !b.neg;   // +inf above
    const bool za = a.sig == 0, zb = b.sig == 0;
    if (za && zb) return false;
    if (za) return !b.neg;
    if (zb) return a.neg;
    if (a.neg != b.neg) return a.neg;
    if (a.exp == b.exp && a.sig == b.sig) return false;
    const bool mag_less = a.exp < b.exp || (a.exp == b.exp && a.sig < b.sig);
    return a.neg ? !mag_less : mag_less;
}

}  // namespace kr

namespace kr {

double extended_sum_general(const double* t, int n) {
    if (n <= 0) return 0;
    xreal acc = x_of(t[0]);
    for (int k = 1; k < n; ++k) acc = x_add(acc, x_of(t[k]));
    return x_double(acc);
}

}  // namespace kr
