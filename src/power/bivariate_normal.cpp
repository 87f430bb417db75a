// The bivariate normal distribution function by Genz's quadratures.
#include "power/bivariate_normal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kr::power {

namespace {

// Gets the lower-tail probability from the upper tail at negated limits. The upper tail picks a
// quadrature rule by the size of r, integrates over the arcsine of the correlation up to 0.925,
// and beyond that corrects the closed form at r = 1 or -1. The rules are filled during dynamic
// initialization, which must be over before the first call.
constexpr double pi = std::numbers::pi;

// Gauss-Legendre rules of 6, 12 and 20 points on [-1, 1]: the n/2 negative nodes and their
// weights, found once by Newton's method on the Legendre polynomial.
struct legendre_rule {
    int half = 0;
    double x[10] = {}, w[10] = {};
};

// The roots are symmetric about 0, so half of them suffice; n must be even and at most 20 to fit
// the arrays.
legendre_rule make_rule(int n) {
    legendre_rule g;
    g.half = n / 2;
    for (int i = 0; i < g.half; ++i) {
        double z = std::cos(pi * (i + 0.75) / (n + 0.5));   // near the i-th largest root
        double dp = 0;
        for (int it = 0; it < 100; ++it) {
            double p0 = 1, p1 = z;
            for (int j = 2; j <= n; ++j) {
                // The three-term recurrence leaves the degree n value in p1 and degree n - 1 in
                // p0, which together give the derivative.
                const double p2 = ((2.0 * j - 1) * z * p1 - (j - 1.0) * p0) / j;
                p0 = p1;
                p1 = p2;
            }
            dp = n * (z * p1 - p0) / (z * z - 1);
            const double step = p1 / dp;
            z -= step;
            if (std::fabs(step) < 1e-16) break;
        }
        g.x[i] = -z;
        g.w[i] = 2 / ((1 - z * z) * dp * dp);
    }
    return g;
}

const legendre_rule rules[3] = {make_rule(6), make_rule(12), make_rule(20)};

// P(X > h, Y > k; r), the form Genz gives.
double upper(double h, double k, double r) {
    const legendre_rule& g = std::fabs(r) < 0.3 ? rules[0] : std::fabs(r) < 0.75 ? rules[1] : rules[2];
    double hk = h * k, bvn = 0;
    if (std::fabs(r) < 0.925) {
        const double hs = (h * h + k * k) / 2, asr = std::asin(r);
        for (int i = 0; i < g.half; ++i) {
            double sn = std::sin(asr * (1 + g.x[i]) / 2);
            bvn += g.w[i] * std::exp((sn * hk - hs) / (1 - sn * sn));
            sn = std::sin(asr * (1 - g.x[i]) / 2);
            bvn += g.w[i] * std::exp((sn * hk - hs) / (1 - sn * sn));
        }
        // With h = k = 0 and r = 0.5 every exponential is 1 and the weights add to 2, so this is
        // 1/12 + 1/4 = 1/3.
        return bvn * asr / (4 * pi) + normal_cdf(-h) * normal_cdf(-k);
    }
    // Negating k turns a negative correlation into the case near 1; the last returns undo it.
    if (r < 0) {
        k = -k;
        hk = -hk;
    }
    // At r = 1 or -1 the divisor as would be 0, so bvn stays 0 and the closed form alone answers.
    if (std::fabs(r) < 1) {
        const double as = (1 - r) * (1 + r);
        double a = std::sqrt(as);
        const double bs = (h - k) * (h - k), c = (4 - hk) / 8, d = (12 - hk) / 16;
        double asr = -(bs / as + hk) / 2;
        if (asr > -100) bvn = a * std::exp(asr) * (1 - c * (bs - as) * (1 - d * bs / 5) / 3 + c * d * as * as / 5);
        if (hk > -100) {
            const double b = std::sqrt(bs);
            const double sp = std::sqrt(2 * pi) * normal_cdf(-b / a);
            bvn -= std::exp(-hk / 2) * sp * b * (1 - c * bs * (1 - d * bs / 5) / 3);
        }
        a /= 2;
        for (int i = 0; i < g.half; ++i) {
            for (const double side : {-1.0, 1.0}) {
                const double xs = (a + a * side * g.x[i]) * (a + a * side * g.x[i]);
                const double rs = std::sqrt(1 - xs);
                asr = -(bs / xs + hk) / 2;
                if (asr > -100) {
                    const double sp = 1 + c * xs * (1 + d * xs);
                    // Only the integrand less its series is summed here, as the series was
                    // integrated in closed form above.
                    const double ep = std::exp(-hk * xs / (2 * (1 + rs) * (1 + rs))) / rs;
                    bvn += a * g.w[i] * std::exp(asr) * (ep - sp);
                }
            }
        }
        bvn = -bvn / (2 * pi);
    }
    if (r > 0) return bvn + normal_cdf(-std::max(h, k));
    if (h >= k) return -bvn;
    // Both differences equal the probability between h and k; the sign of h picks the tail that
    // avoids subtracting values near 1.
    const double l = h < 0 ? normal_cdf(k) - normal_cdf(h) : normal_cdf(-h) - normal_cdf(-k);
    return l - bvn;
}

}  // namespace

double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::numbers::sqrt2); }

double normal_pdf(double x) { return std::exp(-0.5 * x * x) / std::sqrt(2 * pi); }

double bivariate_normal_cdf(double h, double k, double r) {
    // Infinite limits are settled first, since upper would form NaN from them; minus infinity wins
    // over plus infinity.
    if (h == -INFINITY || k == -INFINITY) return 0;
    if (h == INFINITY) return normal_cdf(k);
    if (k == INFINITY) return normal_cdf(h);
    return std::clamp(upper(-h, -k, r), 0.0, 1.0);
}

// Needs r strictly between -1 and 1, because s is a divisor.
double bivariate_normal_pdf(double h, double k, double r) {
    if (!std::isfinite(h) || !std::isfinite(k)) return 0;
    const double s = 1 - r * r;
    return std::exp(-(h * h - 2 * r * h * k + k * k) / (2 * s)) / (2 * pi * std::sqrt(s));
}

}  // namespace kr::power
