// Large samples of generated families against the model: twin and sib correlations,
// class proportions, and recombination along the map.
#include <gtest/gtest.h>

#include <cmath>

#include "model/derivations.h"
#include "model/genetic_map.h"
#include "model/settings.h"
#include "simulate/family_block.h"
#include "simulate/family_layout.h"
#include "simulate/trait_values.h"
#include "simulate/transmission.h"
#include "numeric/extended.h"
#include "numeric/normal.h"
#include "numeric/quantile.h"
#include "numeric/random.h"
#include "test_support.h"

namespace {

using kr::family_block;
using kr::model_settings;

struct pair_stats {
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    void add(double x, double y) {
        n += 1; sx += x; sy += y; sxx += x * x; syy += y * y; sxy += x * y;
    }
    double correlation() const {
        const double cx = sxx - sx * sx / n, cy = syy - sy * sy / n, cxy = sxy - sx * sy / n;
        return cxy / std::sqrt(cx * cy);
    }
};

struct model_fixture : kr_test::one_family_fixture {
    kr::proband_counts next_family() {
        kr::make_layout(f, m, n, kr_test::rng);
        kr::transmit(f, m, kr_test::rng);
        return kr::trait_values(f, m, kr::poly_scale_of(m), kr_test::rng);
    }
};

// MZ pairs share every genetic part and c; sibs share half the additive variance and c.
TEST_F(model_fixture, TwinAndSibCorrelationsFollowTheVarianceComponents) {
    m.va = 0.3;
    m.vq = 0.2;
    m.vc = 0.1;
    m.ve = 0.4;
    m.mean = 5;
    kr::qtomu(m);
    const double total = m.va + m.vq + m.vc + m.ve;
    const int half = 100000;
    m.mzfam = half;
    pair_stats mz, sibs;
    double sum = 0, sum2 = 0, count = 0;
    for (int fam = 0; fam < 2 * half; ++fam) {
        next_family();
        ASSERT_EQ(f.mz, fam < half);
        (f.mz ? mz : sibs).add(f.trait[3], f.trait[4]);
        for (int p = 1; p <= 4; ++p) { sum += f.trait[p]; sum2 += f.trait[p] * f.trait[p]; count += 1; }
    }
    const double mean = sum / count;
    EXPECT_NEAR(mean, 5.0, 0.01);
    EXPECT_NEAR(sum2 / count - mean * mean, total, 0.02);
    EXPECT_NEAR(mz.correlation(), (m.va + m.vq + m.vc) / total, 0.015);
    EXPECT_NEAR(sibs.correlation(), (m.va / 2 + m.vq / 2 + m.vc) / total, 0.015);
}

// Sex in the model, at 100000 families (half with an MZ pair, two children each). The model:
// females va 0.4, vc 0.2, ve 0.2; males (set males 0.5 0.9 0.45 0.7) va 0.9, vc 0.45, ve 0.7,
// mean +0.5; vq 0.2 for both (an additive locus, so relatives of the first degree share vq/2);
// rg 0.5, rc 0.6. Totals: females 0.4 + 0.2 + 0.2 + 0.2 = 1, males 0.9 + 0.2 + 0.45 + 0.7 = 2.25
// (SD 1.5). Every member of a family, parents too, shares its family value.
//   MZFF: (0.4 + 0.2 + 0.2) / 1 = 0.8;  MZMM: (0.9 + 0.2 + 0.45) / 2.25 = 1.55 / 2.25.
//   Sisters, DZFF, mother-daughter: 0.4/2 + 0.2/2 + 0.2 = 0.5.
//   Brothers, DZMM, father-son: (0.9/2 + 0.2/2 + 0.45) / 2.25 = 1 / 2.25.
//   Brother-sister, DZOS, father-daughter, mother-son: the polygenic covariance
//   rg sqrt(0.4 x 0.9) / 2 = 0.5 x 0.6 / 2 = 0.15, the locus's 0.1, the family values'
//   rc sqrt(0.2 x 0.45) = 0.6 x 0.3 = 0.18: 0.43 / (1 x 1.5).
//   Father-mother: the family values alone, 0.18 / 1.5 = 0.12.
// Each pair is one of its family (the first two children, the father with the first child, the
// mother with the second); the bound is 4 standard errors of r, (1 - r^2) / sqrt(n).
TEST_F(model_fixture, SexGroupsFollowTheMaleAndFemaleComponents) {
    m.va = 0.4, m.vc = 0.2, m.ve = 0.2, m.vq = 0.2, m.mean = 3;
    kr::qtomu(m);
    m.males = 1, m.male_mean = 0.5, m.male_va = 0.9, m.male_vc = 0.45, m.male_ve = 0.7;
    m.rg = 0.5, m.rc = 0.6;
    const int families = 100000;
    m.mzfam = families / 2;
    enum { mzff, mzmm, dzff, dzmm, dzos, father_son, father_daughter, mother_son, mother_daughter, spouses, groups };
    const struct {
        const char* name;
        double r;
    } expected[groups] = {
        {"MZFF", 0.8},          {"MZMM", 1.55 / 2.25},           {"DZFF", 0.5},
        {"DZMM", 1 / 2.25},     {"DZOS", 0.43 / 1.5},            {"father-son", 1 / 2.25},
        {"father-daughter", 0.43 / 1.5}, {"mother-son", 0.43 / 1.5}, {"mother-daughter", 0.5},
        {"father-mother", 0.12},
    };
    pair_stats pairs[groups];
    double fathers = 0, fathers2 = 0, mothers = 0, mothers2 = 0;
    for (int fam = 0; fam < families; ++fam) {
        next_family();
        const int a = f.founders + 1, b = f.founders + 2;
        const bool male_a = f.sex[a] == 1, male_b = f.sex[b] == 1;
        if (f.mz) {
            ASSERT_EQ(f.sex[a], f.sex[b]);
            pairs[male_a ? mzmm : mzff].add(f.trait[a], f.trait[b]);
        } else if (male_a == male_b) {
            pairs[male_a ? dzmm : dzff].add(f.trait[a], f.trait[b]);
        } else {
            pairs[dzos].add(male_a ? f.trait[a] : f.trait[b], male_a ? f.trait[b] : f.trait[a]);
        }
        pairs[male_a ? father_son : father_daughter].add(f.trait[1], f.trait[a]);
        pairs[male_b ? mother_son : mother_daughter].add(f.trait[2], f.trait[b]);
        pairs[spouses].add(f.trait[1], f.trait[2]);
        fathers += f.trait[1], fathers2 += f.trait[1] * f.trait[1];
        mothers += f.trait[2], mothers2 += f.trait[2] * f.trait[2];
    }
    for (int g = 0; g < groups; ++g) {
        const double r = expected[g].r, se = (1 - r * r) / std::sqrt(pairs[g].n);
        EXPECT_NEAR(pairs[g].correlation(), r, 4 * se) << expected[g].name << " of " << pairs[g].n << " pairs";
        EXPECT_GT(pairs[g].n, 12000) << expected[g].name;
    }
    // Means 3.5 and 3; variances 2.25 and 1, their standard errors sigma^2 sqrt(2 / n).
    const double fm = fathers / families, mm = mothers / families;
    EXPECT_NEAR(fm, 3.5, 4 * 1.5 / std::sqrt(families));
    EXPECT_NEAR(mm, 3.0, 4 * 1.0 / std::sqrt(families));
    EXPECT_NEAR(fathers2 / families - fm * fm, 2.25, 4 * 2.25 * std::sqrt(2.0 / families));
    EXPECT_NEAR(mothers2 / families - mm * mm, 1.0, 4 * 1.0 * std::sqrt(2.0 / families));
}

// Classes and an X-linked trait locus with sex in the model: the thresholds of set prevalence 0.2
// (t = the 0.8 quantile, 0.8416212) applied to each person's own value. vq 0.2 with p 0.5 gives
// a = sqrt(0.4) = 0.6324555; the other components are females va 0.3, vc 0.2, ve 0.3 and males
// (set males 0.5 0.3 0.1 0.2) va 0.3, vc 0.1, ve 0.2 and mean +0.5. A female's locus value is
// -a, 0 or a (1/4, 1/2, 1/4) beside a normal part of variance 0.8:
//   1/4 (1 - Phi((t + a) / sqrt 0.8)) + 1/2 (1 - Phi(t / sqrt 0.8)) + 1/4 (1 - Phi((t - a) / sqrt 0.8))
//   = 0.2009858;
// a hemizygous male's is -a or a (1/2 each) beside a normal part of variance 0.6 and mean 0.5:
//   1/2 (1 - Phi((t - 0.5 - a) / sqrt 0.6)) + 1/2 (1 - Phi((t - 0.5 + a) / sqrt 0.6)) = 0.3753121.
// 100000 fathers and as many mothers; the bound is 4 binomial standard errors.
TEST_F(model_fixture, SexedClassesOfAnXLinkedTrait) {
    m.xlinked = 1;
    m.va = 0.3, m.vc = 0.2, m.ve = 0.3, m.vq = 0.2;
    kr::qtomu(m);
    const double proportions[1] = {0.2};
    kr::prevalence_thresholds(m, proportions, 1);
    m.males = 1, m.male_mean = 0.5, m.male_va = 0.3, m.male_vc = 0.1, m.male_ve = 0.2;
    m.rg = 0.8;
    m.mzfam = 0;
    const int families = 100000;
    double male_cases = 0, female_cases = 0;
    for (int fam = 0; fam < families; ++fam) {
        next_family();
        ASSERT_TRUE(f.sex[1] == 1 && f.sex[2] == 2);
        male_cases += f.trait[1] == 2;
        female_cases += f.trait[2] == 2;
    }
    const double pm = 0.3753121, pf = 0.2009858;
    EXPECT_NEAR(male_cases / families, pm, 4 * std::sqrt(pm * (1 - pm) / families));
    EXPECT_NEAR(female_cases / families, pf, 4 * std::sqrt(pf * (1 - pf) / families));
}

// The second polygene set is drawn as if the first had twice as many genes: each founder's right
// after its first set, each child's right after its first-set meioses. So nqtl 3 with rg below 1
// gives every person, co-twin and half-sib included, the alleles of nqtl 6 with rg 1, and takes
// the same draws.
TEST_F(model_fixture, SecondPolygeneSetFollowsTheFirstInTheDraws) {
    m.nsibs = 4, m.mzfam = 3, m.halfsibs = 2, m.va = 0.5;
    model_settings doubled = m;
    m.nqtl = 3, m.rg = 0.3;
    doubled.nqtl = 6;
    family_block g;
    kr::family_counters ng;
    for (int fam = 0; fam < 6; ++fam) {
        kr_test::rng = {100 + fam, 7, 9};
        uint64_t before = kr_test::rng.draws_used();
        kr::make_layout(f, m, n, kr_test::rng);
        kr::transmit(f, m, kr_test::rng);
        const uint64_t taken = kr_test::rng.draws_used() - before;
        kr_test::rng = {100 + fam, 7, 9};
        before = kr_test::rng.draws_used();
        kr::make_layout(g, doubled, ng, kr_test::rng);
        kr::transmit(g, doubled, kr_test::rng);
        EXPECT_EQ(kr_test::rng.draws_used() - before, taken) << fam;
        ASSERT_EQ(f.persons, g.persons);
        for (int p = 1; p <= f.persons; ++p)
            for (int j = 1; j <= 6; ++j)
                for (int s = 1; s <= 2; ++s) EXPECT_EQ(f.poly[p][j][s], g.poly[p][j][s]) << fam << " " << p << " " << j;
    }
}

// With a normal liability of variance 1 the classes take the proportions that set them.
TEST_F(model_fixture, ClassProportionsFollowTheThresholds) {
    m.vq = 0;
    m.mu11 = m.mu12 = m.mu22 = 0;
    m.va = 0.2;
    m.nqtl = 10;   // ten polygenes: close enough to normal at this sample size
    m.vc = 0.2;
    m.ve = 0.6;
    const struct { int nclass; double prop[4]; } cases[] = {
        {2, {0.9, 0.1}},
        {3, {0.2, 0.5, 0.3}},
        {4, {0.1, 0.2, 0.3, 0.4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nclass);
        m.nclass = c.nclass;
        double cum = 0;
        for (int k = 1; k < c.nclass; ++k) {
            cum += c.prop[k - 1];
            m.threshold[k] = kr::ppnd(cum);
        }
        double counts[5] = {};
        double persons = 0;
        for (int fam = 0; fam < 50000; ++fam) {
            next_family();
            for (int p = 1; p <= f.persons; ++p) {
                const int k = int(f.trait[p]);
                ASSERT_EQ(double(k), f.trait[p]);
                ASSERT_GE(k, 1);
                ASSERT_LE(k, c.nclass);
                counts[k] += 1;
                persons += 1;
            }
        }
        for (int k = 1; k <= c.nclass; ++k) EXPECT_NEAR(counts[k] / persons, c.prop[k - 1], 0.01) << k;
    }
}

// Probands: children only; high at or above, low at or below the limits.
TEST_F(model_fixture, ProbandCountsTakeChildrenOnly) {
    m.mzfam = 0;
    m.high_thresh = 0.5;
    m.low_thresh = -0.25;
    for (int fam = 0; fam < 200; ++fam) {
        const kr::proband_counts c = next_family();
        int high = 0, low = 0;
        for (int p = 3; p <= 4; ++p) {
            high += f.trait[p] >= 0.5;
            low += f.trait[p] <= -0.25;
        }
        EXPECT_EQ(c.high, high);
        EXPECT_EQ(c.low, low);
    }
}

// The trait values against the sum of all five parts by the general path, the same
// deviates drawn again: without polygenic variance, where the polygenic part is a signed
// zero, with every other part zero too (its sign then counts), and with variance.
TEST_F(model_fixture, TraitsAreTheGeneralSumOfTheirParts) {
    struct parts_case {
        double mean, mu, va, vc, ve;
    };
    const parts_case cases[] = {{-0.0, -0.0, 0, 0, 0}, {0.0, -0.0, 0, 0, 0}, {-0.0, -0.0, 0, 0.5, 0},
                                {0, 0.3, 0, 0.2, 0.5}, {1.5, -0.25, 0.4, 0.1, 0.2}, {-0.0, 0, 0.4, 0, 0}};
    for (const parts_case& pc : cases) {
        m.mean = pc.mean;
        m.mu11 = m.mu12 = m.mu22 = pc.mu;
        m.va = pc.va;
        m.vc = pc.vc;
        m.ve = pc.ve;
        m.mzfam = 0;
        const double scale = kr::poly_scale_of(m);
        int negative_zeros = 0;
        for (int fam = 0; fam < 200; ++fam) {
            kr::make_layout(f, m, n, kr_test::rng);
            kr::transmit(f, m, kr_test::rng);
            const kr::rand_state before = kr_test::rng;
            family_block general = f;
            kr::trait_values(f, m, scale, kr_test::rng);
            const kr::rand_state after = kr_test::rng;
            kr_test::rng = before;   // the general form from the same draws: the same values
            kr::trait_values_general(general, m, scale, kr_test::rng);
            for (int p = 1; p <= f.persons; ++p) EXPECT_SAME_DOUBLE(general.trait[p], f.trait[p]);
            kr_test::rng = before;
            const double c = std::sqrt(m.vc) * kr::rannor(kr_test::rng, 0, 1);
            for (int p = 1; p <= f.persons; ++p) {
                const double e = std::sqrt(m.ve) * kr::rannor(kr_test::rng, 0, 1);
                int score = 0;
                for (int j = 1; j <= m.nqtl; ++j) score += f.poly[p][j][1] + f.poly[p][j][2] - 3;
                const double parts[5] = {m.mean, score * scale, pc.mu, c, e};
                const double want = kr::extended_sum_general(parts, 5);
                EXPECT_SAME_DOUBLE(f.trait[p], want);
                negative_zeros += want == 0 && std::signbit(want);
            }
            ASSERT_EQ(kr_test::rng.seed1(), after.seed1);
        }
        if (pc.mean == 0 && std::signbit(pc.mean) && pc.vc == 0 && pc.ve == 0 && pc.va == 0) {
            EXPECT_GT(negative_zeros, 0);   // the case where the polygenes' sign shows
        }
    }
}

// Without sex in the model the values take a form that leaves the sex terms out: against the
// general form on the same draws, with classes, proband selection (which stops early) and
// half-sibs, the values, the proband counts and the draws taken are the same.
TEST_F(model_fixture, PlainTraitValuesAreTheGeneralForms) {
    struct plain_case {
        int nclass, nhigh, halfsibs;
        double va, vc;
    };
    const plain_case cases[] = {{-9999, 0, 0, 0.3, 0.2}, {3, 0, 0, 0.3, 0.2}, {-9999, 2, 0, 0.5, 0.1}, {2, 1, 300, 0.2, 0}};
    for (const plain_case& pc : cases) {
        SCOPED_TRACE(::testing::Message() << pc.nclass << " classes, " << pc.nhigh << " probands");
        kr::reset_settings(m);
        m.va = pc.va;
        m.vc = pc.vc;
        m.ve = 1 - pc.va - pc.vc - m.vq;
        m.nhigh = pc.nhigh;
        m.high_thresh = 0.5;
        m.halfsibs = pc.halfsibs;
        m.nsibs = 3;
        n = kr::family_counters{};
        if (pc.nclass > 0) {
            m.nclass = pc.nclass;
            for (int k = 1; k < pc.nclass; ++k) m.threshold[k] = -0.5 + 0.5 * (k - 1);
        }
        const double scale = kr::poly_scale_of(m);
        for (int fam = 0; fam < 300; ++fam) {
            kr::make_layout(f, m, n, kr_test::rng);
            kr::transmit(f, m, kr_test::rng);
            family_block general = f;
            const kr::rand_state before = kr_test::rng;
            const kr::proband_counts fast = kr::trait_values(f, m, scale, kr_test::rng);
            const kr::rand_state after = kr_test::rng;
            kr_test::rng = before;
            const kr::proband_counts all = kr::trait_values_general(general, m, scale, kr_test::rng);
            ASSERT_EQ(fast.high, all.high);
            ASSERT_EQ(fast.low, all.low);
            ASSERT_EQ(kr_test::rng.seed1(), after.seed1);
            ASSERT_EQ(kr_test::rng.seed3(), after.seed3);
            for (int p = 1; p <= f.persons; ++p) EXPECT_SAME_DOUBLE(general.trait[p], f.trait[p]);
        }
    }
}

// With sex in the model, each value against the sum of its parts by the general path, the
// deviates drawn again in the order the manual gives: the family's, the males' second one (only
// with rc below 1), then every person's. A male's parts: mean + d, sqrt(2 va_m / nqtl) x (rg S1 +
// sqrt(1 - rg^2) S2) (S2 over the second set, genes nqtl+1..2 nqtl, only with rg below 1), his
// locus value, sqrt(vc_m) x (rc c1 + sqrt(1 - rc^2) c2) and sqrt(ve_m) x his own deviate.
TEST_F(model_fixture, SexedTraitsAreTheGeneralSumOfTheirParts) {
    struct sex_case {
        int males;
        double rg, rc;
    };
    const sex_case cases[] = {{1, 1, 1}, {1, 0.5, 1}, {1, 1, -0.3}, {0, 0.2, 0.6}, {1, -1, 0}};
    m.va = 0.4, m.vc = 0.2, m.ve = 0.3, m.mean = 1.25;
    m.nsibs = 3, m.mzfam = 50, m.halfsibs = 30;
    for (const sex_case& sc : cases) {
        m.males = sc.males, m.male_mean = -0.5, m.male_va = 0.7, m.male_vc = 0.15, m.male_ve = 0.45;
        m.rg = sc.rg, m.rc = sc.rc;
        const double scale_f = kr::poly_scale_of(m);
        const double va_m = sc.males ? m.male_va : m.va, vc_m = sc.males ? m.male_vc : m.vc,
                     ve_m = sc.males ? m.male_ve : m.ve, mean_m = sc.males ? m.mean + m.male_mean : m.mean;
        const double scale_m = std::sqrt(2 * va_m / m.nqtl);
        for (int fam = 0; fam < 100; ++fam) {
            kr::make_layout(f, m, n, kr_test::rng);
            kr::transmit(f, m, kr_test::rng);
            const kr::rand_state before = kr_test::rng;
            kr::trait_values(f, m, scale_f, kr_test::rng);
            const kr::rand_state after = kr_test::rng;
            kr_test::rng = before;
            const double c1 = kr::rannor(kr_test::rng, 0, 1);
            const double c2 = sc.rc < 1 ? kr::rannor(kr_test::rng, 0, 1) : 0.0;
            for (int p = 1; p <= f.persons; ++p) {
                const double z = kr::rannor(kr_test::rng, 0, 1);
                int s1 = 0, s2 = 0;
                for (int j = 1; j <= m.nqtl; ++j) s1 += f.poly[p][j][1] + f.poly[p][j][2] - 3;
                if (sc.rg < 1)
                    for (int j = m.nqtl + 1; j <= 2 * m.nqtl; ++j) s2 += f.poly[p][j][1] + f.poly[p][j][2] - 3;
                const int g = f.hap[p][m.map.qtl_locus][1] + f.hap[p][m.map.qtl_locus][2] - 1;
                const double locus = g == 1 ? m.mu11 : g == 2 ? m.mu12 : m.mu22;
                double parts[5];
                if (f.sex[p] == 1) {
                    const double mixed = sc.rg * s1 + std::sqrt(1 - sc.rg * sc.rg) * s2;
                    const double family = sc.rc * c1 + std::sqrt(1 - sc.rc * sc.rc) * c2;
                    parts[0] = mean_m;
                    parts[1] = sc.rg == 1 ? s1 * scale_m : mixed * scale_m;
                    parts[3] = sc.rc == 1 ? std::sqrt(vc_m) * c1 : std::sqrt(vc_m) * family;
                    parts[4] = std::sqrt(ve_m) * z;
                } else {
                    parts[0] = m.mean;
                    parts[1] = s1 * scale_f;
                    parts[3] = std::sqrt(m.vc) * c1;
                    parts[4] = std::sqrt(m.ve) * z;
                }
                parts[2] = locus;
                EXPECT_SAME_DOUBLE(f.trait[p], kr::extended_sum_general(parts, 5));
            }
            ASSERT_EQ(kr_test::rng.seed1(), after.seed1);
            ASSERT_EQ(kr_test::rng.seed2(), after.seed2);
        }
    }
}

// Under selection the values are made children first and stop once the family cannot be
// kept: against the same families made without selection, the draws taken are the same,
// the family is kept just when the full counts reach the limits, and a kept family has
// every trait value of the full path, to the bit. Limits of 0 to 3 probands (3: never
// kept with 2 children), high and low together, MZ and half-sib families, classes.
TEST_F(model_fixture, SelectionStopsEarlyWithTheSameDraws) {
    struct selection_case {
        int nhigh, nlow, nsibs, nclass;
    };
    const selection_case cases[] = {{1, 0, 2, 0}, {2, 0, 2, 0}, {0, 1, 3, 0}, {1, 1, 4, 0},
                                    {3, 0, 2, 0}, {2, 2, 5, 0}, {1, 0, 2, 2}, {0, 2, 3, 3}};
    for (const selection_case& sc : cases) {
        model_settings sel = m;
        sel.nsibs = sc.nsibs;
        sel.mzfam = 30;
        sel.halfsibs = 20;
        sel.nfam = 100;
        sel.vc = 0.2;
        sel.va = 0.3;
        sel.high_thresh = 0.3;
        sel.low_thresh = -0.3;
        sel.nclass = sc.nclass;
        for (int k = 1; k < sc.nclass; ++k) sel.threshold[k] = -0.5 + k * 0.6;
        if (sc.nclass > 0) sel.high_thresh = sel.low_thresh = 2;   // classes: high is the second
        model_settings full = sel;
        sel.nhigh = sc.nhigh;
        sel.nlow = sc.nlow;
        int kept = 0;
        kr::family_counters n_sel, n_full;
        for (int fam = 0; fam < 100; ++fam) {
            const kr::rand_state before = kr_test::rng;
            family_block g;
            kr::make_layout(f, sel, n_sel, kr_test::rng);
            kr::transmit(f, sel, kr_test::rng);
            const kr::proband_counts c = kr::trait_values(f, sel, kr::poly_scale_of(sel), kr_test::rng);
            const kr::rand_state after = kr_test::rng;
            kr_test::rng = before;
            kr::make_layout(g, full, n_full, kr_test::rng);
            kr::transmit(g, full, kr_test::rng);
            const kr::proband_counts cf = kr::trait_values(g, full, kr::poly_scale_of(full), kr_test::rng);
            const kr::rand_state after_full = kr_test::rng;
            ASSERT_EQ(after.seed1, after_full.seed1);
            ASSERT_EQ(after.seed2, after_full.seed2);
            ASSERT_EQ(after.seed3, after_full.seed3);
            const bool keep = c.high >= sc.nhigh && c.low >= sc.nlow;
            ASSERT_EQ(keep, cf.high >= sc.nhigh && cf.low >= sc.nlow) << fam;
            if (!keep) continue;
            ++kept;
            EXPECT_EQ(c.high, cf.high);
            EXPECT_EQ(c.low, cf.low);
            for (int p = 1; p <= f.persons; ++p) EXPECT_SAME_DOUBLE(f.trait[p], g.trait[p]);
        }
        if (sc.nhigh < 3) EXPECT_GT(kept, 0) << sc.nhigh << " " << sc.nlow;
        else EXPECT_EQ(kept, 0);
    }
}

// Recombination between markers (perfect markers show which parental copy passed on)
// is the Haldane fraction of their distance, across the trait locus too.
TEST_F(model_fixture, RecombinationFollowsHaldaneFractions) {
    m.map.nmark = 4;
    const double pos[5] = {0, 0, 5, 25, 75};
    for (int k = 1; k <= 4; ++k) m.map.locus_pos[k] = pos[k];
    m.map.qtl_locus = 0;
    m.qtl_pos = 15;
    kr::place(m.qtl_pos, m.map);
    ASSERT_EQ(m.map.qtl_locus, 3);
    m.alleles.nall = 0;
    m.mzfam = 0;
    m.nsibs = 2;

    const struct { int from, to; double cm; } intervals[] = {{1, 2, 5}, {2, 4, 20}, {4, 5, 50}};
    for (int xlinked : {0, 1}) {
        SCOPED_TRACE(xlinked);
        m.xlinked = xlinked;
        double meioses[3] = {}, recombinants[3] = {};
        for (int fam = 0; fam < 20000; ++fam) {
            next_family();
            for (int x = 3; x <= 4; ++x)
                for (int s = 1; s <= 2; ++s) {
                    if (s == 1 && xlinked) continue;   // a father passes his single copy whole
                    for (int k = 0; k < 3; ++k) {
                        meioses[k] += 1;
                        recombinants[k] += f.hap[x][intervals[k].from][s] != f.hap[x][intervals[k].to][s];
                    }
                }
        }
        for (int k = 0; k < 3; ++k) {
            const double haldane = 0.5 * (1 - std::exp(-0.02 * intervals[k].cm));
            EXPECT_NEAR(recombinants[k] / meioses[k], haldane, 0.01) << intervals[k].cm << " cM";
        }
    }
}

}  // namespace
