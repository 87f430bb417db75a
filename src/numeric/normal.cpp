// Normal deviates by Leva's ratio of uniforms.
#include "numeric/normal.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "numeric/exact_math.h"
#include "numeric/extended.h"
#include "numeric/random.h"

namespace kr {

namespace {

// Every intermediate not rounded on purpose is carried with a 64-bit significand
// (the emulation of numeric/extended.h, or a double computation proved to give the
// same result); the working variables of rannor are single precision.
constexpr double leva_s = leva::s;
constexpr double leva_t = leva::t;
constexpr double leva_a = leva::a;
constexpr double leva_b = leva::b;
constexpr double leva_r1 = leva::r1;
constexpr double leva_r2 = leva::r2;
constexpr double v_width = leva::v_width;

using leva::single_of_double_rounding;

float x_single(const xreal& a) { return x_float(a); }

// Step 2. For v >= 2^-29, v - 0.5 is exact in double (and so in extended), and the
// product is one rounding of an exact value; otherwise, and at float midpoints, the
// emulation.
inline float centred_fast(float v) {
    if (v >= 0x1p-29f) {
        float out;
        if (single_of_double_rounding((double(v) - 0.5) * v_width, out)) return out;
    }
    return x_single(x_mul(x_sub(x_of(v), x_of(0.5)), x_of(v_width)));
}

// Step 3: one rounding of an exact difference.
inline float difference_fast(float a, double c) {
    float out;
    if (single_of_double_rounding(double(a) - c, out)) return out;
    return x_single(x_sub(x_of(a), x_of(c)));
}

}  // namespace

namespace leva {

float centred_v_general(float v) { return x_single(x_mul(x_sub(x_of(v), x_of(0.5)), x_of(v_width))); }

float centred_v(float v) { return centred_fast(v); }

float single_difference_general(float x, double c) { return x_single(x_sub(x_of(x), x_of(c))); }

float single_difference(float x, double c) { return difference_fast(x, c); }

// Step 4, exactly: q = single(x x + y (a y - b x)), each operation extended.
float quadratic_form(float x, float y) {
    const xreal xx = x_mul(x_of(x), x_of(x));
    const xreal ay = x_mul(x_of(leva_a), x_of(y));
    const xreal bx = x_mul(x_of(leva_b), x_of(x));
    return x_single(x_add(xx, x_mul(x_of(y), x_sub(ay, bx))));
}

// single(ln u), the logarithm rounded to double first. The machine's log serves as a
// guess g: every libm's log is within a few units of the last place, so when no float
// midpoint lies within 256 units of g, ln u, its correct double rounding and g all
// round to the same float. Otherwise the correctly rounded log decides (about one
// call in 10^6).
float log_single(float u) {
    const double g = std::log(double(u));
    uint64_t bits;
    std::memcpy(&bits, &g, 8);
    const uint64_t below = bits & 0x1fffffffull;   // the bits below a float's last bit
    const uint64_t mid = 0x10000000ull;
    const uint64_t dist = below > mid ? below - mid : mid - below;
    const int e = int((bits >> 52) & 0x7ff);
    if (dist > 256 && e >= 1023 - 126 && e <= 1023 + 127) return static_cast<float>(g);
    return log_single_general(u);
}

float log_single_general(float u) { return static_cast<float>(cr_log(double(u))); }

}  // namespace leva

namespace {

// Steps 5 to 7: whether the point (u, v) is accepted, from q. The decisions q < r1 and
// q > r2 are taken from q computed in double when it lies farther than 2^-20 from both
// bounds: the double value is within 10^-15 of the exact one, which is within one
// single-precision unit (2^-25 here) of q. Near a bound q is computed exactly.
enum class verdict { accept, reject, log_test };

verdict by_bounds(float x, float y) {
    const double qd = double(x) * double(x) + double(y) * (leva_a * double(y) - leva_b * double(x));
    constexpr double band = 0x1p-20;
    if (std::fabs(qd - leva_r1) > band && std::fabs(qd - leva_r2) > band) {
        if (qd < leva_r1) return verdict::accept;
        if (qd > leva_r2) return verdict::reject;
        return verdict::log_test;
    }
    const float q = leva::quadratic_form(x, y);
    if (q < leva_r1) return verdict::accept;
    if (q > leva_r2) return verdict::reject;
    return verdict::log_test;
}

// Step 7, by the emulation (rare): reject when v v > -(4 L) (u u); v v, 4 L and u u are exact.
bool passes_log_test(float u, float v) {
    const float l = leva::log_single(u);
    const xreal vv = x_of(double(v) * double(v));
    const xreal four_l = x_of(4.0 * double(l));
    const xreal uu = x_of(double(u) * double(u));
    const xreal bound = x_neg(x_mul(four_l, uu));
    return !x_greater(vv, bound);
}

}  // namespace

bool leva::attempt(const double* d, leva_point& p) {
    const float u = static_cast<float>(d[0]);
    const float v = centred_fast(static_cast<float>(d[1]));
    p = {u, v};
    const float x = difference_fast(u, leva_s);
    const float y = difference_fast(std::fabs(v), leva_t);
    const verdict w = by_bounds(x, y);
    if (w == verdict::accept) return true;
    if (w == verdict::reject) return false;
    return passes_log_test(u, v);
}

leva_point rannor_point(generator& g) {
    leva_point p;
    while (!leva::attempt(g.run(2), p)) {}   // the pair in one step: one test of the batch
    return p;
}

double leva::deviate_general(leva_point p, double mean, double sd) {
    // Step 8: single(ext(v / u)), one rounding of an exact quotient.
    float z;
    if (!single_of_double_rounding(double(p.v) / double(p.u), z)) z = x_single(x_div(x_of(p.v), x_of(p.u)));
    // Step 9: ext(z x sd + mean), exact in double for sd 1 and mean 0 (z + 0 makes -0 +0,
    // as the extended sum does).
    if (sd == 1 && mean == 0) return double(z) * 1.0 + 0.0;
    return x_double(x_add(x_mul(x_of(z), x_of(sd)), x_of(mean)));
}

double rannor(generator& g, double mean, double sd) { return rannor_of(rannor_point(g), mean, sd); }

}  // namespace kr
