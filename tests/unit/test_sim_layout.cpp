// Family layout: kinds of family, parents, sexes, the MZ pair and the half-sib, and their counters.
#include <gtest/gtest.h>

#include "model/settings.h"
#include "simulate/family_block.h"
#include "simulate/family_layout.h"
#include "numeric/random.h"
#include "test_support.h"

namespace {

using kr::family_block;
using kr::family_counters;
using kr::model_settings;

struct layout_fixture : kr_test::one_family_fixture {
    void expect_founder(int p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(f.id[p], p);
        EXPECT_EQ(f.father[p], 0);
        EXPECT_EQ(f.mother[p], 0);
        EXPECT_EQ(f.twin[p], 1);
    }
};

TEST_F(layout_fixture, DefaultsMakeMzFamiliesFirstThenOrdinaryOnes) {
    m.mzfam = 3;
    for (int fam = 1; fam <= 6; ++fam) {
        SCOPED_TRACE(fam);
        kr::make_layout(f, m, n, kr_test::rng);
        ASSERT_EQ(f.founders, 2);
        ASSERT_EQ(f.persons, 4);
        expect_founder(1);
        expect_founder(2);
        EXPECT_EQ(f.sex[1], 1);
        EXPECT_EQ(f.sex[2], 2);
        EXPECT_EQ(f.hs_child, 0);
        for (int p = 3; p <= 4; ++p) {
            EXPECT_EQ(f.id[p], p);
            EXPECT_EQ(f.father[p], 1);
            EXPECT_EQ(f.mother[p], 2);
        }
        const bool mz = fam <= 3;
        EXPECT_EQ(f.mz, mz);
        EXPECT_EQ(f.twin[3], mz ? 2 : 1);
        EXPECT_EQ(f.twin[4], mz ? 2 : 1);
        if (mz) {
            EXPECT_EQ(f.sex[3], f.sex[4]);
        }
    }
    EXPECT_EQ(n.mz_made, 3);
    EXPECT_EQ(n.hs_made, 0);
}

// irandom(1,2) from seeds 1 2 3 gives 1, 2, 1, 2, 1, 2, 2, 2, 2, 2: one sex draw per
// generated child in position order, none for the co-twin.
TEST_F(layout_fixture, SexDrawsFollowThePositionsOfTheGeneratedChildren) {
    m.mzfam = 1;
    m.nsibs = 3;
    kr::make_layout(f, m, n, kr_test::rng);   // MZ: generated children 4 and 5 take draws 1 and 2
    EXPECT_TRUE(f.mz);
    EXPECT_EQ(f.sex[4], 1);
    EXPECT_EQ(f.sex[5], 2);
    EXPECT_EQ(f.sex[3], 1);
    EXPECT_EQ(f.twin[5], 1);
    EXPECT_TRUE(kr_test::took_draws({1, 2, 3}, 2));
    kr::make_layout(f, m, n, kr_test::rng);   // ordinary: children 3, 4, 5 take draws 3, 4, 5
    EXPECT_FALSE(f.mz);
    EXPECT_EQ(f.sex[3], 1);
    EXPECT_EQ(f.sex[4], 2);
    EXPECT_EQ(f.sex[5], 1);
    EXPECT_TRUE(kr_test::took_draws({1, 2, 3}, 5));
}

// One row per setting: what the first generated families become.
struct kind_case {
    int nsibs, mzfam, halfsibs;
    const char* kinds;   // per family: 'o' ordinary, 'm' MZ, 'h' half-sib, 'b' both
    int mz_made, hs_made;
};

TEST_F(layout_fixture, KindsOfFamilyAndTheirCounters) {
    const kind_case cases[] = {
        {1, 5, 2, "hhooo", 0, 2},     // one child: never MZ, half-sibs still made
        {2, 2, 2, "mmhho", 2, 2},     // two children: a twin family takes no half-sib
        {3, 2, 1, "bmooo", 2, 1},     // three children: both at once
        {0, 2, 1, "hoooo", 0, 1},     // founders only
        {2, 0, 0, "ooooo", 0, 0},
    };
    for (const kind_case& c : cases) {
        SCOPED_TRACE(c.kinds);
        m.nsibs = c.nsibs;
        m.mzfam = c.mzfam;
        m.halfsibs = c.halfsibs;
        n = {};
        for (int fam = 0; c.kinds[fam]; ++fam) {
            SCOPED_TRACE(fam + 1);
            kr::make_layout(f, m, n, kr_test::rng);
            const char k = c.kinds[fam];
            const bool hs = k == 'h' || k == 'b';
            EXPECT_EQ(f.mz, k == 'm' || k == 'b');
            EXPECT_EQ(f.founders, hs ? 3 : 2);
            EXPECT_EQ(f.persons, f.founders + c.nsibs);
            for (int p = 1; p <= f.founders; ++p) expect_founder(p);
        }
        EXPECT_EQ(n.mz_made, c.mz_made);
        EXPECT_EQ(n.hs_made, c.hs_made);
    }
}

TEST_F(layout_fixture, HalfSibIsTheFirstChildAndReplacesTheParentOfTheThirdFoundersSex) {
    m.mzfam = 0;
    m.halfsibs = 1000;
    m.nsibs = 3;
    bool seen[3] = {};
    for (int fam = 0; fam < 40; ++fam) {
        kr::make_layout(f, m, n, kr_test::rng);
        ASSERT_EQ(f.founders, 3);
        ASSERT_EQ(f.hs_child, 4);
        const int s3 = f.sex[3];
        ASSERT_TRUE(s3 == 1 || s3 == 2);
        seen[s3] = true;
        EXPECT_EQ(f.father[4], s3 == 1 ? 3 : 1);
        EXPECT_EQ(f.mother[4], s3 == 2 ? 3 : 2);
        for (int p = 5; p <= 6; ++p) {
            EXPECT_EQ(f.father[p], 1);
            EXPECT_EQ(f.mother[p], 2);
        }
    }
    EXPECT_TRUE(seen[1] && seen[2]) << "the third founder's sex is drawn";
}

// Both kinds at once: co-twin 4 and twin 5 stay full sibs of each other; child 6,
// the first generated child outside the pair, has the third founder as a parent.
TEST_F(layout_fixture, TwinsAndHalfSibTogether) {
    m.mzfam = 1000;
    m.halfsibs = 1000;
    m.nsibs = 4;
    bool seen[3] = {};
    for (int fam = 0; fam < 40; ++fam) {
        kr::make_layout(f, m, n, kr_test::rng);
        ASSERT_TRUE(f.mz);
        ASSERT_EQ(f.founders, 3);
        ASSERT_EQ(f.persons, 7);
        ASSERT_EQ(f.hs_child, 6);
        const int s3 = f.sex[3];
        seen[s3] = true;
        for (int p : {4, 5, 7}) {
            EXPECT_EQ(f.father[p], 1);
            EXPECT_EQ(f.mother[p], 2);
        }
        EXPECT_EQ(f.father[6], s3 == 1 ? 3 : 1);
        EXPECT_EQ(f.mother[6], s3 == 2 ? 3 : 2);
        EXPECT_EQ(f.twin[4], 2);
        EXPECT_EQ(f.twin[5], 2);
        EXPECT_EQ(f.twin[6], 1);
        EXPECT_EQ(f.sex[4], f.sex[5]);
        EXPECT_EQ(f.id[4], 4);
    }
    EXPECT_TRUE(seen[1] && seen[2]);
}

// Draw count: third founder's sex, then the generated children (co-twin excluded).
TEST_F(layout_fixture, DrawsOfOneFamily) {
    const struct { int nsibs, mzfam, halfsibs, draws; } cases[] = {
        {2, 1, 0, 1}, {2, 0, 0, 2}, {2, 0, 1, 3}, {4, 1, 1, 4}, {0, 0, 0, 0}, {0, 0, 1, 1}, {18, 0, 0, 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nsibs << " " << c.mzfam << " " << c.halfsibs);
        m.nsibs = c.nsibs;
        m.mzfam = c.mzfam;
        m.halfsibs = c.halfsibs;
        n = {};
        kr_test::rng = {1, 2, 3};
        kr::make_layout(f, m, n, kr_test::rng);
        EXPECT_TRUE(kr_test::took_draws({1, 2, 3}, c.draws));
    }
}

TEST_F(layout_fixture, FullBlockHoldsTwentyPersons) {
    m.nsibs = 17;
    m.mzfam = 1;
    m.halfsibs = 1;
    kr::make_layout(f, m, n, kr_test::rng);
    EXPECT_EQ(f.persons, kr::max_persons);
    EXPECT_EQ(f.hs_child, 6);
    EXPECT_EQ(f.id[20], 20);
    EXPECT_EQ(f.father[20], 1);
    EXPECT_EQ(f.mother[20], 2);
}

}  // namespace
