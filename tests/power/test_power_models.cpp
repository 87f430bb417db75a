// The twin models of kinroll-power: the bivariate normal function, the likelihoods against
// direct computation, the fits against closed forms and against values power.R and R gave.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "power/bivariate_normal.h"
#include "power/power_report.h"
#include "power/power_tests.h"
#include "power/twin_models.h"

namespace {

using namespace kr::power;
constexpr double pi = std::numbers::pi;

// P(X < h, Y < k; r) a second way: Simpson's rule on the integral of phi(x) Phi((k - r x) / s).
double bvn_by_simpson(double h, double k, double r) {
    const double s = std::sqrt(1 - r * r), lo = -12;
    const int n = 200000;
    const double step = (h - lo) / n;
    double sum = 0;
    for (int i = 0; i <= n; ++i) {
        const double x = lo + i * step;
        const double f = normal_pdf(x) * normal_cdf((k - r * x) / s);
        sum += f * (i == 0 || i == n ? 1 : i % 2 ? 4 : 2);
    }
    return sum * step / 3;
}

TEST(BivariateNormal, OrthantsByTheirClosedFormAndCornersBySimpson) {
    // Sheppard: P(X < 0, Y < 0) = 1/4 + asin(r) / (2 pi), over all three of Genz's rules and both
    // of his branches.
    for (const double r : {-0.999, -0.95, -0.9, -0.6, -0.2, 0.0, 0.1, 0.5, 0.8, 0.93, 0.99, 0.9999})
        EXPECT_NEAR(bivariate_normal_cdf(0, 0, r), 0.25 + std::asin(r) / (2 * pi), 1e-15) << r;
    struct corner {
        double h, k, r;
    };
    for (const corner c : {corner{-1.2, 0.7, -0.95}, {0.5, 1.5, 0.96}, {2.0, -0.3, 0.4}, {-0.4, -0.4, 0.999},
                           {1.1, 0.2, -0.5}, {-2.5, 1.0, 0.7}, {0.3, -1.7, -0.99}, {1.5, 1.5, 0.0}})
        EXPECT_NEAR(bivariate_normal_cdf(c.h, c.k, c.r), bvn_by_simpson(c.h, c.k, c.r), 1e-12) << c.h << " " << c.k << " " << c.r;
    EXPECT_EQ(bivariate_normal_cdf(-INFINITY, 0.3, 0.5), 0.0);
    EXPECT_DOUBLE_EQ(bivariate_normal_cdf(INFINITY, 0.3, 0.5), normal_cdf(0.3));
}

// Seven pairs of MZ twins and five of DZ, far from the origin (mean about 50).
twin_stats small_sample(std::vector<std::array<double, 3>>& pairs) {
    pairs = {{0, 50.3, 50.9}, {0, 48.2, 47.5}, {0, 51.7, 52.4}, {0, 49.0, 50.1}, {0, 50.6, 49.8}, {0, 47.9, 48.8},
             {0, 52.2, 51.0}, {1, 49.5, 51.2}, {1, 50.8, 48.1}, {1, 48.7, 49.9}, {1, 51.9, 50.2}, {1, 50.1, 51.4}};
    twin_stats s;
    for (const auto& p : pairs) s.pairs[int(p[0])].add(p[1], p[2]);
    return s;
}

// -2 log-likelihood of the pairs pair by pair, with the 2 x 2 covariance inverted directly.
double direct_m2ll(const std::vector<std::array<double, 3>>& pairs, const double c[4], double mu) {
    double f = 0;
    for (const auto& p : pairs) {
        const double v = c[0] + c[1] + c[2] + c[3];
        const double cov = p[0] == 0 ? c[0] + c[1] + c[2] : c[0] / 2 + c[1] + c[2] / 4;
        const double det = v * v - cov * cov, x = p[1] - mu, y = p[2] - mu;
        f += 2 * std::log(2 * pi) + std::log(det) + (v * x * x - 2 * cov * x * y + v * y * y) / det;
    }
    return f;
}

TEST(NormalModel, LikelihoodEqualsThePairsOneByOneAndItsGradientItsDifferences) {
    std::vector<std::array<double, 3>> pairs;
    const twin_stats s = small_sample(pairs);
    const double comps[4] = {0.9, 0.4, 0.2, 0.6};
    double grad[4], mu = 0;
    const double f = normal_m2ll(s, comps, grad, &mu);
    EXPECT_NEAR(f, direct_m2ll(pairs, comps, mu), 1e-10);
    // The mean given is the best one.
    EXPECT_LT(f, direct_m2ll(pairs, comps, mu + 1e-3));
    EXPECT_LT(f, direct_m2ll(pairs, comps, mu - 1e-3));
    for (int j = 0; j < 4; ++j) {
        double up[4] = {comps[0], comps[1], comps[2], comps[3]}, down[4] = {comps[0], comps[1], comps[2], comps[3]};
        up[j] += 1e-6;
        down[j] -= 1e-6;
        const double numeric = (normal_m2ll(s, up, nullptr, nullptr) - normal_m2ll(s, down, nullptr, nullptr)) / 2e-6;
        EXPECT_NEAR(grad[j], numeric, 1e-5 * std::max(1.0, std::fabs(numeric))) << j;
    }
}

TEST(NormalModel, TheEModelIsItsClosedForm) {
    // E alone: every value independent with one mean and variance, so the estimates are the mean
    // and the variance (divided by 2N) of all 24 values, and -2LL = 2N (log 2 pi + log V + 1).
    std::vector<std::array<double, 3>> pairs;
    const twin_stats s = small_sample(pairs);
    double sum = 0, ss = 0;
    for (const auto& p : pairs) sum += p[1] + p[2];
    const double mean = sum / 24;
    for (const auto& p : pairs) ss += (p[1] - mean) * (p[1] - mean) + (p[2] - mean) * (p[2] - mean);
    const double v = ss / 24;
    const model_fit e = fit_normal(s, model_kind::e);
    EXPECT_TRUE(e.converged);
    EXPECT_NEAR(e.mean, mean, 1e-9);
    EXPECT_NEAR(e.e, v, 1e-7 * v);
    EXPECT_NEAR(e.m2ll, 24 * (std::log(2 * pi) + std::log(v) + 1), 1e-8);
}

TEST(NormalModel, ExpectedMomentsGiveTheTruthAndPowerRsNonCentrality) {
    // examples/power: A 0.3, C 0.2, E 0.5, 300 MZ and 300 DZ pairs; power.R found the
    // non-centrality 3.41 of dropping C (AE at a 0.519, e 0.476), the power 0.455 by chi2(1) and
    // 0.580 by the mixture.
    study_truth t;
    t.known = true;
    t.a = 0.3;
    t.c = 0.2;
    t.e = 0.5;
    const twin_stats s = expected_stats(t, 300, 300);
    const model_fit ace = fit_normal(s, model_kind::ace), ae = fit_normal(s, model_kind::ae);
    ASSERT_TRUE(ace.converged && ae.converged);
    EXPECT_NEAR(ace.a, 0.3, 1e-6);
    EXPECT_NEAR(ace.c, 0.2, 1e-6);
    EXPECT_NEAR(ace.e, 0.5, 1e-6);
    EXPECT_NEAR(ae.a, 0.519, 5e-4);
    EXPECT_NEAR(ae.e, 0.476, 5e-4);
    const double ncp = chi_square(ace, ae);
    EXPECT_NEAR(ncp, 3.41, 0.005);
    EXPECT_NEAR(noncentral_chisq1_upper(chisq1_critical(0.05), ncp), 0.455, 5e-4);
    EXPECT_NEAR(noncentral_chisq1_upper(chisq1_critical(0.10), ncp), 0.580, 5e-4);
    // With C on its boundary, ADE and AE agree and CE has no A.
    const model_fit ade = fit_normal(s, model_kind::ade);
    EXPECT_TRUE(ade.converged);
    EXPECT_NEAR(ade.m2ll, ae.m2ll, 1e-6);
}

TEST(ThresholdModel, GradientIsItsDifferencesAndExpectedTablesGiveTheTruth) {
    // Three classes of a liability with A 0.4, C 0.2, E 0.4, thresholds -0.5 and 0.8.
    study_truth t;
    t.known = true;
    t.a = 0.4;
    t.c = 0.2;
    t.e = 0.4;
    t.classes = 3;
    t.thresholds[0] = -0.5;
    t.thresholds[1] = 0.8;
    const twin_stats s = expected_stats(t, 500, 500);
    const double comps[4] = {0.35, 0.25, 0, 0.4}, th[2] = {-0.45, 0.75};
    double gc[4], gt[2];
    threshold_m2ll(s, comps, th, gc, gt);
    for (int j = 0; j < 2; ++j) {
        double up[4] = {comps[0], comps[1], 0, 0}, down[4] = {comps[0], comps[1], 0, 0};
        up[j] += 1e-6;
        down[j] -= 1e-6;
        const double numeric = (threshold_m2ll(s, up, th, nullptr, gt) - threshold_m2ll(s, down, th, nullptr, gt)) / 2e-6;
        threshold_m2ll(s, comps, th, gc, gt);
        EXPECT_NEAR(gc[j], numeric, 1e-5 * std::max(1.0, std::fabs(numeric))) << j;
    }
    for (int j = 0; j < 2; ++j) {
        double up[2] = {th[0], th[1]}, down[2] = {th[0], th[1]}, g[4], g2[2];
        up[j] += 1e-6;
        down[j] -= 1e-6;
        const double numeric = (threshold_m2ll(s, comps, up, g, g2) - threshold_m2ll(s, comps, down, g, g2)) / 2e-6;
        EXPECT_NEAR(gt[j], numeric, 1e-5 * std::max(1.0, std::fabs(numeric))) << j;
    }
    const model_fit ace = fit_threshold(s, model_kind::ace);
    ASSERT_TRUE(ace.converged);
    EXPECT_NEAR(ace.a, 0.4, 1e-5);
    EXPECT_NEAR(ace.c, 0.2, 1e-5);
    EXPECT_NEAR(ace.e, 0.4, 1e-5);
    EXPECT_NEAR(ace.thresholds[0], -0.5, 1e-5);
    EXPECT_NEAR(ace.thresholds[1], 0.8, 1e-5);
}

TEST(Tests, CriticalValuesAndIntervalsAsRGivesThem) {
    // qchisq(0.95, 1), qchisq(0.90, 1); binom.test(89, 200) and binom.test(124, 200).
    EXPECT_NEAR(chisq1_critical(0.05), 3.841458820694124, 1e-12);
    EXPECT_NEAR(chisq1_critical(0.10), 2.705543454095404, 1e-12);
    EXPECT_NEAR(p_chisq1(3.841458820694124), 0.05, 1e-14);
    EXPECT_EQ(p_mixture(0), 1.0);
    double lo, hi;
    binomial_interval(89, 200, lo, hi);
    EXPECT_NEAR(lo, 0.3749010947, 1e-9);
    EXPECT_NEAR(hi, 0.5167536888, 1e-9);
    binomial_interval(124, 200, lo, hi);
    EXPECT_NEAR(lo, 0.5488512421, 1e-9);
    EXPECT_NEAR(hi, 0.6875345648, 1e-9);
    binomial_interval(0, 50, lo, hi);
    EXPECT_EQ(lo, 0.0);
    EXPECT_NEAR(hi, 1 - std::pow(0.025, 1.0 / 50), 1e-9);   // (1 - hi)^50 = 0.025
}

}  // namespace

namespace {

TEST(Convergence, AFitThatCannotConvergeIsCountedAndLeftOutOfItsTests) {
    // Every twin in class 1: the threshold runs off to infinity, so no fit converges.
    twin_stats flat;
    flat.classes = 2;
    for (int g = 0; g < group_count; ++g) {
        flat.pairs[g].n = 50;
        flat.tables[g].count[1][1] = 50;
    }
    EXPECT_FALSE(fit_threshold(flat, model_kind::ace).converged);
    // Two replicates of examples/power's expected moments and one whose AE fit did not converge.
    study_truth t;
    t.known = true;
    t.a = 0.3;
    t.c = 0.2;
    t.e = 0.5;
    replicate_outcome good;
    good.status = 0;
    good.stats = expected_stats(t, 300, 300);
    good.facts.runs = 1;
    for (int m = 0; m < model_count; ++m) good.fits[m] = fit_normal(good.stats, model_kind(m));
    replicate_outcome bad = good;
    bad.fits[int(model_kind::ae)].converged = false;
    const std::vector<const replicate_outcome*> outcomes = {&good, &bad, &good};
    const nfam_summary s = summarise(outcomes, 600, {test_index("C"), test_index("A")}, 0.05);
    ASSERT_EQ(s.tests.size(), 2u);
    EXPECT_EQ(s.tests[0].used, 2);            // C needs AE
    EXPECT_EQ(s.tests[0].not_converged, 1);
    EXPECT_EQ(s.tests[1].used, 3);            // A does not
    EXPECT_EQ(s.tests[1].not_converged, 0);
    EXPECT_EQ(s.models[int(model_kind::ae)].not_converged, 1);
    EXPECT_EQ(s.models[int(model_kind::ae)].converged, 2);
    const std::string text = format_summary(s, false, 0.05);
    EXPECT_NE(text.find("  AE     0.519 (0.000)    -                -                0.476 (0.000)    1\n"), std::string::npos) << text;
}

}  // namespace
