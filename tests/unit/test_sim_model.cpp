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
#include "support/extended.h"
#include "support/normal.h"
#include "support/quantile.h"
#include "support/random.h"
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
        kr::make_layout(f, m, n);
        kr::transmit(f, m);
        return kr::trait_values(f, m, kr::poly_scale_of(m));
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
            kr::make_layout(f, m, n);
            kr::transmit(f, m);
            const kr::rand_state before = kr::rand;
            kr::trait_values(f, m, scale);
            const kr::rand_state after = kr::rand;
            kr::rand = before;
            const double c = std::sqrt(m.vc) * kr::rannor(0, 1);
            for (int p = 1; p <= f.persons; ++p) {
                const double e = std::sqrt(m.ve) * kr::rannor(0, 1);
                int score = 0;
                for (int j = 1; j <= m.nqtl; ++j) score += f.poly[p][j][1] + f.poly[p][j][2] - 3;
                const double parts[5] = {m.mean, score * scale, pc.mu, c, e};
                const double want = kr::extended_sum_general(parts, 5);
                EXPECT_SAME_DOUBLE(f.trait[p], want);
                negative_zeros += want == 0 && std::signbit(want);
            }
            ASSERT_EQ(kr::rand.seed1(), after.seed1);
        }
        if (pc.mean == 0 && std::signbit(pc.mean) && pc.vc == 0 && pc.ve == 0 && pc.va == 0) {
            EXPECT_GT(negative_zeros, 0);   // the case where the polygenes' sign shows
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
            const kr::rand_state before = kr::rand;
            family_block g;
            kr::make_layout(f, sel, n_sel);
            kr::transmit(f, sel);
            const kr::proband_counts c = kr::trait_values(f, sel, kr::poly_scale_of(sel));
            const kr::rand_state after = kr::rand;
            kr::rand = before;
            kr::make_layout(g, full, n_full);
            kr::transmit(g, full);
            const kr::proband_counts cf = kr::trait_values(g, full, kr::poly_scale_of(full));
            const kr::rand_state after_full = kr::rand;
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
