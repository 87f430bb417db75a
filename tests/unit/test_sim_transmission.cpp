// Genotype transmission: found, the meioses, X-linkage, perfect markers, half-sibs and the co-twin.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "model/genetic_map.h"
#include "model/settings.h"
#include "simulate/family_block.h"
#include "simulate/family_layout.h"
#include "simulate/transmission.h"
#include "simulate/transmission_loops.h"
#include "numeric/random.h"
#include "test_support.h"

namespace {

using kr::family_block;
using kr::model_settings;

struct transmission_fixture : kr_test::one_family_fixture {
    void next_family() {
        kr::make_layout(f, m, n, kr_test::rng);
        kr::transmit(f, m, kr_test::rng);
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
        kr_test::rng = {1, 2, 3};
        for (int k = 0; k < 5; ++k) EXPECT_EQ(kr::found(c.cum, c.n, kr_test::rng), c.expect[k]) << k;
    }
    // A draw equal to an entry takes that entry: u <= cum.
    kr_test::rng = {1, 2, 3};
    const double u = kr_test::rng.random();
    const double at_u[2] = {u, 1.0};
    kr_test::rng = {1, 2, 3};
    EXPECT_EQ(kr::found(at_u, 2, kr_test::rng), 1);
}

// genof on hand-made labels: theta 0 keeps the slot of the locus before, theta 1
// switches it; the draws are two irandom, then two per locus.
TEST_F(transmission_fixture, GenofAlternatesWithThetaOneAndKeepsTheSlotWithThetaZero) {
    const double theta[6] = {0, /* locus 1 */ 0, 1, 1, 0, 0};
    for (int i = 1; i <= 5; ++i) {
        f.hap[1][i][1] = 1; f.hap[1][i][2] = 2;
        f.hap[2][i][1] = 3; f.hap[2][i][2] = 4;
    }
    kr_test::rng = {1, 2, 3};
    // irandom gives 1 (father starts in slot 1) and 2 (mother in slot 2).
    kr::genof(f, 3, 1, 2, 5, theta, kr_test::rng);
    const int pat[6] = {0, 1, 2, 1, 1, 1};
    const int mat[6] = {0, 4, 3, 4, 4, 4};
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(f.hap[3][i][1], pat[i]) << i;
        EXPECT_EQ(f.hap[3][i][2], mat[i]) << i;
    }
    EXPECT_TRUE(kr_test::took_draws({1, 2, 3}, 2 + 2 * 5));

    kr_test::rng = {1, 2, 3};
    kr::mumson(f, 4, 2, 5, theta, kr_test::rng);   // starts in slot 1 of the mother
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
    kr_test::rng = {1, 2, 3};
    next_family();
    const int expected = 2 /* sexes */ + 2 * 12 + 2 * 8 + 2 * 10 + 2 * 8;
    kr::rand_state after = kr_test::rng;
    kr_test::rng = {1, 2, 3};
    for (int k = 0; k < expected; ++k) kr_test::rng.random();
    EXPECT_EQ(after.seed1, kr_test::rng.seed1());
    EXPECT_EQ(after.seed2, kr_test::rng.seed2());
    EXPECT_EQ(after.seed3, kr_test::rng.seed3());
}

}  // namespace

// The bucket search against the search that counts the entries below the draw: entries on bucket ends, several in
// one bucket, equal entries, entries below 0 and above 1; draws on and next to every entry
// and bucket end, and outside [0, 1).
TEST(AlleleBuckets, FindTheSameAlleleAsTheSearchEntryByEntry) {
    const std::vector<std::vector<double>> tables = {
        {0.25, 0.5, 0.75, 1.0},
        {1.0 / 1024, 2.0 / 1024, 0.5, 1.0},
        {0.1, 0.1001, 0.10015, 0.1002, 1.0},
        {0.3, 0.3, 0.3, 0.6, 1.0},
        {0.0, 0.0, 1.0},
        {-0.5, 0.2, 1.5, 1.5},
        {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0},
        {1.0},
    };
    for (const auto& cum : tables) {
        kr::allele_buckets t;
        const int n = int(cum.size());
        kr::fill_buckets(t, cum.data(), n);
        std::vector<double> draws = {0.0, 1.0, -0.1, 1.5, std::nextafter(1.0, 0.0), 5e-324,
                                     std::numeric_limits<double>::quiet_NaN()};
        for (double c : cum)
            for (double d : {c, std::nextafter(c, -1.0), std::nextafter(c, 2.0)}) draws.push_back(d);
        for (int b = 0; b <= 1024; ++b)
            for (double d : {b / 1024.0, std::nextafter(b / 1024.0, -1.0), std::nextafter(b / 1024.0, 2.0)})
                draws.push_back(d);
        for (double u : draws) {
            SCOPED_TRACE(kr_test::g17(u));
            EXPECT_EQ(kr::found_by_buckets(t, u), kr::found_ascending(cum.data(), n, u));
        }
    }
}

// The two-lane loops against the plain ones and against found_of on a table of those
// entries: draws on, next to and between the entries, 0, 1, NaN; entries +inf (past a
// table's end) and equal ones; theta 0, 1, NaN, on and next to the draws.
TEST(TransmissionLoops, TwoLanesGiveThePlainLoopsAnswers) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = HUGE_VAL;
    std::vector<double> u = {0.0, 1.0, nan, 0.25, 0.5, 0.75, 5e-324, std::nextafter(1.0, 0.0), -0.0, 2.0};
    for (double c : {0.25, 0.5, 0.75})
        for (double d : {c, std::nextafter(c, 0.0), std::nextafter(c, 1.0)}) u.push_back(d);
    for (int k = 0; k < 40; ++k) u.push_back(std::fmod(0.6180339887 * (k + 1), 1.0));
    if (u.size() % 2) u.push_back(0.3);
    const int n = int(u.size()) / 2;   // loci
    ASSERT_LE(n, kr::block_loci);
    const double tables[][3] = {{0.5, inf, inf}, {0.25, 0.5, 0.75}, {0.25, 0.25, inf}, {0.0, 1.0, inf}, {nan, 0.5, 0.75}};
    for (const auto& c : tables) {
        for (int ncompared : {1, 3}) {
            for (const auto& [from, to] : {std::pair{1, n}, {2, n}, {1, n - 1}, {2, n - 1}, {3, 3}, {3, 2}, {1, 2}}) {
                SCOPED_TRACE(::testing::Message() << c[0] << " " << c[1] << " " << c[2] << ", " << ncompared
                                                  << ", loci " << from << " to " << to);
                int32_t plain[kr::block_loci + 1][3] = {}, lanes[kr::block_loci + 1][3] = {};
                const int used = 2 * (to >= from ? to - from + 1 : 0);
                EXPECT_EQ(kr::alleles_by_compare_plain(plain, from, to, u.data(), c, ncompared), u.data() + used);
                EXPECT_EQ(kr::alleles_by_compare(lanes, from, to, u.data(), c, ncompared), u.data() + used);
                const double cum[4] = {c[0], c[1], c[2], 1.0};   // found_of on an ascending table of those entries
                const bool ascending = kr::ascending(cum, ncompared + 1) && !std::isnan(c[0]);
                for (int i = 1; i <= kr::block_loci; ++i)
                    for (int s = 1; s <= 2; ++s) {
                        ASSERT_EQ(lanes[i][s], plain[i][s]) << i << " " << s;   // and nothing outside from..to
                        const double x = i >= from && i <= to ? u[2 * (i - from) + s - 1] : 0.0;
                        if (i >= from && i <= to && ascending && !std::isnan(x)) {
                            ASSERT_EQ(plain[i][s], kr::found_of(cum, ncompared + 1, x)) << i;
                        }
                    }
            }
        }
    }
    {   // unlinked genes: draws on and beside one half, NaN; parents' slots all different
        int32_t father[kr::block_loci + 1][3] = {}, mother[kr::block_loci + 1][3] = {};
        for (int j = 1; j <= n; ++j) {
            father[j][1] = 10 * j + 1;
            father[j][2] = 10 * j + 2;
            mother[j][1] = -10 * j - 1;
            mother[j][2] = -10 * j - 2;
        }
        std::vector<double> w = u;
        w[0] = 0.5;
        w[1] = std::nextafter(0.5, 0.0);
        w[3] = std::nextafter(0.5, 1.0);   // w[2] stays NaN
        for (int nn : {0, 1, n}) {
            int32_t plain[kr::block_loci + 1][3] = {}, lanes[kr::block_loci + 1][3] = {};
            kr::inherit_unlinked_plain(plain, father, mother, nn, w.data());
            kr::inherit_unlinked(lanes, father, mother, nn, w.data());
            for (int j = 1; j <= kr::block_loci; ++j) {
                const bool in = j <= nn;
                ASSERT_EQ(plain[j][1], in ? father[j][kr::pick_of_two(1, w[2 * (j - 1)])] : 0) << j;
                ASSERT_EQ(plain[j][2], in ? mother[j][kr::pick_of_two(1, w[2 * (j - 1) + 1])] : 0) << j;
                ASSERT_EQ(lanes[j][1], plain[j][1]) << j;
                ASSERT_EQ(lanes[j][2], plain[j][2]) << j;
            }
        }
    }
    alignas(16) double theta2[kr::block_loci + 1][2] = {};
    double theta[kr::block_loci + 1] = {};
    const double thetas[] = {0.0, 1.0, nan, 0.5, 0.25, std::nextafter(0.25, 1.0), 0.1, 0.75};
    for (int i = 1; i <= n; ++i) theta[i] = theta2[i][0] = theta2[i][1] = thetas[i % 8];
    for (int nloci : {0, 1, 2, 3, n - 1, n})
        for (int32_t a : {1, 2})
            for (int32_t b : {1, 2}) {
                SCOPED_TRACE(::testing::Message() << nloci << " loci, " << a << " " << b);
                int32_t plain[kr::block_loci + 1][3] = {}, lanes[kr::block_loci + 1][3] = {};
                kr::meiosis_slots_plain(plain, nloci, u.data(), theta, a, b);
                kr::meiosis_slots(lanes, nloci, u.data(), theta, theta2, a, b);
                int32_t x = a, y = b;   // a third judge: the slots by hand
                for (int i = 1; i <= kr::block_loci; ++i) {
                    if (i <= nloci && u[2 * (i - 1)] < theta[i]) x = 3 - x;
                    if (i <= nloci && u[2 * (i - 1) + 1] < theta[i]) y = 3 - y;
                    ASSERT_EQ(plain[i][1], i <= nloci ? x : 0) << i;
                    ASSERT_EQ(plain[i][2], i <= nloci ? y : 0) << i;
                    ASSERT_EQ(lanes[i][1], plain[i][1]) << i;
                    ASSERT_EQ(lanes[i][2], plain[i][2]) << i;
                }
            }
}

// transmit_for_traits and then finish_markers give every allele transmit gives, with the same
// draws; before finish_markers the trait locus and the polygenes are already there.
TEST_F(transmission_fixture, MarkersFinishedAfterTheTraitStageAreTheSameAsAtOnce) {
    struct setting { int xlinked, nall, nsibs, mzfam, halfsibs; bool unsorted; int qtl; };
    const setting cases[] = {
        {0, 4, 2, 5, 0, false, 0}, {1, 10, 6, 0, 0, false, 0}, {1, 0, 4, 0, 100, false, 0},
        {0, 0, 5, 50, 100, false, 0}, {0, 3, 3, 10, 10, true, 0}, {1, 2, 4, 20, 0, false, 0},
        // the trait locus in the map (its slots read by the trait stage), first and last
        {0, 0, 3, 20, 20, false, 1}, {1, 0, 4, 10, 0, false, 4}, {0, 4, 3, 10, 10, false, 2},
        {1, 2, 3, 0, 20, false, 1},
    };
    for (const setting& c : cases) {
        SCOPED_TRACE(::testing::Message() << "xlinked " << c.xlinked << ", nall " << c.nall << ", qtl " << c.qtl);
        m.map.qtl_locus = c.qtl;
        m.xlinked = c.xlinked;
        m.nsibs = c.nsibs;
        m.mzfam = c.mzfam;
        m.halfsibs = c.halfsibs;
        if (c.nall > 0) kr::mkfreq(c.nall, m.alleles);
        m.alleles.nall = c.nall;
        if (c.unsorted) m.alleles.allele_cum[1] = 0.9;   // found searches entry by entry
        kr::family_counters n1, n2;
        kr::rand_state at1 = {1, 2, 3}, at2 = at1;
        for (int fam = 0; fam < 100; ++fam) {
            family_block g;
            kr_test::rng = at1;
            kr::make_layout(f, m, n1, kr_test::rng);
            kr::transmit(f, m, kr_test::rng);
            at1 = kr_test::rng;
            kr_test::rng = at2;
            kr::make_layout(g, m, n2, kr_test::rng);
            kr::transmit_for_traits(g, m, kr_test::rng);
            at2 = kr_test::rng;
            ASSERT_EQ(at2.seed1, at1.seed1);
            ASSERT_EQ(at2.seed2, at1.seed2);
            ASSERT_EQ(at2.seed3, at1.seed3);
            for (int p = 1; p <= f.persons; ++p) {
                EXPECT_EQ(g.hap[p][qtl()][1], f.hap[p][qtl()][1]);
                EXPECT_EQ(g.hap[p][qtl()][2], f.hap[p][qtl()][2]);
                for (int j = 1; j <= m.nqtl; ++j) EXPECT_EQ(g.poly[p][j][1] * 3 + g.poly[p][j][2], f.poly[p][j][1] * 3 + f.poly[p][j][2]);
            }
            kr::finish_markers(g, m);
            for (int p = 1; p <= f.persons; ++p)
                for (int i = 1; i <= nloci(); ++i) {
                    EXPECT_EQ(g.hap[p][i][1], f.hap[p][i][1]) << p << " " << i;
                    EXPECT_EQ(g.hap[p][i][2], f.hap[p][i][2]) << p << " " << i;
                }
        }
    }
}

namespace {

// Each founder's marker alleles are the table's answers to the draws kept for them
// (found entry by entry as the outside judge): tables of 1 to 10 alleles, sorted and
// not, with entries a draw may meet exactly, the trait locus first, inside, last and
// outside the map.
TEST_F(transmission_fixture, FounderAllelesAreTheTablesAnswersToTheirDraws) {
    for (int nall : {1, 2, 3, 4, 5, 9, kr::max_alleles}) {
        for (int shape = 0; shape < 3; ++shape) {
            for (int qtl : {0, 1, 3, 7, 8}) {
                SCOPED_TRACE(::testing::Message() << "nall " << nall << ", shape " << shape << ", qtl " << qtl);
                m.map.nloci = 7;
                m.map.qtl_locus = qtl;
                for (int i = 1; i <= 7; ++i) m.map.theta[i] = 0.1;
                kr::mkfreq(nall, m.alleles);
                m.alleles.nall = nall;
                double* cum = m.alleles.allele_cum + 1;
                if (shape == 1)   // halves, quarters...: entries on simple binary values
                    for (int j = 0; j + 1 < nall; ++j) cum[j] = double(j + 1) / nall >= 1 ? 1 : std::ldexp(double(j + 1), -4);
                if (shape == 2 && nall > 1) cum[0] = 0.75;   // not ascending: searched entry by entry
                for (int fam = 0; fam < 30; ++fam) {
                    kr::make_layout(f, m, n, kr_test::rng);
                    kr::transmit_for_traits(f, m, kr_test::rng);
                    kr::finish_markers(f, m);
                    for (int k = 1; k <= f.founders; ++k) {
                        const double* u = f.marker_draws_of(k);
                        for (int i = 1; i <= 7; ++i) {
                            if (i == qtl) continue;
                            ASSERT_EQ(f.hap[k][i][1], kr::found_of(cum, nall, *u++)) << k << " " << i;
                            ASSERT_EQ(f.hap[k][i][2], kr::found_of(cum, nall, *u++)) << k << " " << i;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
