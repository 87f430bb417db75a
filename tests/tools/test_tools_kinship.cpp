// Kinship, Delta7 and X kinship over shapes of many generations against values worked out by hand
// from the lines of descent, the relationships named as the pedigree draws them, and the pedigrees
// that have no table.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/check/check_kinship.h"
#include "tools/check/kinship.h"
#include "tools/check/model_expectations.h"

namespace {

using kr::kin_person;
using kr::relationship;

// Persons numbered from 1 as in a shape file: {father, mother, sex, zygote, dz, household}.
struct line { int father, mother, sex, zygote = 0, dz = 0, household = 0; };

std::vector<kin_person> family(const std::vector<line>& lines) {
    std::vector<kin_person> p;
    for (const line& l : lines) p.push_back({l.father - 1, l.mother - 1, l.sex, l.zygote, l.dz, l.household});
    return p;
}

// examples/shapes/extended_twin_family.fam, the children's sexes fixed: 11 m, 12 f, 13 f, 14 m, 15 m, 16 f.
const std::vector<line> extended = {
    {0, 0, 1, 0, 0, 1}, {0, 0, 2, 0, 0, 1}, {0, 0, 1, 0, 0, 2}, {0, 0, 2, 0, 0, 2}, {0, 0, 1, 0, 0, 4},
    {0, 0, 2, 0, 0, 5}, {1, 2, 2, 1, 0, 3}, {1, 2, 2, 1, 0, 4}, {1, 2, 1, 0, 0, 5}, {3, 4, 1, 0, 0, 3},
    {10, 7, 1, 0, 0, 3}, {10, 7, 2, 0, 0, 3}, {5, 8, 2, 0, 0, 4}, {5, 8, 1, 0, 0, 4}, {9, 6, 1, 0, 0, 5},
    {9, 6, 2, 0, 0, 5}};
// examples/shapes/three_generations.fam, 8 and 9 DZ twins; then 7 and 10 (cousins) have a child 12.
const std::vector<line> inbred = {
    {0, 0, 1}, {0, 0, 2}, {0, 0, 2}, {0, 0, 1}, {1, 2, 1}, {1, 2, 2}, {5, 3, 1}, {5, 3, 2, 0, 1},
    {5, 3, 2, 0, 1}, {4, 6, 2}, {4, 6, 1}, {7, 10, 2}};
// Two brothers (5, 6) wed two sisters (7, 8): their children 9 and 10 are double first cousins;
// 11 is 5's son by a second wife 12 (a half sib of 9) and so half-uncle of 13, 9's daughter by 14.
const std::vector<line> double_cousins = {
    {0, 0, 1}, {0, 0, 2}, {0, 0, 1}, {0, 0, 2}, {1, 2, 1}, {1, 2, 1}, {3, 4, 2}, {3, 4, 2},
    {5, 7, 1}, {6, 8, 2}, {5, 12, 1}, {0, 0, 2}, {9, 14, 2}, {0, 0, 2}};

struct pair_case {
    const std::vector<line>* pedigree;
    int a, b;  // from 1
    relationship kind;
    double phi, delta7, phi_x, delta7_x;
    bool inbred;
};

TEST(ToolsKinship, PairsOfManyGenerationsHaveTheCoefficientsWorkedOutByHand) {
    const double n = 0;  // a Delta7 of the X that a pair with a male does not use
    const pair_case cases[] = {
        // The twins: one genome; father and daughter give her his one X.
        {&extended, 7, 8, relationship::mz, 0.5, 1, 0.5, 1, false},
        {&extended, 7, 9, relationship::siblings, 0.25, 0.25, 0.25, n, false},
        {&extended, 1, 7, relationship::parent_offspring, 0.25, 0, 0.5, 0, false},
        {&extended, 1, 9, relationship::parent_offspring, 0.25, 0, 0, n, false},
        {&extended, 2, 9, relationship::parent_offspring, 0.25, 0, 0.5, n, false},
        {&extended, 1, 11, relationship::grandparent, 0.125, 0, 0.5, n, false},
        {&extended, 3, 12, relationship::grandparent, 0.125, 0, 0, n, false},
        {&extended, 9, 11, relationship::avuncular, 0.125, 0, 0.25, n, false},
        // The child of one MZ twin is her sister's child in all but name: 2 phi 1/2, as a parent's.
        {&extended, 8, 11, relationship::avuncular, 0.25, 0, 0.5, n, false},
        // Children of MZ sisters: kin as half sibs (1/8); through the brother, first cousins (1/16).
        {&extended, 12, 13, relationship::cousins, 0.125, 0, 0.125, 0, false},
        {&extended, 11, 15, relationship::cousins, 0.0625, 0, 0, n, false},
        {&extended, 11, 12, relationship::siblings, 0.25, 0.25, 0.25, n, false},
        {&extended, 7, 10, relationship::spouses, 0, 0, 0, n, false},
        // DZ twins are siblings; cousins' child is inbred (F = 1/16), and so its pairs.
        {&inbred, 8, 9, relationship::dz, 0.25, 0.25, 0.375, 0.5, false},
        {&inbred, 7, 8, relationship::siblings, 0.25, 0.25, 0.25, n, false},
        {&inbred, 7, 10, relationship::spouses, 0.0625, 0, 0, n, false},
        {&inbred, 5, 10, relationship::avuncular, 0.125, 0, 0.125, n, false},
        {&inbred, 7, 12, relationship::parent_offspring, 0.25 + 0.0625 / 2, 0, 0.5, n, true},
        {&inbred, 5, 12, relationship::grandparent, 0.1875, 0, 0.0625, n, true},
        // Double first cousins: 1/8 and both genes at once 1/4 x 1/4; half sibs; a half-aunt.
        {&double_cousins, 9, 10, relationship::cousins, 0.125, 0.0625, 0.1875, n, false},
        {&double_cousins, 9, 11, relationship::half_sibs, 0.125, 0, 0, n, false},
        {&double_cousins, 5, 6, relationship::siblings, 0.25, 0.25, 0.5, n, false},
        {&double_cousins, 7, 8, relationship::siblings, 0.25, 0.25, 0.375, 0.5, false},
        {&double_cousins, 11, 13, relationship::other, 0.0625, 0, 0, n, false},
    };
    for (const pair_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " and " + std::to_string(c.b));
        const std::vector<kin_person> p = family(*c.pedigree);
        kr::kinship_table t;
        std::string why;
        ASSERT_TRUE(kr::kinship_of(p, t, why)) << why;
        std::vector<kr::kin_pair> pairs;
        kr::kin_pairs(t, true, pairs);
        const kr::kin_pair* found = nullptr;
        for (const kr::kin_pair& q : pairs)
            if (q.a == c.a - 1 && q.b == c.b - 1) found = &q;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->kind, c.kind) << kr::relationship_name(found->kind);
        EXPECT_EQ(found->phi, c.phi);
        EXPECT_EQ(found->delta7, c.delta7);
        EXPECT_EQ(found->phi_x, c.phi_x);
        if (p[size_t(c.a - 1)].sex == 2 && p[size_t(c.b - 1)].sex == 2) {
            EXPECT_EQ(found->delta7_x, c.delta7_x);
        }
        EXPECT_EQ(found->inbred, c.inbred);
    }
}

TEST(ToolsKinship, UnrelatedPairsAreLeftOutAndHouseholdsDecideTheSharedEnvironment) {
    const std::vector<kin_person> p = family(extended);
    kr::kinship_table t;
    std::string why;
    ASSERT_TRUE(kr::kinship_of(p, t, why)) << why;
    std::vector<kr::kin_pair> pairs;
    kr::kin_pairs(t, true, pairs);
    // Counted by hand: 1 MZ pair; sibs 2 (7, 8 with 9) + 3 (the couples' children); parents and
    // children 2 x 3 (7, 8, 9) + 2 (10) + 3 x 4 (the couples') = 20; grandparents 2 x 6 (1, 2) +
    // 2 x 2 (3, 4) = 16; aunts and uncles 3 x 4 = 12; cousins 3 x 4 = 12; 5 couples. The in-laws
    // (10 and 1, say) are not kin.
    int by_kind[10] = {};
    for (const kr::kin_pair& q : pairs) ++by_kind[int(q.kind)];
    EXPECT_EQ(by_kind[int(relationship::mz)], 1);
    EXPECT_EQ(by_kind[int(relationship::siblings)], 2 + 3);
    EXPECT_EQ(by_kind[int(relationship::parent_offspring)], 20);
    EXPECT_EQ(by_kind[int(relationship::grandparent)], 16);
    EXPECT_EQ(by_kind[int(relationship::avuncular)], 12);
    EXPECT_EQ(by_kind[int(relationship::cousins)], 12);
    EXPECT_EQ(by_kind[int(relationship::spouses)], 5);
    EXPECT_EQ(pairs.size(), size_t(1 + 5 + 20 + 16 + 12 + 12 + 5));
    for (const kr::kin_pair& q : pairs) {
        // The twins live apart; a couple and its children share one household.
        const bool expected = q.kind == relationship::mz ? false
                              : q.a == 9 && q.b == 10    ? true
                              : q.a == 0 && q.b == 6     ? false
                                                         : q.household;
        EXPECT_EQ(q.household, expected) << q.a << " " << q.b;
    }
    // Without households, the whole family shares one.
    kr::kin_pairs(t, false, pairs);
    for (const kr::kin_pair& q : pairs) EXPECT_TRUE(q.household);
}

TEST(ToolsKinship, PedigreesWithoutATableAreRefused) {
    struct refusal { std::vector<line> lines; const char* why; };
    const refusal cases[] = {
        {{{2, 3, 1}, {1, 3, 1}, {0, 0, 2}}, "the family's lines of descent form a cycle"},
        {{{0, 0, 1}, {0, 0, 2}, {1, 2, 1, 1}, {1, 2, 2, 1}}, "persons 3 and 4 of one MZ zygote differ in parents or sex"},
        {{{0, 0, 1}, {0, 0, 2}, {1, 5, 1}}, "person 3 has a parent outside the family"},
        {{{0, 0, 1}, {1, 0, 1}}, "person 2 has one parent only"},
    };
    for (const refusal& c : cases) {
        const std::vector<kin_person> p = family(c.lines);
        kr::kinship_table t;
        std::string why;
        EXPECT_FALSE(kr::kinship_of(p, t, why));
        EXPECT_EQ(why, c.why);
    }
}

}  // namespace

namespace {

// Expected correlations of the check, worked out by hand for a model of VA 0.3, VC 0.2, VE 0.5 and
// a trait locus of allele frequency 1/2 with genotype means -1, 0.5, 1: alpha 1, VQ additive 0.5,
// dominance (2pq x 0.5)^2 = 0.0625, trait variance 1.5625; on the X a male's locus is -1 or 1
// (variance 1, beta 2), his trait variance 2.
TEST(ToolsKinship, ExpectedCorrelationsFollowKinship) {
    kr::model_summary s;
    s.mean = 0;
    s.qtl_p = 0.5;
    s.mu11 = -1;
    s.mu12 = 0.5;
    s.mu22 = 1;
    s.vq = 0.5;
    s.va = 0.3;
    s.vc = 0.2;
    s.ve = 0.5;
    const kr::trait_expectations e = kr::expectations_from(s);
    struct correlation_case {
        const char* what;
        kr::kin_group g;
        bool x;
        double expected;
    };
    auto group = [](double phi, double d7, double phi_x, double d7_x, bool home, int sa, int sb) {
        kr::kin_group g;
        g.phi = phi;
        g.delta7 = d7;
        g.phi_x = phi_x;
        g.delta7_x = d7_x;
        g.household = home;
        g.sex_a = sa;
        g.sex_b = sb;
        return g;
    };
    const correlation_case cases[] = {
        // (0.3 + 0.5 + 0.0625) / 1.5625; the twins of the extended family live apart.
        {"MZ apart", group(0.5, 1, 0, 0, false, 0, 0), false, 0.8625 / 1.5625},
        // (0.5 x 0.8 + 0.25 x 0.0625 + 0.2) / 1.5625
        {"sibs at home", group(0.25, 0.25, 0, 0, true, 0, 0), false, 0.615625 / 1.5625},
        {"cousins", group(0.0625, 0, 0, 0, false, 0, 0), false, 0.1 / 1.5625},
        {"spouses", group(0, 0, 0, 0, true, 0, 0), false, 0.2 / 1.5625},
        // Father and daughter at home: 0.5 x 0.3 + 2pq alpha beta phi_x (0.5 x 2 x 0.5) + 0.2 over
        // sqrt(2 x 1.5625).
        {"X father-daughter", group(0.25, 0, 0.5, 0, true, 1, 2), true, 0.85 / std::sqrt(2 * 1.5625)},
        // Sisters: 0.15 + 0.75 x 0.5 + 0.5 x 0.0625 + 0.2; brothers: 0.15 + 1 x 0.5 + 0.2, over 2.
        {"X sisters", group(0.25, 0.25, 0.375, 0.5, true, 2, 2), true, 0.75625 / 1.5625},
        {"X brothers", group(0.25, 0.25, 0.5, 0, true, 1, 1), true, 0.85 / 2},
        // Father and son share no X, and live apart: 0.15 over 2.
        {"X father-son apart", group(0.25, 0, 0, 0, false, 1, 1), true, 0.15 / 2},
    };
    for (const correlation_case& c : cases) EXPECT_NEAR(kr::kin_correlation(e, c.g, c.x), c.expected, 1e-15) << c.what;
    kr::kin_group of_cousins = group(0.3, 0, 0, 0, true, 0, 0);
    of_cousins.inbred = true;
    EXPECT_TRUE(std::isnan(kr::kin_correlation(e, of_cousins, false)));
}

}  // namespace
