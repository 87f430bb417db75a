// The field writers of the layout codes: iW, iW.M and fW.D straight into a buffer.
#include "text/layout_fields.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace kr {

// Writes integers and reals as right-justified text in w columns, or as asterisks when the text is
// too long. The number writers work out the length first, then lay the blanks and put the digits
// over them. That order matters, as a blank fill may be one copy of 8 or 16 bytes running past the
// field into the caller's slack. put_fwd scales a real to a whole number and splits it at the
// point, leaving what is beyond that range to the C library under the same sign and zero rules.
const char digit_pairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void put_stars(char* p, int w) {
    for (int k = 0; k < w; ++k) p[k] = '*';
}

namespace {

// The text right-justified in w columns, or w asterisks when it does not fit.
void put_right(char* p, int w, const char* text, int len) {
    if (len > w) { put_stars(p, w); return; }
    for (int k = 0; k < w - len; ++k) p[k] = ' ';
    std::memcpy(p + (w - len), text, size_t(len));
}

// The fW.D text of the magnitude by the C library, then the same rules as the scaled path.
void put_fwd_by_library(char* p, int w, int d, double v) {
    const double mag = std::fabs(v);
    char small[128];
    std::unique_ptr<char[]> big;
    char* buf = small;
    int need = std::snprintf(small, sizeof small, "%#.*f", d, mag);
    // snprintf returns the whole length without the terminator, so 128 or more means that small
    // holds a cut text; a magnitude near 1e300 gets here.
    if (need >= int(sizeof small)) {
        big.reset(new char[size_t(need) + 1]);
        buf = big.get();
        std::snprintf(buf, size_t(need) + 1, "%#.*f", d, mag);
    }
    bool all_zero = true;
    for (int k = 0; k < need; ++k)
        if (buf[k] >= '1' && buf[k] <= '9') { all_zero = false; break; }
    const bool minus = v < 0 && !all_zero;
    int len = need + (minus ? 1 : 0);
    const char* text = buf;
    int tlen = need;
    if (len == w + 1 && buf[0] == '0' && buf[1] == '.') {   // drop the leading "0"
        ++text;
        --tlen;
        --len;
    }
    if (len > w) { put_stars(p, w); return; }
    int k = 0;
    for (; k < w - len; ++k) p[k] = ' ';
    if (minus) p[k++] = '-';
    std::memcpy(p + k, text, size_t(tlen));
}

}  // namespace

// Corrects r, the rounded prod, where prod lies exactly halfway only because the multiplication
// was itself rounded. Splitting mag in two makes the partial products exact, so err is the true
// product less prod. For 2.675 * 100 prod is 267.5 and r is 268, but the double lies just under
// 2.675, so err < 0 and 267 is returned. With err == 0 the tie is real and r stands.
double round_at_half(double mag, double scale, double prod, double r, double below) {
    constexpr double split = 134217729.0;   // 2^27 + 1
    const double mh = mag * split - (mag * split - mag), ml = mag - mh;
    const double err = ((mh * scale - prod) + ml * scale);
    if (below == 0.5 && err > 0) return r + 1;
    if (below == -0.5 && err < 0) return r - 1;
    return r;
}

// One column is kept for the point and one for a sign, even for positive values: f8.3 leaves 3
// integer digits, so integer_below is 1000 and -999.999 just fits.
scaled_field scaled_field_of(int w, int d) {
    scaled_field f;
    if (d < 0 || d > 9 || w < d + 3 || w > 2 * field_slack) return f;
    f.integer_below = 1;
    for (int k = 0; k < w - d - 2; ++k) f.integer_below *= 10;
    f.magnitude_below = double(f.integer_below);
    return f;
}

void put_iw_general(char* p, int w, int32_t v) {
    if (w <= 0) return;
    // Widened before the negation, since -2^31 has no positive counterpart in 32 bits.
    const uint64_t mag = v < 0 ? uint64_t(-int64_t(v)) : uint64_t(v);
    int nd = 1;
    for (uint64_t t = mag; t >= 10; t /= 10) ++nd;
    const int len = nd + (v < 0 ? 1 : 0);
    if (len > w) { put_stars(p, w); return; }
    if (w <= field_slack) std::memcpy(p, blanks, field_slack);
    else for (int k = 0; k < w - len; ++k) p[k] = ' ';
    char* e = digits_before(p + w, mag);
    if (v < 0) e[-1] = '-';
}

void put_iwm(char* p, int w, int m, int32_t v) {
    if (w <= 0) return;
    char digits[16];
    char* end = digits + sizeof digits;
    const uint64_t mag = v < 0 ? uint64_t(-int64_t(v)) : uint64_t(v);
    char* start = digits_before(end, mag);
    const int nd = int(end - start);
    // For i6.4 and -42, nd is 2, body 4 and len 5, which gives " -0042".
    const int body = nd > m ? nd : m;
    const int len = body + (v < 0 ? 1 : 0);
    if (len > w) { put_stars(p, w); return; }
    int k = 0;
    for (; k < w - len; ++k) p[k] = ' ';
    if (v < 0) p[k++] = '-';
    for (int z = 0; z < body - nd; ++z) p[k++] = '0';
    std::memcpy(p + k, start, size_t(nd));
}

void put_fwd(char* p, int w, int d, double v) {
    if (w <= 0) return;
    if (!std::isfinite(v)) {
        const char* t = std::isnan(v) ? "NaN" : (v > 0 ? "Inf" : "-Inf");
        put_right(p, w, t, int(std::strlen(t)));
        return;
    }
    static const double pow10_real[10] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    static const uint64_t pow10[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                                       1000000000};
    uint64_t n;
    // d is tested first because the tables of powers end at 10^9.
    if (d > 9 || !scaled_decimal(std::fabs(v), pow10_real[d], n)) {   // beyond the scaled range
        put_fwd_by_library(p, w, d, v);
        return;
    }
    // Written from the right, straight into the field.
    const uint64_t ip = n / pow10[d];
    uint64_t fp = n - ip * pow10[d];
    int ni = 1;
    for (uint64_t t = ip; t >= 10; t /= 10) ++ni;
    const bool minus = v < 0 && n != 0;
    int len = ni + 1 + d + (minus ? 1 : 0);
    // 0.25 in f3.2 needs 4 columns with its zero and goes out as ".25".
    const bool drop_zero = len == w + 1 && ip == 0;
    if (drop_zero) --len;
    if (len > w) { put_stars(p, w); return; }
    if (w <= field_slack) std::memcpy(p, blanks, field_slack);
    else if (w <= 2 * field_slack) std::memcpy(p, blanks, 2 * field_slack);
    else for (int k = 0; k < w - len; ++k) p[k] = ' ';
    char* e = p + w;
    int k = d;
    // Exactly d digits are taken whatever fp is, which keeps the zeros after the point: fp = 5
    // with d = 3 gives "05", then "0" in front.
    for (; k >= 2; k -= 2) {
        e -= 2;
        std::memcpy(e, digit_pairs + 2 * (fp % 100), 2);
        fp /= 100;
    }
    if (k == 1) *--e = char('0' + fp);
    *--e = '.';
    if (!drop_zero) e = digits_before(e, ip);
    if (minus) e[-1] = '-';
}

}  // namespace kr
