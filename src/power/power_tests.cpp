// p-values, critical values, the binomial interval, and the study's true components.
#include "power/power_tests.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "power/bivariate_normal.h"
#include "numeric/quantile.h"

namespace kr::power {

int test_index(std::string_view name) {
    for (int i = 0; i < test_count; ++i)
        if (name == tests[i].name) return i;
    return -1;
}

double chi_square(const model_fit& full, const model_fit& reduced) { return std::max(0.0, reduced.m2ll - full.m2ll); }

double p_chisq1(double x) { return x > 0 ? std::erfc(std::sqrt(x / 2)) : 1.0; }

double p_mixture(double x) { return x > 0 ? 0.5 * p_chisq1(x) : 1.0; }

double normal_quantile(double p) {
    double z = ppnd(p);
    for (int i = 0; i < 3; ++i) z -= (normal_cdf(z) - p) / normal_pdf(z);
    return z;
}

double chisq1_critical(double alpha) {
    const double z = normal_quantile(1 - alpha / 2);
    return z * z;
}

double noncentral_chisq1_upper(double x, double ncp) {
    const double r = std::sqrt(x), s = std::sqrt(std::max(ncp, 0.0));
    return normal_cdf(s - r) + normal_cdf(-s - r);
}

namespace {

// P(X >= hits) for X binomial(n, p).
double upper_tail(int hits, int n, double p) {
    if (hits <= 0) return 1;
    if (p <= 0) return 0;
    if (p >= 1) return 1;
    double sum = 0;
    for (int x = hits; x <= n; ++x)
        sum += std::exp(std::lgamma(n + 1.0) - std::lgamma(x + 1.0) - std::lgamma(n - x + 1.0) + x * std::log(p) +
                        (n - x) * std::log1p(-p));
    return sum;
}

// The p at which f(p) crosses the target, f increasing, by bisection.
template <class F>
double solve(F f, double target) {
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        if (f(mid) < target) lo = mid;
        else hi = mid;
    }
    return (lo + hi) / 2;
}

}  // namespace

void binomial_interval(int hits, int n, double& lo, double& hi) {
    lo = hits == 0 ? 0 : solve([&](double p) { return upper_tail(hits, n, p); }, 0.025);
    hi = hits == n ? 1 : solve([&](double p) { return upper_tail(hits + 1, n, p); }, 0.975);
}

study_truth truth_of(const model_settings& m) {
    study_truth t;
    // The major gene: genotypes 1/1, 1/2, 2/2 with allele 1 of frequency p.
    const double p = m.qtl_freq[0], q = 1 - p;
    const double half = (m.mu22 - m.mu11) / 2, dom = m.mu12 - (m.mu11 + m.mu22) / 2;
    const double alpha = half + dom * (p - q);
    const double va_major = 2 * p * q * alpha * alpha, vd_major = (2 * p * q * dom) * (2 * p * q * dom);
    const bool major = va_major + vd_major > 0;
    t.a = m.va + va_major;
    t.c = m.vc;
    t.d = vd_major;
    t.e = m.ve;
    t.classes = m.nclass > 0 ? m.nclass : 0;
    t.known = !(major && m.xlinked != 0) && t.e > 0;
    if (t.classes > 0) {
        const double v = t.a + t.c + t.d + t.e;
        const double mean = m.mean + p * p * m.mu11 + 2 * p * q * m.mu12 + q * q * m.mu22;
        if (major || !(v > 0)) t.known = false;
        for (int k = 1; k < t.classes && v > 0; ++k) t.thresholds[k - 1] = (m.threshold[k] - mean) / std::sqrt(v);
        t.a /= v;
        t.c /= v;
        t.d /= v;
        t.e /= v;
    }
    return t;
}

twin_stats expected_stats(const study_truth& t, double n_mz, double n_dz) {
    twin_stats s;
    s.classes = t.classes;
    const double v = t.a + t.c + t.d + t.e;
    const double cov[group_count] = {t.a + t.c + t.d, t.a / 2 + t.c + t.d / 4};
    const double n[group_count] = {n_mz, n_dz};
    for (int g = 0; g < group_count; ++g) {
        pair_moments& pm = s.pairs[g];
        pm.n = int64_t(std::llround(n[g]));
        pm.c11 = pm.c22 = double(pm.n) * v;
        pm.c12 = double(pm.n) * cov[g];
        if (t.classes == 0) continue;
        double limit[max_classes + 1];
        limit[0] = -INFINITY;
        for (int k = 1; k < t.classes; ++k) limit[k] = t.thresholds[k - 1];
        limit[t.classes] = INFINITY;
        const double r = cov[g] / v;
        for (int i = 1; i <= t.classes; ++i)
            for (int j = 1; j <= t.classes; ++j) {
                const double prob = bivariate_normal_cdf(limit[i], limit[j], r) - bivariate_normal_cdf(limit[i - 1], limit[j], r) -
                                    bivariate_normal_cdf(limit[i], limit[j - 1], r) +
                                    bivariate_normal_cdf(limit[i - 1], limit[j - 1], r);
                s.tables[g].count[i][j] = double(pm.n) * prob;
            }
    }
    return s;
}

}  // namespace kr::power
