// The trait-locus derivations (qtomu, mutoq) and class thresholds from proportions.
#include <gtest/gtest.h>

#include <cmath>

#include "model/derivations.h"
#include "model/settings.h"
#include "numeric/quantile.h"
#include "test_support.h"

namespace {


long to_4_decimals(double v) { return std::lround(v * 10000); }

TEST(ModelDerivations, QtomuAdditiveEffect) {
    struct {
        double p, vq;
    } cases[] = {{0.5, 0.5}, {0.1, 0.18}, {0.2, 0.32}};
    for (const auto& c : cases) {
        kr::model_settings m;
        m.mean = 10;
        m.qtl_freq[0] = c.p;
        m.vq = c.vq;
        m.mu11 = 5;
        m.mu12 = 7;   // dominance of an earlier set pen is discarded
        kr::qtomu(m);
        EXPECT_DOUBLE_EQ(-1.0, m.mu11) << c.p;
        EXPECT_EQ(0.0, m.mu12) << c.p;
        EXPECT_EQ(-m.mu11, m.mu22) << c.p;
        EXPECT_EQ(10.0, m.mean) << c.p;
        EXPECT_EQ(-1.0, m.male_mu1) << c.p;
    }
    kr::model_settings m;
    kr::qtomu(m);
    EXPECT_EQ(-1.0, m.mu11);   // the defaults are exactly what qtomu derives
    EXPECT_EQ(1.0, m.mu22);
}

TEST(ModelDerivations, QtomuOutsideItsDomainStoresNonFinite) {
    kr::model_settings m;
    m.qtl_freq[0] = 1;
    kr::qtomu(m);
    EXPECT_TRUE(std::isinf(m.mu22));
    m.qtl_freq[0] = 0.5;
    m.vq = -1;
    kr::qtomu(m);
    EXPECT_TRUE(std::isnan(m.mu22));
}

TEST(ModelDerivations, Mutoq) {
    struct {
        double mu11, mu12, mu22;
        double mean, d11, d12, d22, vq;
    } cases[] = {
        {9, 10, 11, 10, -1, 0, 1, 0.5},
        {0, 0, 1, 0.25, -0.25, -0.25, 0.75, 0.125},   // allele 2 recessive
        {1, 1, 1, 1, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        kr::model_settings m;
        m.mean = 3;
        m.mu11 = c.mu11;
        m.mu12 = c.mu12;
        m.mu22 = c.mu22;
        kr::mutoq(m);
        EXPECT_EQ(c.mean, m.mean);
        EXPECT_EQ(c.d11, m.mu11);
        EXPECT_EQ(c.d12, m.mu12);
        EXPECT_EQ(c.d22, m.mu22);
        EXPECT_EQ(c.vq, m.vq);
    }
}

TEST(ModelDerivations, TwoClasses) {
    kr::model_settings m;
    m.mean = 4;
    const double v[] = {0.1};
    kr::prevalence_thresholds(m, v, 1);
    EXPECT_EQ(2, m.nclass);
    EXPECT_EQ(0.9, m.prop[1]);
    EXPECT_EQ(0.1, m.prop[2]);
    EXPECT_EQ(12816, to_4_decimals(m.threshold[1]));
    EXPECT_EQ(kr::ppnd(0.9), m.threshold[1]);
    EXPECT_EQ(0.0, m.mean);
    EXPECT_EQ(1.5, m.high_thresh);
    EXPECT_EQ(1.5, m.low_thresh);
}

TEST(ModelDerivations, ThreeClasses) {
    kr::model_settings m;
    const double v[] = {0.25, 0.5, 0.25};
    kr::prevalence_thresholds(m, v, 3);
    EXPECT_EQ(3, m.nclass);
    EXPECT_EQ(-6745, to_4_decimals(m.threshold[1]));
    EXPECT_EQ(6745, to_4_decimals(m.threshold[2]));
    EXPECT_EQ(kr::ppnd(0.75), m.threshold[2]);
}

// One value is the prevalence of class 2; two values are both proportions.
TEST(ModelDerivations, OneValueEqualsTwoValues) {
    kr::model_settings a, b;
    const double one[] = {0.3}, two[] = {0.7, 0.3};
    kr::prevalence_thresholds(a, one, 1);
    kr::prevalence_thresholds(b, two, 2);
    EXPECT_EQ(b.nclass, a.nclass);
    EXPECT_EQ(b.prop[1], a.prop[1]);
    EXPECT_EQ(b.prop[2], a.prop[2]);
    EXPECT_EQ(b.threshold[1], a.threshold[1]);
}

TEST(ModelDerivations, NoValueIsTheMissingCode) {
    kr::model_settings m;
    kr::prevalence_thresholds(m, nullptr, 0);
    EXPECT_EQ(2, m.nclass);
    EXPECT_EQ(-9999.0, m.prop[2]);
    EXPECT_EQ(10000.0, m.prop[1]);
    EXPECT_EQ(kr::ppnd(10000.0), m.threshold[1]);
}

TEST(ModelDerivations, TenClassesFillTheRoom) {
    kr::model_settings m;
    double v[10];
    for (double& x : v) x = 0.1;
    kr::prevalence_thresholds(m, v, 10);
    EXPECT_EQ(10, m.nclass);
    EXPECT_EQ(0, to_4_decimals(m.threshold[5]));   // the median
    EXPECT_EQ(kr::ppnd(0.1 + 0.1 + 0.1), m.threshold[3]);
}

}  // namespace
