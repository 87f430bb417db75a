// The writers of the layout codes' fields, straight into a buffer: the walk, the statement plans
// and the line plans all write their fields with these.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#include "text/layout_scaled.h"
#include "text/layout_step.h"

namespace kr {

// The room after a field that its writer may fill with blanks: a buffer a field is written
// into always holds this many bytes more than the field.
constexpr int field_slack = 8;

// Blanks to copy in one piece: as many as two slacks.
inline constexpr char blanks[2 * field_slack + 1] = "                ";


// n blanks at p (n >= 0), with leave to write blanks over the slack after them.
inline void put_blanks(char* p, int n) {
    if (n <= field_slack) std::memcpy(p, blanks, field_slack);
    else std::memset(p, ' ', size_t(n));
}

// The decimal digits of mag, ending just before `end`; returns where they start.
template <class U>
inline char* digits_before(char* end, U mag) {
    while (mag >= 100) {
        const unsigned r = unsigned(mag % 100);
        mag /= 100;
        end -= 2;
        std::memcpy(end, digit_pairs + 2 * r, 2);
    }
    if (mag >= 10) {
        end -= 2;
        std::memcpy(end, digit_pairs + 2 * mag, 2);
    } else {
        *--end = char('0' + mag);
    }
    return end;
}

void put_stars(char* p, int w);

// Each writer puts exactly the w bytes of its field at p and may write blanks over the
// field_slack bytes after them.
// iW: the integer right-justified, asterisks when it does not fit.
void put_iw_general(char* p, int w, int32_t v);
inline void put_iw(char* p, int w, int32_t v) {
    // 10^w for the widths that a value 0..2^31-1 can overflow.
    static constexpr uint32_t limit[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    if (w > 0 && w <= field_slack && v >= 0 && uint32_t(v) < limit[w]) {   // the common fields
        std::memcpy(p, blanks, field_slack);
        digits_before(p + w, uint32_t(v));
        return;
    }
    put_iw_general(p, w, v);
}
// iW.M: at least M digits, zeros in front.
void put_iwm(char* p, int w, int m, int32_t v);
// fW.D: the C library's "%#.*f" of the magnitude (the value scaled exactly, below), the sign
// unless the rounded text is all zeros, the leading "0" dropped when that alone makes it fit.
void put_fwd(char* p, int w, int d, double v);

scaled_field scaled_field_of(int w, int d);

// The fW.D field of v at p when its text surely fits (no asterisks, no zero to drop, at most
// 16 bytes and the slack): false, nothing of use written, for other values.
template <int D>
inline bool put_fwd_fits(char* p, int w, double v, scaled_field f) {
    constexpr uint64_t power = [] { uint64_t x = 1; for (int k = 0; k < D; ++k) x *= 10; return x; }();
    const double mag = std::fabs(v);
    if (!(mag < f.magnitude_below)) return false;   // also infinities and NaN
    uint64_t n = 0;
    if (!scaled_decimal(mag, double(power), n)) return false;
    const uint64_t ip = n / power;
    if (ip >= f.integer_below) return false;   // rounded up into one digit more
    if (w <= field_slack) std::memcpy(p, blanks, field_slack);
    else std::memcpy(p, blanks, 2 * field_slack);
    char* e = fraction_digits<D>(p + w, uint32_t(n - ip * power));
    *--e = '.';
    e = ip < 100u ? digits_before(e, uint32_t(ip)) : digits_before(e, ip);
    if (v < 0 && n != 0) e[-1] = '-';   // a value that rounds to zeros has no sign
    return true;
}
inline __attribute__((always_inline)) bool put_fwd_fits(char* p, int w, int d, double v, scaled_field f) {
    switch (d) {
    case 0: return put_fwd_fits<0>(p, w, v, f);
    case 1: return put_fwd_fits<1>(p, w, v, f);
    case 2: return put_fwd_fits<2>(p, w, v, f);
    case 3: return put_fwd_fits<3>(p, w, v, f);
    case 4: return put_fwd_fits<4>(p, w, v, f);
    case 5: return put_fwd_fits<5>(p, w, v, f);
    case 6: return put_fwd_fits<6>(p, w, v, f);
    case 7: return put_fwd_fits<7>(p, w, v, f);
    case 8: return put_fwd_fits<8>(p, w, v, f);
    case 9: return put_fwd_fits<9>(p, w, v, f);
    default: return false;
    }
}

}  // namespace kr
