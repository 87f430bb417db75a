// Normal deviates (Leva's ratio of uniforms) from the generator.
#pragma once

namespace kr {

double rannor(double mean, double sd);

// rannor in two halves: the accepted point (u, v), which takes all of the deviate's draws,
// and the deviate made from it, left for when the value is read.
struct leva_point {
    float u, v;
};
leva_point rannor_point();
double rannor_of(leva_point p, double mean, double sd);
// n points at once (n >= 0): exactly what n calls of rannor_point give, from the same draws.
void rannor_points(leva_point* out, int n);

// Steps of rannor whose fast paths stand beside their general paths (the emulation).
namespace leva {
// The constants: the centre (s, t), the quadratic form's a and b, its bounds r1 and r2, v's width.
constexpr double s = 0.449871, t = -0.386595, a = 0.196, b = 0.25472, r1 = 0.27597, r2 = 0.27846;
constexpr double v_width = 1.7156;
// One attempt from the draws d[0] (u) and d[1] (v): whether it is accepted, and the point.
bool attempt(const double* d, leva_point& p);
// The forms of rannor_points: one point after another, and on x86-64 machines with AVX2 four
// attempts a step.
void points_plain(leva_point* out, int n);
#if defined(__x86_64__)
bool have_points_avx2();
void points_avx2(leva_point* out, int n);
#endif
float centred_v(float v);   // step 2: single(ext(v - 0.5) x 1.7156)
float centred_v_general(float v);
float single_difference(float a, double c);   // step 3: single(ext(a - c))
float single_difference_general(float a, double c);
float quadratic_form(float x, float y);   // step 4, exactly (rannor uses it near the bounds)
float log_single(float u);   // step 7: single(double(ln u)), ln correctly rounded
float log_single_general(float u);
}  // namespace leva

}  // namespace kr
