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
#include "power/sexlim_models.h"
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

// Pairs of the five sex groups (group, first twin, second twin; an opposite-sex pair's male first).
twin_stats sexed_sample(std::vector<std::array<double, 3>>& pairs) {
    pairs = {{0, 10.3, 10.9}, {0, 8.2, 7.5},  {0, 11.7, 12.4}, {1, 11.0, 12.1}, {1, 12.6, 11.8}, {1, 9.9, 10.8},
             {2, 12.2, 11.0}, {2, 9.5, 11.2}, {2, 10.8, 8.1},  {3, 10.7, 11.9}, {3, 13.9, 12.2}, {3, 11.1, 10.4},
             {4, 12.1, 11.4}, {4, 10.5, 9.0}, {4, 11.8, 10.2}, {4, 9.6, 10.9}};
    twin_stats s;
    for (const auto& p : pairs) s.sex_pairs[int(p[0])].add(p[1], p[2]);
    return s;
}

// -2 log-likelihood pair by pair: the covariance of each group written out from the paths
// (af cf ef am cm em) and rg, and inverted directly.
double direct_sexed_m2ll(const std::vector<std::array<double, 3>>& pairs, const double q[7], const double mean[2]) {
    const double vf = q[0] * q[0] + q[1] * q[1] + q[2] * q[2], vm = q[3] * q[3] + q[4] * q[4] + q[5] * q[5];
    double f = 0;
    for (const auto& p : pairs) {
        const int g = int(p[0]);
        const double v1[5] = {vf, vm, vf, vm, vm}, v2[5] = {vf, vm, vf, vm, vf};
        const double cov[5] = {q[0] * q[0] + q[1] * q[1], q[3] * q[3] + q[4] * q[4], q[0] * q[0] / 2 + q[1] * q[1],
                               q[3] * q[3] / 2 + q[4] * q[4], q[6] * q[3] * q[0] / 2 + q[4] * q[1]};
        const double m1[5] = {mean[0], mean[1], mean[0], mean[1], mean[1]}, m2[5] = {mean[0], mean[1], mean[0], mean[1], mean[0]};
        const double det = v1[g] * v2[g] - cov[g] * cov[g], x = p[1] - m1[g], y = p[2] - m2[g];
        f += 2 * std::log(2 * pi) + std::log(det) + (v2[g] * x * x - 2 * cov[g] * x * y + v1[g] * y * y) / det;
    }
    return f;
}

TEST(SexLimitationModel, LikelihoodEqualsThePairsOneByOneAndItsGradientItsDifferences) {
    std::vector<std::array<double, 3>> pairs;
    const twin_stats s = sexed_sample(pairs);
    const double q[7] = {0.9, 0.5, 0.7, 0.6, 0.8, 0.9, 0.4};
    double grad[7], mean[2];
    const double f = sexlim_m2ll(s, q, grad, mean);
    EXPECT_NEAR(f, direct_sexed_m2ll(pairs, q, mean), 1e-10);
    // The means given are the best ones, each way.
    for (const double step : {1e-3, -1e-3}) {
        const double up_f[2] = {mean[0] + step, mean[1]}, up_m[2] = {mean[0], mean[1] + step};
        EXPECT_LT(f, direct_sexed_m2ll(pairs, q, up_f));
        EXPECT_LT(f, direct_sexed_m2ll(pairs, q, up_m));
    }
    for (int j = 0; j < 7; ++j) {
        double up[7], down[7];
        for (int i = 0; i < 7; ++i) up[i] = down[i] = q[i];
        up[j] += 1e-6;
        down[j] -= 1e-6;
        const double numeric = (sexlim_m2ll(s, up, nullptr, nullptr) - sexlim_m2ll(s, down, nullptr, nullptr)) / 2e-6;
        EXPECT_NEAR(grad[j], numeric, 1e-5 * std::max(1.0, std::fabs(numeric))) << j;
    }
}

TEST(SexLimitationModel, ExpectedMomentsGiveTheTruthAndOpenMxsNonCentralities) {
    // Women A 0.5, C 0.2, E 0.3, men mean 0.3, A 0.3, C 0.3, E 0.4 (examples/sexlim); 500 pairs
    // of each same-sex group and 1000 opposite-sex pairs. The non-centralities are OpenMx's, from
    // sexlim.R's models fitted to these covariances and means (as data of 1000 times as many pairs,
    // divided by 1000, so that its n - 1 counts as n).
    struct sex_case {
        double rg, af, cf, ef, am, cm, em, male_mean;
        double ncp_rg, ncp_sex;
    };
    const sex_case cases[] = {
        {0.5, 0.5, 0.2, 0.3, 0.3, 0.3, 0.4, 0.3, 3.80828, 20.32897},
        {1.0, 0.5, 0.2, 0.3, 0.3, 0.3, 0.4, 0.3, 0.0, 10.88983},
        {1.0, 0.5, 0.2, 0.3, 0.5, 0.2, 0.3, 0.0, 0.0, 0.0},   // no sex difference
    };
    const int64_t n[sex_group_count] = {500, 500, 500, 500, 1000};
    for (const sex_case& c : cases) {
        study_truth t;
        t.known = true;
        t.a = c.af;
        t.c = c.cf;
        t.e = c.ef;
        t.am = c.am;
        t.cm = c.cm;
        t.em = c.em;
        t.a_cross = c.rg * std::sqrt(c.af * c.am);
        t.c_cross = std::sqrt(c.cf * c.cm);
        t.mean_m = c.male_mean;
        sexlim_fit fits[sexlim_count];
        fit_sexlim_models(expected_sex_stats(t, n), fits);
        for (const sexlim_fit& f : fits) EXPECT_TRUE(f.converged) << c.rg;
        const sexlim_fit& full = fits[int(sexlim_kind::by_sex)];
        const double got[8] = {full.af, full.cf, full.ef, full.am, full.cm, full.em, full.rg, full.mean_m};
        const double want[8] = {c.af, c.cf, c.ef, c.am, c.cm, c.em, c.rg, c.male_mean};
        for (int j = 0; j < 8; ++j) EXPECT_NEAR(got[j], want[j], 1e-4) << c.rg << " " << j;
        EXPECT_NEAR(full.mean_f, 0, 1e-9);
        // Within the judges' 1e-5 x max(1, chi-square) (OpenMx's -2LL of 5 million is good to about 0.05).
        EXPECT_NEAR(fits[int(sexlim_kind::common)].m2ll - full.m2ll, c.ncp_rg, 1e-5 * std::max(1.0, c.ncp_rg)) << c.rg;
        EXPECT_NEAR(fits[int(sexlim_kind::same)].m2ll - full.m2ll, c.ncp_sex, 1e-5 * std::max(1.0, c.ncp_sex)) << c.rg;
        // The models nest: by sex, rg 1, scalar, no sex difference.
        for (int m = 1; m < sexlim_count; ++m) EXPECT_GE(fits[m].m2ll, fits[m - 1].m2ll - 1e-7) << m;
    }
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
    // pchisq(x, df, lower = FALSE), with ncp; qchisq(0.95, 4); the root of the 50:50 mixture of
    // chi-square(3) and chi-square(4) at 0.05 by uniroot.
    EXPECT_NEAR(p_chisq(5.3, 2), 0.07065121306042960, 1e-15);
    EXPECT_NEAR(p_chisq(5.3, 3), 0.15110239109845811, 1e-15);
    EXPECT_NEAR(p_chisq(9.1, 4), 0.05864798433038226, 1e-15);
    EXPECT_NEAR(p_chisq(2.0, 1), p_chisq1(2.0), 1e-16);
    EXPECT_EQ(p_chisq(0.7, 0), 0.0);
    EXPECT_NEAR(chisq_critical(0.05, 4), 9.48772903678115398, 1e-10);
    EXPECT_NEAR(mixture_critical(0.05, 4), 8.761052757004521, 1e-10);
    EXPECT_NEAR(noncentral_chisq_upper(6.2, 4, 7.5), 0.79878899985304930, 1e-12);
    EXPECT_NEAR(noncentral_chisq_upper(2.1, 3, 0.8), 0.65289928976785283, 1e-12);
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
    // The same for the sex-limitation models: a replicate whose model with rg = 1 did not
    // converge is counted, and left out of rg but not of sex.
    for (replicate_outcome* o : {&good, &bad}) {
        t.am = t.a;
        t.cm = t.c;
        t.em = t.e;
        t.a_cross = t.a;
        t.c_cross = t.c;
        const int64_t n[sex_group_count] = {150, 150, 75, 75, 150};
        o->stats = expected_sex_stats(t, n);
        fit_sexlim_models(o->stats, o->sex_fits);
    }
    bad.sex_fits[int(sexlim_kind::common)].converged = false;
    const nfam_summary sexed = summarise(outcomes, 600, {test_index("rg"), test_index("sex")}, 0.05);
    EXPECT_EQ(sexed.tests[0].used, 2);
    EXPECT_EQ(sexed.tests[0].not_converged, 1);
    EXPECT_EQ(sexed.tests[1].used, 3);
    EXPECT_EQ(sexed.sex_fits[int(sexlim_kind::common)].not_converged, 1);
    EXPECT_NE(format_summary(sexed, false, 0.05).find("  not converged      0               1               0               0\n"),
              std::string::npos);
    const std::string text = format_summary(s, false, 0.05);
    EXPECT_NE(text.find("  AE     0.519 (0.000)    -                -                0.476 (0.000)    1\n"), std::string::npos) << text;
}

}  // namespace
