// Normal deviates by Leva's ratio of uniforms.
#include "support/normal.h"

#include <cmath>

#include "support/random.h"

namespace kr {

namespace {

using ld = long double;

// Every intermediate not rounded on purpose is carried with a 64-bit significand;
// the working variables of rannor are single precision.
constexpr double leva_s = 0.449871;
constexpr double leva_t = -0.386595;
constexpr double leva_a = 0.196;
constexpr double leva_b = 0.25472;
constexpr double leva_r1 = 0.27597;
constexpr double leva_r2 = 0.27846;
constexpr double v_width = 1.7156;

}  // namespace

double rannor(double mean, double sd) {
    float u, v;
    for (;;) {
        u = static_cast<float>(random());
        v = static_cast<float>(random());
        v = static_cast<float>((ld(v) - ld(0.5)) * ld(v_width));
        const float x = static_cast<float>(ld(u) - ld(leva_s));
        const float y = static_cast<float>(ld(std::fabs(v)) - ld(leva_t));
        const ld xx = ld(x) * ld(x);
        const ld ay = ld(leva_a) * ld(y);
        const ld bx = ld(leva_b) * ld(x);
        const float q = static_cast<float>(xx + ld(y) * (ay - bx));
        if (q < leva_r1) break;
        if (q > leva_r2) continue;
        const float l = static_cast<float>(std::log(static_cast<double>(u)));
        const ld vv = ld(v) * ld(v);   // exact
        const ld four_l = ld(4.0) * ld(l);
        const ld uu = ld(u) * ld(u);
        const ld bound = -(four_l * uu);
        if (!(vv > bound)) break;
    }
    const float z = static_cast<float>(ld(v) / ld(u));
    return static_cast<double>(ld(z) * ld(sd) + ld(mean));
}

}  // namespace kr
