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

// Steps of rannor whose fast paths stand beside their general paths (the emulation).
namespace leva {
float centred_v(float v);   // step 2: single(ext(v - 0.5) x 1.7156)
float centred_v_general(float v);
float single_difference(float a, double c);   // step 3: single(ext(a - c))
float single_difference_general(float a, double c);
float quadratic_form(float x, float y);   // step 4, exactly (rannor uses it near the bounds)
float log_single(float u);   // step 7: single(double(ln u)), ln correctly rounded
float log_single_general(float u);
}  // namespace leva

}  // namespace kr
