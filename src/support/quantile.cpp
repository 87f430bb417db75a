// The normal quantile by AS 111.
#include "support/quantile.h"

#include <cmath>

namespace kr {

namespace {

using ld = long double;

// Every intermediate not rounded on purpose is carried with a 64-bit significand.
constexpr double a0 = 2.50662823884;
constexpr double a1 = -18.61500062529;
constexpr double a2 = 41.39119773534;
constexpr double a3 = -25.44106049637;
constexpr double b1 = -8.47351093090;
constexpr double b2 = 23.08336743743;
constexpr double b3 = -21.06224101826;
constexpr double b4 = 3.13082909833;
constexpr double c0 = -2.78718931138;
constexpr double c1 = -2.29796479134;
constexpr double c2 = 4.85014127135;
constexpr double c3 = 2.32121276858;
constexpr double d1 = 3.54388924762;
constexpr double d2 = 1.63706781897;
constexpr double split = 0.42;
constexpr double half = 0.5;
constexpr double one = 1.0;
constexpr double zero = 0.0;

}  // namespace

double ppnd(double p) {
    const double q = static_cast<double>(ld(p) - ld(half));
    if (std::fabs(q) <= split) {
        const double r = static_cast<double>(ld(q) * ld(q));
        const ld lr = r;
        const ld num = (((ld(a3) * lr + ld(a2)) * lr + ld(a1)) * lr + ld(a0)) * ld(q);
        const ld den = (((ld(b4) * lr + ld(b3)) * lr + ld(b2)) * lr + ld(b1)) * lr + ld(one);
        return static_cast<double>(num / den);
    }
    double r = q <= zero ? p : static_cast<double>(ld(one) - ld(p));
    if (r <= zero) return zero;
    r = std::sqrt(static_cast<double>(-std::log(r)));
    const ld lr = r;
    const ld num = ((ld(c3) * lr + ld(c2)) * lr + ld(c1)) * lr + ld(c0);
    const ld den = (ld(d2) * lr + ld(d1)) * lr + ld(one);
    const double result = static_cast<double>(num / den);
    return q < zero ? -result : result;
}

}  // namespace kr
