// Correctly rounded exp and log of doubles, by integer arithmetic alone (no libm in the result).
//
// Each value is computed in binary fixed point with P fractional bits (P = 128, 256,
// ... ) together with a bound on its error; when the whole interval value +- error
// rounds to one double and holds no midpoint between doubles, that double is the
// correctly rounded result (rounding is monotone). Otherwise P is doubled (Ziv's
// strategy). As the true values are never midpoints, the loop ends; in practice the
// first precision almost always decides.
#include "numeric/exact_math.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kr {

namespace {

using u128 = unsigned __int128;

// +- mag x 2^-P, the magnitude in little-endian 64-bit limbs: P / 64 fractional
// limbs and one integer limb.
struct fixnum {
    bool neg = false;
    std::vector<uint64_t> mag;
};

struct fixed_context {
    int p;        // fractional bits, a multiple of 64
    int limbs;    // p / 64 + 1
};

fixnum zero_of(const fixed_context& c) { return fixnum{false, std::vector<uint64_t>(size_t(c.limbs), 0)}; }

bool is_zero(const fixnum& a) {
    for (uint64_t w : a.mag)
        if (w) return false;
    return true;
}

int cmp_mag(const fixnum& a, const fixnum& b) {
    for (size_t i = a.mag.size(); i-- > 0;)
        if (a.mag[i] != b.mag[i]) return a.mag[i] < b.mag[i] ? -1 : 1;
    return 0;
}

// |a| + |b| and |a| - |b| (|a| >= |b|) into r.
void add_mag(const fixnum& a, const fixnum& b, fixnum& r) {
    uint64_t carry = 0;
    for (size_t i = 0; i < a.mag.size(); ++i) {
        const u128 s = u128(a.mag[i]) + b.mag[i] + carry;
        r.mag[i] = uint64_t(s);
        carry = uint64_t(s >> 64);
    }
}
void sub_mag(const fixnum& a, const fixnum& b, fixnum& r) {
    uint64_t borrow = 0;
    for (size_t i = 0; i < a.mag.size(); ++i) {
        const u128 d = u128(a.mag[i]) - b.mag[i] - borrow;
        r.mag[i] = uint64_t(d);
        borrow = uint64_t(d >> 64) ? 1 : 0;
    }
}

fixnum add(const fixnum& a, const fixnum& b) {
    fixnum r = a;
    if (a.neg == b.neg) {
        add_mag(a, b, r);
    } else if (cmp_mag(a, b) >= 0) {
        sub_mag(a, b, r);
    } else {
        sub_mag(b, a, r);
        r.neg = b.neg;
    }
    if (is_zero(r)) r.neg = false;
    return r;
}

fixnum negate(fixnum a) {
    if (!is_zero(a)) a.neg = !a.neg;
    return a;
}
fixnum sub(const fixnum& a, const fixnum& b) { return add(a, negate(b)); }

// a x b, truncated toward zero: an error below one unit of 2^-P.
fixnum mul(const fixnum& a, const fixnum& b, const fixed_context& c) {
    const size_t n = a.mag.size();
    std::vector<uint64_t> full(2 * n, 0);
    for (size_t i = 0; i < n; ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < n; ++j) {
            const u128 t = u128(a.mag[i]) * b.mag[j] + full[i + j] + carry;
            full[i + j] = uint64_t(t);
            carry = uint64_t(t >> 64);
        }
        full[i + n] = carry;
    }
    fixnum r = zero_of(c);
    const size_t drop = size_t(c.p / 64);
    for (size_t i = 0; i < n; ++i) r.mag[i] = full[i + drop];
    r.neg = a.neg != b.neg && !is_zero(r);
    return r;
}

// a / d and a x k for a small positive integer; the division truncates.
fixnum div_small(const fixnum& a, uint64_t d) {
    fixnum r = a;
    u128 rem = 0;
    for (size_t i = a.mag.size(); i-- > 0;) {
        const u128 cur = (rem << 64) | a.mag[i];
        r.mag[i] = uint64_t(cur / d);
        rem = cur % d;
    }
    if (is_zero(r)) r.neg = false;
    return r;
}
fixnum mul_small(const fixnum& a, uint64_t k) {
    fixnum r = a;
    uint64_t carry = 0;
    for (size_t i = 0; i < a.mag.size(); ++i) {
        const u128 t = u128(a.mag[i]) * k + carry;
        r.mag[i] = uint64_t(t);
        carry = uint64_t(t >> 64);
    }
    if (is_zero(r)) r.neg = false;
    return r;
}

// a / 2^k, truncated.
fixnum shift_down(const fixnum& a, int k) {
    fixnum r = a;
    const size_t n = a.mag.size();
    const size_t words = size_t(k / 64);
    const int bits = k % 64;
    for (size_t i = 0; i < n; ++i) {
        const size_t s = i + words;
        uint64_t w = s < n ? a.mag[s] >> bits : 0;
        if (bits && s + 1 < n) w |= a.mag[s + 1] << (64 - bits);
        r.mag[i] = w;
    }
    if (is_zero(r)) r.neg = false;
    return r;
}

// m x 2^e exactly (or truncated below 2^-P), for m below 2^64 and values below 2^64.
fixnum of_dyadic(uint64_t m, int e, bool neg, const fixed_context& c) {
    fixnum r = zero_of(c);
    const int at = e + c.p;   // bit position of m's lowest bit
    for (int b = 0; b < 64; ++b) {
        if (!((m >> b) & 1)) continue;
        const int pos = at + b;
        if (pos < 0 || pos >= 64 * c.limbs) continue;
        r.mag[size_t(pos / 64)] |= uint64_t(1) << (pos % 64);
    }
    r.neg = neg && !is_zero(r);
    return r;
}

fixnum of_units(uint64_t units, const fixed_context& c) {
    fixnum r = zero_of(c);
    r.mag[0] = units;
    return r;
}

// The value a x 2^-P x 2^scale rounded to the nearest double; tie is set when the
// value lies exactly halfway between two doubles.
double round_fixed(const fixnum& a, int scale, const fixed_context& c, bool& tie) {
    tie = false;
    int top = -1;
    for (size_t i = a.mag.size(); i-- > 0;)
        if (a.mag[i]) {
            top = int(i) * 64 + 63 - __builtin_clzll(a.mag[i]);
            break;
        }
    if (top < 0) return a.neg ? -0.0 : 0.0;
    const int base = scale - c.p;     // exponent of bit 0
    const int top_exp = top + base;   // exponent of the top bit
    if (top_exp >= 1024) return a.neg ? -HUGE_VAL : HUGE_VAL;
    const int lsb_exp = top_exp >= -1022 ? top_exp - 52 : -1074;
    const int drop = lsb_exp - base;   // bits below the result's last bit
    auto bit = [&](int k) -> uint64_t {
        if (k < 0 || k >= 64 * int(a.mag.size())) return 0;
        return (a.mag[size_t(k / 64)] >> (k % 64)) & 1;
    };
    uint64_t kept = 0;
    for (int k = top; k >= drop && k >= 0; --k) kept = (kept << 1) | bit(k);
    if (drop > 0) {
        const bool round_bit = bit(drop - 1);
        bool sticky = false;
        for (int k = drop - 2; k >= 0 && !sticky; --k) sticky = bit(k);
        if (round_bit && !sticky) tie = true;
        if (round_bit && (sticky || (kept & 1))) ++kept;
    } else {
        const double v = std::ldexp(double(kept), base);   // exact: no more bits than the format holds
        return a.neg ? -v : v;
    }
    const double v = std::ldexp(double(kept), lsb_exp);
    return a.neg ? -v : v;
}

bool same_bits(double a, double b) {
    uint64_t x, y;
    std::memcpy(&x, &a, 8);
    std::memcpy(&y, &b, 8);
    return x == y;
}

// The double that value +- err units, times 2^scale, rounds to, if the whole interval
// rounds to it; false if the precision does not decide.
bool decided(const fixnum& v, uint64_t err, int scale, const fixed_context& c, double& out) {
    const fixnum e = of_units(err, c);
    bool tie_lo, tie_hi;
    const double lo = round_fixed(sub(v, e), scale, c, tie_lo);
    const double hi = round_fixed(add(v, e), scale, c, tie_hi);
    if (tie_lo || tie_hi || !same_bits(lo, hi)) return false;
    out = lo;
    return true;
}

// atanh(z) = z + z^3/3 + z^5/5 + ... for |z| <= 1/3, with its error in units.
fixnum atanh_series(const fixnum& z, const fixed_context& c, uint64_t& err) {
    const fixnum w = mul(z, z, c);
    fixnum term = z, sum = z;
    uint64_t n = 0;
    for (uint64_t k = 3; !is_zero(term); k += 2, ++n) {
        term = mul(term, w, c);
        sum = add(sum, div_small(term, k));
    }
    // Each term carries the error of the one before times w (< 0.12) plus one unit
    // of the product, so below 1.2 units, and one more unit by the division: less
    // than three units per term; the tail cut off is below two units, and an error
    // of one unit in z moves the sum by less than 1.2 units.
    err = 3 * n + 8;
    return sum;
}

// ln 2 = 2 atanh(1/3).
fixnum ln2_of(const fixed_context& c, uint64_t& err) {
    const fixnum third = div_small(of_dyadic(1, 0, false, c), 3);
    fixnum l = atanh_series(third, c, err);
    err = 2 * (err + 2);
    return mul_small(l, 2);
}

bool log_at(double x, const fixed_context& c, double& out) {
    // x = m x 2^e with m = M / 2^52 in [1, 2); folded to m in [sqrt(1/2), sqrt(2)).
    int e;
    uint64_t mant;
    {
        uint64_t bits;
        std::memcpy(&bits, &x, 8);
        const int be = int((bits >> 52) & 0x7ff);
        mant = bits & ((uint64_t(1) << 52) - 1);
        if (be == 0) {
            const int lz = __builtin_clzll(mant) - 11;
            mant <<= lz;
            e = -1022 - lz;
        } else {
            e = be - 1023;
        }
        mant |= uint64_t(1) << 52;
    }
    // ln m = 2 atanh(z), z = (m - 1) / (m + 1), |z| < 0.1716.
    uint64_t one = uint64_t(1) << 52;
    if (u128(mant) * mant > u128(1) << 105) {   // m > sqrt(2): use m / 2
        one <<= 1;
        ++e;
    }
    const bool zneg = mant < one;
    const uint64_t num = zneg ? one - mant : mant - one;
    const uint64_t den = one + mant;
    fixnum z = div_small(of_dyadic(num, 0, false, c), den);   // |z|, error < 1 unit
    uint64_t err_z;
    fixnum lnm = mul_small(atanh_series(z, c, err_z), 2);
    uint64_t err = 2 * (err_z + 2);
    if (zneg) lnm = negate(lnm);
    uint64_t err_ln2;
    const fixnum ln2 = ln2_of(c, err_ln2);
    const uint64_t ae = uint64_t(e < 0 ? -e : e);
    fixnum elog2 = mul_small(ln2, ae);
    if (e < 0) elog2 = negate(elog2);
    err += ae * err_ln2 + 2;
    return decided(add(elog2, lnm), err, 0, c, out);
}

bool exp_at(double x, const fixed_context& c, double& out) {
    // x = mx x 2^ex exactly: |x| >= 2^-55 keeps its last bit at 2^-107 or above.
    int ex;
    const double fr = std::frexp(std::fabs(x), &ex);   // exact
    const uint64_t mx = uint64_t(std::ldexp(fr, 53));
    const fixnum xv = of_dyadic(mx, ex - 53, x < 0, c);
    uint64_t err_ln2;
    const fixnum ln2 = ln2_of(c, err_ln2);
    // r = x - k ln 2 in [0, ln 2).
    int64_t k = int64_t(std::floor(x * 1.4426950408889634));
    auto reduced = [&](int64_t kk) {
        fixnum t = mul_small(ln2, uint64_t(kk < 0 ? -kk : kk));
        if (kk < 0) t = negate(t);
        return sub(xv, t);
    };
    fixnum r = reduced(k);
    while (r.neg) r = reduced(--k);
    while (cmp_mag(r, ln2) >= 0) r = reduced(++k);
    const uint64_t ak = uint64_t(k < 0 ? -k : k);
    const uint64_t err_r = ak * err_ln2 + 1;
    // exp(r) = exp(r / 2^j)^(2^j), the small power by its Taylor series.
    constexpr int j = 10;
    const fixnum rs = shift_down(r, j);
    fixnum term = of_dyadic(1, 0, false, c), sum = term;
    uint64_t n = 0;
    for (uint64_t i = 1; !is_zero(term); ++i, ++n) {
        term = div_small(mul(term, rs, c), i);
        sum = add(sum, term);
    }
    for (int i = 0; i < j; ++i) sum = mul(sum, sum, c);
    // Errors in units: before the squarings at most 2 per term of the series, 2 for
    // its tail and the shift, and err_r / 2^j from r; each squaring of a value in
    // [1, 2) multiplies the error by at most twice the value and adds one unit, so
    // the j squarings multiply it by at most 2^(j+1) and add at most 2^(j+1).
    const uint64_t err = ((4 * n + 12) << j) + 4 * err_r + 16;
    return decided(sum, err, int(k), c, out);
}

}  // namespace

double cr_log(double x) {
    if (!(x > 0) || std::isinf(x)) return std::log(x);   // 0, negatives, inf and NaN as IEEE says
    if (x == 1) return 0;
    double out = 0;
    for (int p = 128;; p *= 2) {
        const fixed_context c{p, p / 64 + 1};
        if (log_at(x, c, out)) return out;
    }
}

double cr_exp(double x) {
    if (std::isnan(x)) return x;
    if (x > 710) return HUGE_VAL;
    if (x < -746) return 0;   // below 2^-1076: rounds to zero
    if (std::fabs(x) < 0x1p-55) return 1;   // within a quarter unit of 1
    double out = 0;
    for (int p = 128;; p *= 2) {
        const fixed_context c{p, p / 64 + 1};
        if (exp_at(x, c, out)) return out;
    }
}

}  // namespace kr
