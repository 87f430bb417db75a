// Limits of |z| and exact binomial tails for the rows of kinroll-check.
#include "tools/check/check_limits.h"

#include <cmath>
#include <numbers>

#include "numeric/quantile.h"

namespace kr {

namespace {

// log P(X = k), X binomial (n, p), 0 < p < 1.
double log_binomial(double k, double n, double p) {
    return std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1) + k * std::log(p) +
           (n - k) * std::log1p(-p);
}

// log P(X <= k) (down) or log P(X >= k) (up): the terms from k outward, each from the one
// before, until they no longer move the sum.
double log_binomial_tail(double k, double n, double p, bool up) {
    const double first = log_binomial(k, n, p);
    double sum = 1, term = 1;
    for (double j = k; up ? j < n : j > 0; j += up ? 1 : -1) {
        term *= up ? (n - j) / (j + 1) * p / (1 - p) : j / (n - j + 1) * (1 - p) / p;
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return first + std::log(sum);
}

constexpr double largest_z = 37.5;  // P(Z > 37.5) is near the smallest double

}  // namespace

double normal_above(double z) { return 0.5 * std::erfc(z / std::sqrt(2.0)); }

double normal_quantile_above(double p) {
    if (!(p > 0)) return largest_z;
    if (!(p < 1)) return -largest_z;
    // AS 111 to start, then Newton's steps on erfc, whose slope is the normal density.
    double z = -ppnd(p);
    for (int i = 0; i < 4; ++i) {
        const double density = std::exp(-0.5 * z * z) / std::sqrt(2 * std::numbers::pi);
        if (!(density > 0)) break;
        z += (normal_above(z) - p) / density;
    }
    return z;
}

double table_z_limit(int tested) {
    if (tested < 1) return least_z_limit;
    const double z = normal_quantile_above(family_wise_rate / (2.0 * tested));
    return z > least_z_limit ? z : least_z_limit;
}

double limit_over_families(double limit, int families) {
    if (families < 2) return limit;
    const double v = families - 1.0, z = limit, z2 = z * z;
    return z + (z2 * z + z) / (4 * v) + (5 * z2 * z2 * z + 16 * z2 * z + 3 * z) / (96 * v * v) +
           (3 * z2 * z2 * z2 * z + 19 * z2 * z2 * z + 17 * z2 * z - 15 * z) / (384 * v * v * v);
}

double binomial_z(double k, double n, double low, double high) {
    if (!(n > 0) || k < 0 || k > n) return std::nan("");
    const double x = k / n;
    if (x >= low && x <= high) return 0;
    const bool up = x > high;
    const double p = up ? high : low;
    if (!(p > 0)) return largest_z;       // a success where none can be
    if (!(p < 1)) return -largest_z;      // a failure where none can be
    const double log_tail = log_binomial_tail(k, n, p, up);
    const double tail = std::exp(log_tail);
    double z;
    if (tail > 0) {
        z = tail >= 0.5 ? 0.0 : normal_quantile_above(tail);
    } else {
        // Beyond the doubles: log P(Z > z) ~ -z^2/2 - log(z sqrt(2 pi)), solved by iteration.
        z = std::sqrt(-2 * log_tail);
        for (int i = 0; i < 4; ++i) z = std::sqrt(-2 * (log_tail + std::log(z * std::sqrt(2 * std::numbers::pi))));
    }
    return up ? z : -z;
}

}  // namespace kr
