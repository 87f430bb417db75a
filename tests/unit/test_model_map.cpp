// Placing the trait locus in the map, the Haldane fractions, and the equal-frequency allele table.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/genetic_map.h"
#include "model/settings.h"
#include "test_support.h"

namespace {


std::vector<double> positions(const kr::locus_map& map) {
    return std::vector<double>(map.locus_pos + 1, map.locus_pos + 1 + map.nloci);
}

long to_4_decimals(double v) { return std::lround(v * 10000); }

TEST(ModelMap, DefaultMapHasTheTraitLocusThird) {
    const kr::model_settings m;
    EXPECT_EQ(4, m.map.nmark);
    EXPECT_EQ(5, m.map.nloci);
    EXPECT_EQ(3, m.map.qtl_locus);
    EXPECT_EQ((std::vector<double>{0, 10, 15, 20, 30}), positions(m.map));
    const long theta4[] = {0, 906, 476, 476, 906};
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(theta4[i - 1], to_4_decimals(m.map.theta[i])) << i;
    EXPECT_EQ(0.0, m.map.theta[1]);
    EXPECT_EQ(m.map.theta[3], m.map.theta[4]);   // both 5 cM
    EXPECT_EQ(m.map.theta[2], m.map.theta[5]);   // both 10 cM
}

// Each case starts from the default map and moves the trait locus once.
TEST(ModelMap, MovingTheTraitLocus) {
    struct {
        double qtl_pos;
        std::vector<double> pos;
        int qtl_locus;
    } cases[] = {
        {25, {0, 10, 20, 25, 30}, 4},
        {10, {0, 10, 10, 20, 30}, 3},    // a marker at the same spot comes first
        {0, {0, 0, 10, 20, 30}, 2},
        {-5, {-5, 0, 10, 20, 30}, 1},
        {30, {0, 10, 20, 30, 30}, 5},
        {99, {0, 10, 20, 30, 99}, 5},
        {15, {0, 10, 15, 20, 30}, 3},
    };
    for (const auto& c : cases) {
        kr::model_settings m;
        kr::place(c.qtl_pos, m.map);
        EXPECT_EQ(4, m.map.nmark) << c.qtl_pos;
        EXPECT_EQ(5, m.map.nloci) << c.qtl_pos;
        EXPECT_EQ(c.pos, positions(m.map)) << c.qtl_pos;
        EXPECT_EQ(c.qtl_locus, m.map.qtl_locus) << c.qtl_pos;
    }
}

TEST(ModelMap, FractionsFollowTheMovedLocus) {
    kr::model_settings m;
    kr::place(10, m.map);
    EXPECT_EQ(0.0, m.map.theta[3]);          // 10 cM right after 10 cM
    EXPECT_EQ(m.map.theta[2], m.map.theta[4]);

    kr::place(-5, m.map);
    EXPECT_LT(m.map.theta[1], 0);            // taken from 0 cM to -5 cM, as entered
    EXPECT_EQ(-526, to_4_decimals(m.map.theta[1]));   // 0.5 (1 - e^0.1)
}

// The old trait-locus entry is taken out before the new one goes in, wherever it was.
TEST(ModelMap, RepeatedMovesKeepTheMarkers) {
    kr::model_settings m;
    const double moves[] = {-1, 35, 5, 20, 0, 12};
    for (double q : moves) {
        kr::place(q, m.map);
        std::vector<double> markers;
        for (int i = 1; i <= m.map.nloci; ++i)
            if (i != m.map.qtl_locus) markers.push_back(m.map.locus_pos[i]);
        EXPECT_EQ((std::vector<double>{0, 10, 20, 30}), markers) << q;
        EXPECT_EQ(q, m.map.locus_pos[m.map.qtl_locus]) << q;
    }
    EXPECT_EQ((std::vector<double>{0, 10, 12, 20, 30}), positions(m.map));
}

TEST(ModelMap, MapOfTheTraitLocusAlone) {
    kr::model_settings m;
    m.map.nmark = 0;
    m.map.qtl_locus = 0;
    kr::place(m.qtl_pos, m.map);
    EXPECT_EQ(1, m.map.nloci);
    EXPECT_EQ(1, m.map.qtl_locus);
    EXPECT_EQ(15.0, m.map.locus_pos[1]);
    EXPECT_EQ(0.5 * (1 - std::exp(-0.02 * 15.0)), m.map.theta[1]);
}

TEST(ModelMap, NewMarkersReplaceTheOldOnes) {
    kr::model_settings m;
    const double entered[] = {5, 40, 60};
    m.map.nmark = 3;
    for (int k = 1; k <= 3; ++k) m.map.locus_pos[k] = entered[k - 1];
    m.map.qtl_locus = 0;
    kr::place(m.qtl_pos, m.map);
    EXPECT_EQ((std::vector<double>{5, 15, 40, 60}), positions(m.map));
    EXPECT_EQ(2, m.map.qtl_locus);
}

// A full map: 59 markers and the trait locus fill the room exactly.
TEST(ModelMap, FullMap) {
    kr::model_settings m;
    m.map.nmark = kr::max_markers;
    for (int k = 1; k <= kr::max_markers; ++k) m.map.locus_pos[k] = k;
    m.map.qtl_locus = 0;
    kr::place(100, m.map);
    EXPECT_EQ(kr::max_loci, m.map.nloci);
    EXPECT_EQ(kr::max_loci, m.map.qtl_locus);
    kr::place(0.5, m.map);
    EXPECT_EQ(1, m.map.qtl_locus);
    EXPECT_EQ(59.0, m.map.locus_pos[kr::max_loci]);
}

TEST(ModelAlleles, EqualFrequencies) {
    const kr::model_settings d;
    EXPECT_EQ(4, d.alleles.nall);
    EXPECT_EQ(0.25, d.alleles.allele_cum[1]);
    EXPECT_EQ(0.5, d.alleles.allele_cum[2]);
    EXPECT_EQ(0.75, d.alleles.allele_cum[3]);
    EXPECT_EQ(1.0, d.alleles.allele_cum[4]);
    EXPECT_EQ(0.75, d.alleles.het);

    kr::marker_alleles a = d.alleles;
    kr::mkfreq(3, a);
    EXPECT_EQ(3, a.nall);
    EXPECT_EQ(1.0 / 3, a.allele_cum[1]);
    EXPECT_DOUBLE_EQ(2.0 / 3, a.allele_cum[2]);
    EXPECT_EQ(1.0, a.allele_cum[3]);           // exactly 1, not the running sum
    EXPECT_DOUBLE_EQ(2.0 / 3, a.het);

    kr::mkfreq(10, a);
    EXPECT_EQ(10, a.nall);
    EXPECT_EQ(1.0, a.allele_cum[10]);
    EXPECT_DOUBLE_EQ(0.9, a.het);

    kr::mkfreq(1, a);
    EXPECT_EQ(1.0, a.allele_cum[1]);
    EXPECT_EQ(0.0, a.het);
}

TEST(ModelAlleles, PerfectMarkersLeaveTheTable) {
    kr::marker_alleles a = kr::model_settings().alleles;
    kr::mkfreq(3, a);
    const kr::marker_alleles before = a;
    kr::mkfreq(0, a);
    EXPECT_EQ(0, a.nall);
    EXPECT_EQ(1.0, a.het);
    for (int k = 1; k <= kr::max_alleles; ++k) EXPECT_EQ(before.allele_cum[k], a.allele_cum[k]) << k;
}

// A new record is the reset one: the same map, alleles and values, however far the record was changed.
TEST(ModelSettings, ANewRecordIsTheResetOne) {
    const kr::model_settings fresh;
    EXPECT_EQ(4, fresh.map.nmark);
    EXPECT_EQ(4, fresh.alleles.nall);
    kr::model_settings m;
    m.map.nmark = 7;
    for (int i = 1; i <= 7; ++i) m.map.locus_pos[i] = 3.0 * i;
    kr::place(12, m.map);
    kr::mkfreq(9, m.alleles);
    m.mean = 2; m.va = 0.1; m.vq = 0.2; m.vc = 0.3; m.ve = 0.4; m.qtl_freq[0] = 0.1;
    m.mu11 = 5; m.mu12 = 6; m.mu22 = 7; m.male_mu1 = 8; m.male_mu2 = 9; m.nqtl = 2; m.nclass = 2;
    m.threshold[1] = 0.5; m.prop[1] = 0.5; m.xlinked = 1; m.qtl_pos = 12;
    m.nfam = 1; m.nsibs = 5; m.mzfam = 0; m.halfsibs = 1; m.nhigh = 1; m.high_thresh = 2; m.nlow = 1; m.low_thresh = -2;
    kr::reset_settings(m);
    // The entries in use; those beyond the counts keep what they held.
    ASSERT_EQ(fresh.map.nloci, m.map.nloci);
    EXPECT_EQ(fresh.map.nmark, m.map.nmark);
    EXPECT_EQ(fresh.map.qtl_locus, m.map.qtl_locus);
    for (int i = 1; i <= fresh.map.nloci; ++i) {
        EXPECT_SAME_DOUBLE(m.map.locus_pos[i], fresh.map.locus_pos[i]);
        EXPECT_SAME_DOUBLE(m.map.theta[i], fresh.map.theta[i]);
    }
    ASSERT_EQ(fresh.alleles.nall, m.alleles.nall);
    for (int k = 1; k <= fresh.alleles.nall; ++k) EXPECT_SAME_DOUBLE(m.alleles.allele_cum[k], fresh.alleles.allele_cum[k]);
    EXPECT_SAME_DOUBLE(m.alleles.het, fresh.alleles.het);
    const double got[] = {m.mean, m.va, m.vq, m.vc, m.ve, m.qtl_freq[0], m.qtl_freq[1], m.mu11, m.mu12, m.mu22,
                          m.male_mu1, m.male_mu2, m.threshold[1], m.prop[1], m.qtl_pos, m.high_thresh, m.low_thresh};
    const double want[] = {fresh.mean, fresh.va, fresh.vq, fresh.vc, fresh.ve, fresh.qtl_freq[0], fresh.qtl_freq[1],
                           fresh.mu11, fresh.mu12, fresh.mu22, fresh.male_mu1, fresh.male_mu2, fresh.threshold[1],
                           fresh.prop[1], fresh.qtl_pos, fresh.high_thresh, fresh.low_thresh};
    for (size_t i = 0; i < std::size(got); ++i) {
        SCOPED_TRACE("value " + std::to_string(i));
        EXPECT_SAME_DOUBLE(got[i], want[i]);
    }
    const int32_t gi[] = {m.nqtl, m.nclass, m.xlinked, m.nfam, m.nsibs, m.mzfam, m.halfsibs, m.nhigh, m.nlow};
    const int32_t wi[] = {fresh.nqtl, fresh.nclass, fresh.xlinked, fresh.nfam, fresh.nsibs, fresh.mzfam,
                          fresh.halfsibs, fresh.nhigh, fresh.nlow};
    for (size_t i = 0; i < std::size(gi); ++i) EXPECT_EQ(gi[i], wi[i]) << "count " << i;
}

TEST(ModelSettings, ResetKeepsTheOutputChoices) {
    kr::model_settings m;
    EXPECT_EQ(0, m.plevel);
    EXPECT_TRUE(m.script_file.is_blank());
    EXPECT_TRUE(m.pedigree_file.is_blank());
    m.plevel = 2;
    m.script_file.set("a.in");
    m.pedigree_file.set("b.ped");
    m.xlinked = 1;
    m.nclass = 3;
    m.nfam = 7;
    m.qtl_pos = 40;
    kr::reset_settings(m);
    EXPECT_EQ(2, m.plevel);
    EXPECT_EQ("a.in", m.script_file.trimmed());
    EXPECT_EQ("b.ped", m.pedigree_file.trimmed());
    EXPECT_EQ(0, m.xlinked);
    EXPECT_EQ(-9999, m.nclass);
    EXPECT_EQ(1000, m.nfam);
    EXPECT_EQ(3, m.map.qtl_locus);
    EXPECT_EQ(15.0, m.map.locus_pos[3]);
}

}  // namespace
