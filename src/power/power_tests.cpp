// p-values, critical values, the binomial interval, and the study's true components.
#include "power/power_tests.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "power/bivariate_normal.h"
#include "numeric/quantile.h"

namespace kr::power {

// The match is exact, case included. The index returned is the form in which tests are passed
// around, in the chosen lists and in test_summary::test.
int test_index(std::string_view name) {
    for (int i = 0; i < test_count; ++i)
        if (name == tests[i].name) return i;
    return -1;
}

double chi_square(const model_fit& full, const model_fit& reduced) { return std::max(0.0, reduced.m2ll - full.m2ll); }

// A chi-square(1) is the square of a standard normal, so its upper tail is the two-sided normal
// tail, erfc(sqrt(x / 2)); x = 3.84 gives 0.05.
double p_chisq1(double x) { return x > 0 ? std::erfc(std::sqrt(x / 2)) : 1.0; }

double p_mixture(double x) { return x > 0 ? 0.5 * p_chisq1(x) : 1.0; }

double p_chisq(double x, int df) {
    // Written as a negation so that a NaN also ends here, with a p-value of 1, and does not count
    // as a rejection.
    if (!(x > 0)) return 1.0;
    // Chi-square(0) lies wholly at 0, so nothing of it is beyond a positive x. The mixture with df
    // = 1 needs this case.
    if (df <= 0) return 0.0;
    // The upper regularised gamma function Q(df / 2, x / 2) by its finite sums.
    const double h = x / 2;
    double sum = 0;
    if (df % 2 == 0) {
        // For even df the tail is the chance of fewer than df / 2 events of a Poisson with mean h:
        // df = 4 and x = 9.49 give exp(-4.745) * (1 + 4.745) = 0.05. The terms are formed as
        // logarithms so that large powers and factorials do not overflow.
        for (int j = 0; j < df / 2; ++j) sum += std::exp(j * std::log(h) - h - std::lgamma(j + 1.0));
        return std::min(sum, 1.0);
    }
    // For odd df the sum starts from the tail of chi-square(1), and each term adds 2 df; df / 2 is
    // an integer division, so df = 3 takes one term.
    sum = std::erfc(std::sqrt(h));
    for (int j = 1; j <= df / 2; ++j) sum += std::exp((j - 0.5) * std::log(h) - h - std::lgamma(j + 0.5));
    return std::min(sum, 1.0);
}

double p_mixture(double x, int df) { return x > 0 ? 0.5 * p_chisq(x, df - 1) + 0.5 * p_chisq(x, df) : 1.0; }

namespace {

// The x at which a decreasing tail function falls to alpha, by bisection.
template <class F>
double critical_of(F tail, double alpha) {
    // The upper end is doubled until its tail is no longer above alpha, and then the bracket is
    // halved. For chi-square(4) at 0.05 hi stops at 16 and the bisection closes on 9.49.
    double lo = 0, hi = 1;
    while (tail(hi) > alpha && hi < 1e6) hi *= 2;
    // The width is judged relative to hi; the limit of 200 steps ends the loop even if rounding
    // keeps the bracket from getting that narrow.
    for (int i = 0; i < 200 && hi - lo > 1e-14 * hi; ++i) {
        const double mid = (lo + hi) / 2;
        if (tail(mid) > alpha) lo = mid;
        else hi = mid;
    }
    return (lo + hi) / 2;
}

}  // namespace

double chisq_critical(double alpha, int df) {
    if (df == 1) return chisq1_critical(alpha);
    return critical_of([df](double x) { return p_chisq(x, df); }, alpha);
}

double mixture_critical(double alpha, int df) {
    // With 1 df the mixture's p-value is half that of chi-square(1), so its level alpha is the
    // other's level 2 * alpha: 0.05 gives 2.71 instead of 3.84. This holds for alpha up to 0.5.
    if (df == 1) return chisq1_critical(2 * alpha);
    return critical_of([df](double x) { return p_mixture(x, df); }, alpha);
}

double noncentral_chisq_upper(double x, int df, double ncp) {
    if (df == 1) return noncentral_chisq1_upper(x, ncp);
    // The Poisson mixture of central chi-squares of df + 2j degrees of freedom.
    const double h = std::max(ncp, 0.0) / 2;
    // The Poisson weights have mean h and standard deviation sqrt(h), so the sum runs 12
    // deviations and 40 terms past the mean; h = 8 ends at j = 81. What is left out is negligible.
    const int last = int(h + 12 * std::sqrt(h) + 40);
    double sum = 0;
    for (int j = 0; j <= last; ++j) {
        // At h = 0 all the weight is on j = 0; the general formula would multiply 0 by log(0) and
        // give NaN.
        const double w = h > 0 ? std::exp(j * std::log(h) - h - std::lgamma(j + 1.0)) : (j == 0 ? 1.0 : 0.0);
        sum += w * p_chisq(x, df + 2 * j);
    }
    return std::min(sum, 1.0);
}

double normal_quantile(double p) {
    double z = ppnd(p);
    // Each Newton step divides the error in probability by the density at z. p must lie strictly
    // between 0 and 1, where the quantile is finite.
    for (int i = 0; i < 3; ++i) z -= (normal_cdf(z) - p) / normal_pdf(z);
    return z;
}

double chisq1_critical(double alpha) {
    const double z = normal_quantile(1 - alpha / 2);
    return z * z;
}

double noncentral_chisq1_upper(double x, double ncp) {
    // The variable is the square of a normal with mean s, so it passes x when that normal is above
    // r or below -r; the two terms are those two tails. At ncp 0 they are equal and give the
    // central p-value. x must not be negative.
    const double r = std::sqrt(x), s = std::sqrt(std::max(ncp, 0.0));
    return normal_cdf(s - r) + normal_cdf(-s - r);
}

namespace {

// P(X >= hits) for X binomial(n, p).
double upper_tail(int hits, int n, double p) {
    // The three special cases also keep log(0) out of the sum below.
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
    // Sixty halvings bring the bracket to 2^-60, far finer than the three decimals printed.
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        if (f(mid) < target) lo = mid;
        else hi = mid;
    }
    return (lo + hi) / 2;
}

}  // namespace

void binomial_interval(int hits, int n, double& lo, double& hi) {
    // lo is the p at which hits or more has probability 0.025, hi the p at which hits or fewer has
    // 0.025, that is, hits + 1 or more has 0.975. No hits and all hits have no such p on one side,
    // so that end is 0 or 1: 0 hits in 10 give 0 to 0.31.
    lo = hits == 0 ? 0 : solve([&](double p) { return upper_tail(hits, n, p); }, 0.025);
    hi = hits == n ? 1 : solve([&](double p) { return upper_tail(hits + 1, n, p); }, 0.975);
}

study_truth truth_of(const model_settings& m) {
    study_truth t;
    // The major gene: genotypes 1/1, 1/2, 2/2 with allele 1 of frequency p.
    const double p = m.qtl_freq[0], q = 1 - p;
    const double half = (m.mu22 - m.mu11) / 2, dom = m.mu12 - (m.mu11 + m.mu22) / 2;
    // The average effect of replacing allele 1 by allele 2. With p = 0.5 and means 0, 2, 2: half =
    // 1, dom = 1, alpha = 1, so the additive variance is 0.5 and the dominance variance 0.25,
    // together the 0.75 of the three genotypes.
    const double alpha = half + dom * (p - q);
    const double va_major = 2 * p * q * alpha * alpha, vd_major = (2 * p * q * dom) * (2 * p * q * dom);
    const bool major = va_major + vd_major > 0;
    t.a = m.va + va_major;
    t.c = m.vc;
    t.d = vd_major;
    t.e = m.ve;
    t.classes = m.nclass > 0 ? m.nclass : 0;
    t.known = !(major && m.xlinked != 0) && t.e > 0;
    const bool own = m.males != 0;
    const double va_m = own ? m.male_va : m.va;
    t.am = va_m + va_major;
    t.cm = own ? m.male_vc : m.vc;
    t.dm = vd_major;
    t.em = own ? m.male_ve : m.ve;
    // rg applies to the polygenic part alone; the major gene is the same in both sexes and adds
    // its whole variance.
    t.a_cross = m.rg * std::sqrt(m.va * va_m) + va_major;
    t.c_cross = m.rc * std::sqrt(m.vc * t.cm);
    t.d_cross = vd_major;
    t.mean_f = m.mean + p * p * m.mu11 + 2 * p * q * m.mu12 + q * q * m.mu22;
    t.mean_m = t.mean_f + (own ? m.male_mean : 0);
    t.known = t.known && t.em > 0;
    if (t.classes > 0) {
        const double v = t.a + t.c + t.d + t.e;
        const double mean = m.mean + p * p * m.mu11 + 2 * p * q * m.mu12 + q * q * m.mu22;
        if (major || !(v > 0)) t.known = false;
        // The settings' thresholds are read from index 1 and stored from index 0, moved by the
        // mean and divided by the liability's standard deviation.
        for (int k = 1; k < t.classes && v > 0; ++k) t.thresholds[k - 1] = (m.threshold[k] - mean) / std::sqrt(v);
        // The females' components become proportions of the variance, matching the standardised
        // thresholds; the males' and the cross-sex values are left on the original scale.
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
    // MZ pairs share all of A and D, DZ pairs half of A and a quarter of D, and both share C. With
    // a = 0.4, c = 0.2 and d = 0 the covariances are 0.6 and 0.4.
    const double cov[group_count] = {t.a + t.c + t.d, t.a / 2 + t.c + t.d / 4};
    const double n[group_count] = {n_mz, n_dz};
    for (int g = 0; g < group_count; ++g) {
        pair_moments& pm = s.pairs[g];
        pm.n = int64_t(std::llround(n[g]));
        // The c fields are sums over the pairs, not averages, hence the factor n: 100 pairs with
        // covariance 0.6 store 60.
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
                // The probability of a rectangle from four values of the distribution function;
                // the infinite outer limits make the cells cover the whole plane, so the counts
                // add up to n. They are fractional and are not rounded.
                const double prob = bivariate_normal_cdf(limit[i], limit[j], r) - bivariate_normal_cdf(limit[i - 1], limit[j], r) -
                                    bivariate_normal_cdf(limit[i], limit[j - 1], r) +
                                    bivariate_normal_cdf(limit[i - 1], limit[j - 1], r);
                s.tables[g].count[i][j] = double(pm.n) * prob;
            }
    }
    return s;
}

twin_stats expected_sex_stats(const study_truth& t, const int64_t n[sex_group_count]) {
    twin_stats s;
    const double vf = t.a + t.c + t.d + t.e, vm = t.am + t.cm + t.dm + t.em;
    // Per group: the first twin's and the second's variance and mean, and their covariance.
    const double mz_f = t.a + t.c + t.d, mz_m = t.am + t.cm + t.dm;
    const double dz_f = t.a / 2 + t.c + t.d / 4, dz_m = t.am / 2 + t.cm + t.dm / 4;
    const double os = t.a_cross / 2 + t.c_cross + t.d_cross / 4;
    // In the last group, DZOS, the first twin is the male and the second the female, which is why
    // the two variance lists, and the two lists of means, differ in their last entry only.
    const double v1[sex_group_count] = {vf, vm, vf, vm, vm}, v2[sex_group_count] = {vf, vm, vf, vm, vf};
    const double m1[sex_group_count] = {t.mean_f, t.mean_m, t.mean_f, t.mean_m, t.mean_m};
    const double m2[sex_group_count] = {t.mean_f, t.mean_m, t.mean_f, t.mean_m, t.mean_f};
    const double cov[sex_group_count] = {mz_f, mz_m, dz_f, dz_m, os};
    for (int g = 0; g < sex_group_count; ++g) {
        pair_moments& pm = s.sex_pairs[g];
        pm.n = n[g];
        pm.mean1 = m1[g];
        pm.mean2 = m2[g];
        pm.c11 = double(n[g]) * v1[g];
        pm.c22 = double(n[g]) * v2[g];
        pm.c12 = double(n[g]) * cov[g];
    }
    return s;
}

}  // namespace kr::power
