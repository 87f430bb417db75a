// The normal quantile by AS 111.
#include "numeric/quantile.h"

#include <cmath>
#include <initializer_list>

#include "numeric/exact_math.h"
#include "numeric/extended.h"

namespace kr {

namespace {

// Every intermediate not rounded on purpose is carried with a 64-bit significand, by
// the emulation of numeric/extended.h (computed once per setting: no fast path).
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
    const xreal xp = x_of(p);
    const double q = x_double(x_sub(xp, x_of(half)));
    const xreal xq = x_of(q);
    if (std::fabs(q) <= split) {
        const double r = x_double(x_mul(xq, xq));
        const xreal xr = x_of(r);
        // (((a3 r + a2) r + a1) r + a0) q and (((b4 r + b3) r + b2) r + b1) r + 1, extended.
        auto horner = [&](std::initializer_list<double> coefs) {
            const double* c = coefs.begin();
            xreal acc = x_of(c[0]);
            for (size_t k = 1; k < coefs.size(); ++k) acc = x_add(x_mul(acc, xr), x_of(c[k]));
            return acc;
        };
        const xreal num = x_mul(horner({a3, a2, a1, a0}), xq);
        const xreal den = horner({b4, b3, b2, b1, one});
        return x_double(x_div(num, den));
    }
    double r = q <= zero ? p : x_double(x_sub(x_of(one), xp));
    if (r <= zero) return zero;
    r = std::sqrt(-cr_log(r));   // both rounded to double; sqrt is correctly rounded everywhere
    const xreal xr = x_of(r);
    const xreal num = x_add(x_mul(x_add(x_mul(x_add(x_mul(x_of(c3), xr), x_of(c2)), xr), x_of(c1)), xr), x_of(c0));
    const xreal den = x_add(x_mul(x_add(x_mul(x_of(d2), xr), x_of(d1)), xr), x_of(one));
    const double result = x_double(x_div(num, den));
    return q < zero ? -result : result;
}

}  // namespace kr
