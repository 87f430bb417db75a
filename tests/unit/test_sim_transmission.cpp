// Genotype transmission: found, the meioses, X-linkage, perfect markers, half-sibs and the co-twin.
#include <gtest/gtest.h>

#include <cstdio>

#include "model/genetic_map.h"
#include "model/settings.h"
#include "simulate/family_block.h"
#include "simulate/family_layout.h"
#include "simulate/transmission.h"
#include "support/random.h"
#include "test_support.h"

namespace {

using kr::family_block;
using kr::model_settings;

struct transmission_fixture : kr_test::one_family_fixture {
    void next_family() {
        kr::make_layout(f, m, n);
        kr::transmit(f, m);
    }
    int nloci() const { return m.map.nloci; }
    int qtl() const { return m.map.qtl_locus; }
};

// found: the smallest k with u <= cum[k]; the first draws from 1 2 3 are
// 0.0338, 0.7775, 0.0527, 0.7446, 0.4904.
TEST(found, SmallestIndexWhoseCumulativeValueReachesTheDraw) {
    const double quarters[4] = {0.25, 0.5, 0.75, 1.0};
    const double tenth[2] = {0.1, 1.0};
    const struct { const double* cum; int n; int expect[5]; } cases[] = {
        {quarters, 4, {1, 4, 1, 3, 2}},
        {tenth, 2, {1, 2, 1, 2, 2}},
    };
    for (const auto& c : cases) {
        kr::rand = {1, 2, 3};
        for (int k = 0; k < 5; ++k) EXPECT_EQ(kr::found(c.cum, c.n), c.expect[k]) << k;
    }
    // A draw equal to an entry takes that entry: u <= cum.
    kr::rand = {1, 2, 3};
    const double u = kr::random();
    const double at_u[2] = {u, 1.0};
    kr::rand = {1, 2, 3};
    EXPECT_EQ(kr::found(at_u, 2), 1);
}

// genof on hand-made labels: theta 0 keeps the slot of the locus before, theta 1
// switches it; the draws are two irandom, then two per locus.
TEST_F(transmission_fixture, GenofAlternatesWithThetaOneAndKeepsTheSlotWithThetaZero) {
    const double theta[6] = {0, /* locus 1 */ 0, 1, 1, 0, 0};
    for (int i = 1; i <= 5; ++i) {
        f.hap[1][i][1] = 1; f.hap[1][i][2] = 2;
        f.hap[2][i][1] = 3; f.hap[2][i][2] = 4;
    }
    kr::rand = {1, 2, 3};
    // irandom gives 1 (father starts in slot 1) and 2 (mother in slot 2).
    kr::genof(f, 3, 1, 2, 5, theta);
    const int pat[6] = {0, 1, 2, 1, 1, 1};
    const int mat[6] = {0, 4, 3, 4, 4, 4};
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(f.hap[3][i][1], pat[i]) << i;
        EXPECT_EQ(f.hap[3][i][2], mat[i]) << i;
    }
    EXPECT_TRUE(kr_test::took_draws({1, 2, 3}, 2 + 2 * 5));

    kr::rand = {1, 2, 3};
    kr::mumson(f, 4, 2, 5, theta);   // starts in slot 1 of the mother
    const int son[6] = {0, 3, 4, 3, 3, 3};
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(f.hap[4][i][1], son[i]) << i;
        EXPECT_EQ(f.hap[4][i][2], son[i]) << i;
    }
}

// Perfect markers: founder copies are numbered 2k-1 and 2k; children show labels
// they inherited, slot 1 from the father's pair, slot 2 from the mother's.
TEST_F(transmission_fixture, PerfectMarkersShowFounderCopyNumbers) {
    kr::mkfreq(0, m.alleles);
    m.alleles.nall = 0;
    m.mzfam = 0;
    m.halfsibs = 1000;
    m.nsibs = 4;
    for (int fam = 0; fam < 20; ++fam) {
        next_family();
        for (int k = 1; k <= 3; ++k)
            for (int i = 1; i <= nloci(); ++i) {
                if (i == qtl()) continue;
                EXPECT_EQ(f.hap[k][i][1], 2 * k - 1);
                EXPECT_EQ(f.hap[k][i][2], 2 * k);
            }
        for (int x = 4; x <= f.persons; ++x)
            for (int i = 1; i <= nloci(); ++i) {
                if (i == qtl()) continue;
                const int fa = f.father[x], mo = f.mother[x];
                const int a = f.hap[x][i][1], b = f.hap[x][i][2];
                EXPECT_TRUE(a == 2 * fa - 1 || a == 2 * fa) << x << " " << i << " " << a;
                EXPECT_TRUE(b == 2 * mo - 1 || b == 2 * mo) << x << " " << i << " " << b;
            }
        for (int x = 1; x <= f.persons; ++x)
            for (int s = 1; s <= 2; ++s) {
                const int q = f.hap[x][qtl()][s];
                EXPECT_TRUE(q == 1 || q == 2) << "the trait locus holds alleles, not labels";
            }
    }
}

// X-linked: males carry one copy in both slots; a son's copy comes from his mother,
// a daughter's slot 1 from her father's single copy; polygenes stay autosomal.
TEST_F(transmission_fixture, XLinkedSonsAreHemizygousFromTheirMother) {
    m.xlinked = 1;
    m.mzfam = 0;
    m.nsibs = 6;
    kr::mkfreq(10, m.alleles);
    m.alleles.nall = 10;
    int sons = 0, daughters = 0, paternal_poly_in_sons = 0;
    for (int fam = 0; fam < 200; ++fam) {
        next_family();
        for (int i = 1; i <= nloci(); ++i) EXPECT_EQ(f.hap[1][i][1], f.hap[1][i][2]) << "male founder";
        for (int x = 3; x <= f.persons; ++x) {
            for (int i = 1; i <= nloci(); ++i) {
                const int a = f.hap[x][i][1], b = f.hap[x][i][2];
                if (f.sex[x] == 1) {
                    EXPECT_EQ(a, b);
                    EXPECT_TRUE(b == f.hap[2][i][1] || b == f.hap[2][i][2]);
                } else {
                    EXPECT_EQ(a, f.hap[1][i][1]);
                    EXPECT_TRUE(b == f.hap[2][i][1] || b == f.hap[2][i][2]);
                }
            }
            (f.sex[x] == 1 ? sons : daughters)++;
            if (f.sex[x] == 1)
                for (int j = 1; j <= m.nqtl; ++j)
                    paternal_poly_in_sons += f.poly[x][j][1] == f.poly[1][j][1] || f.poly[x][j][1] == f.poly[1][j][2];
        }
    }
    EXPECT_GT(sons, 400);
    EXPECT_GT(daughters, 400);
    EXPECT_EQ(paternal_poly_in_sons, sons * m.nqtl) << "a son's polygene slot 1 comes from his father";
}

// A male founder in X-linked mode with perfect markers shows his odd number twice.
TEST_F(transmission_fixture, XLinkedPerfectMarkersLabelTheFatherOnce) {
    m.xlinked = 1;
    m.alleles.nall = 0;
    m.mzfam = 0;
    m.halfsibs = 100;
    for (int fam = 0; fam < 20; ++fam) {
        next_family();
        const int m1 = 1;
        EXPECT_EQ(f.hap[m1][1][1], 1);
        EXPECT_EQ(f.hap[m1][1][2], 1);
        EXPECT_EQ(f.hap[2][1][1], 3);
        EXPECT_EQ(f.hap[2][1][2], 4);
        EXPECT_EQ(f.hap[3][1][1], 5);
        EXPECT_EQ(f.hap[3][1][2], f.sex[3] == 1 ? 5 : 6);
    }
}

// The co-twin: the twin's trait-locus and polygene alleles, 0 at every marker.
TEST_F(transmission_fixture, CoTwinCopiesTheTwinAndLeavesMarkersUntyped) {
    m.nsibs = 3;
    m.nqtl = 10;
    for (int fam = 0; fam < 20; ++fam) {
        next_family();
        ASSERT_TRUE(f.mz);
        for (int i = 1; i <= nloci(); ++i)
            for (int s = 1; s <= 2; ++s) {
                if (i == qtl())
                    EXPECT_EQ(f.hap[3][i][s], f.hap[4][i][s]);
                else
                    EXPECT_EQ(f.hap[3][i][s], 0);
                EXPECT_GE(f.hap[4][i][s], 1);
            }
        for (int j = 1; j <= 10; ++j)
            for (int s = 1; s <= 2; ++s) EXPECT_EQ(f.poly[3][j][s], f.poly[4][j][s]);
    }
}

// A half-sib's alleles, polygenes included, come from the third founder in place of
// the parent it replaces.
TEST_F(transmission_fixture, HalfSibInheritsFromTheThirdFounder) {
    m.alleles.nall = 0;
    m.mzfam = 0;
    m.halfsibs = 1000;
    m.nqtl = 10;
    for (int fam = 0; fam < 40; ++fam) {
        next_family();
        const int slot = f.sex[3] == 1 ? 1 : 2;   // the replaced parent's slot
        for (int i = 1; i <= nloci(); ++i) {
            if (i == qtl()) continue;
            const int a = f.hap[4][i][slot];
            EXPECT_TRUE(a == 5 || a == 6) << i;
        }
        const int parent = f.sex[3] == 1 ? f.father[4] : f.mother[4];
        EXPECT_EQ(parent, 3);
        for (int j = 1; j <= 10; ++j) {
            const int a = f.poly[4][j][slot];
            EXPECT_TRUE(a == f.poly[3][j][1] || a == f.poly[3][j][2]);
        }
    }
}

// Draws of one family with the default map: per generated child 2 + 2 x 5 (genof),
// founders 2 x 4 markers, then 2 at the trait locus and 2 x 4 polygenes, then per
// generated child 2 x 4 polygene draws.
TEST_F(transmission_fixture, DrawCountOfOneOrdinaryFamily) {
    m.mzfam = 0;
    kr::rand = {1, 2, 3};
    next_family();
    const int expected = 2 /* sexes */ + 2 * 12 + 2 * 8 + 2 * 10 + 2 * 8;
    kr::rand_state after = kr::rand;
    kr::rand = {1, 2, 3};
    for (int k = 0; k < expected; ++k) kr::random();
    EXPECT_EQ(after.seed1, kr::rand.seed1());
    EXPECT_EQ(after.seed2, kr::rand.seed2());
    EXPECT_EQ(after.seed3, kr::rand.seed3());
}

}  // namespace
