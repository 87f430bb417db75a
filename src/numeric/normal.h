// Normal deviates (Leva's ratio of uniforms) from the generator.
#pragma once
#include <cstdint>
#include <cstring>

namespace kr {

class generator;

// Every deviate takes its draws from the generator g.
double rannor(generator& g, double mean, double sd);

// rannor in two halves: the accepted point (u, v), which takes all of the deviate's draws,
// and the deviate made from it, left for when the value is read.
struct leva_point {
    float u, v;
};
leva_point rannor_point(generator& g);
inline double rannor_of(leva_point p, double mean, double sd);   // at the end
// n points at once (n >= 0): exactly what n calls of rannor_point give, from the same draws.
void rannor_points(generator& g, leva_point* out, int n);

// Steps of rannor whose fast paths stand beside their general paths (the emulation).
namespace leva {
// The constants: the centre (s, t), the quadratic form's a and b, its bounds r1 and r2, v's width.
constexpr double s = 0.449871, t = -0.386595, a = 0.196, b = 0.25472, r1 = 0.27597, r2 = 0.27846;
constexpr double v_width = 1.7156;
// One attempt from the draws d[0] (u) and d[1] (v): whether it is accepted, and the point.
bool attempt(const double* d, leva_point& p);
// The forms of rannor_points: one point after another, and on x86-64 machines with AVX2 four
// attempts a step.
void points_plain(generator& g, leva_point* out, int n);
#if defined(__x86_64__)
void points_avx2(generator& g, leva_point* out, int n);
#endif
// single(ext(X)) for the real X whose double rounding is d: equal to float(d) unless
// d is a midpoint between two floats. Why: the floats' midpoints are doubles, so none
// lies strictly between X and its nearest double d, nor between X and its nearest
// 64-bit value (which is nearer still); if d is not one, X, d and ext(X) all round
// to the same float. Outside the normal floats (and for the midpoints) the caller
// takes the general path.
inline bool single_of_double_rounding(double d, float& out) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    const int e = int((bits >> 52) & 0x7ff);
    if (d != 0 && (e < 1023 - 126 || e > 1023 + 127)) return false;
    if ((bits & 0x1fffffffull) == 0x10000000ull) return false;   // the 29 bits below a float's last: 1000...0
    out = static_cast<float>(d);
    return true;
}
double deviate_general(leva_point p, double mean, double sd);   // steps 8 and 9, any mean and sd
float centred_v(float v);   // step 2: single(ext(v - 0.5) x 1.7156)
float centred_v_general(float v);
float single_difference(float a, double c);   // step 3: single(ext(a - c))
float single_difference_general(float a, double c);
float quadratic_form(float x, float y);   // step 4, exactly (rannor uses it near the bounds)
float log_single(float u);   // step 7: single(double(ln u)), ln correctly rounded
float log_single_general(float u);
}  // namespace leva

// The common case inline (the call and its frame cost more than the step itself): for sd 1 and
// mean 0 the deviate is the single quotient z itself (z + 0 makes -0 +0, as the extended sum does).
inline double rannor_of(leva_point p, double mean, double sd) {
    float z;
    if (sd == 1 && mean == 0 && leva::single_of_double_rounding(double(p.v) / double(p.u), z))
        return double(z) * 1.0 + 0.0;
    return leva::deviate_general(p, mean, sd);
}

}  // namespace kr
