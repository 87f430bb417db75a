// Normal deviates and normal quantiles to the bit, with the draws each deviate consumes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "support/normal.h"
#include "support/quantile.h"
#include "support/random.h"
#include "test_support.h"

namespace {

using kr_test::g17;



TEST(Rannor, FirstFiveFromSeeds123WithTheirDraws) {
    struct deviate {
        double value;
        int draws_so_far;   // two per attempt: 4 attempts, then 2, then 1, 1, 1
    };
    const deviate want[] = {
        {0.4524211585521698, 8},   {-0.06240985170006752, 12}, {1.0943207740783691, 14},
        {0.5866174101829529, 16},  {-0.45921990275382996, 18},
    };
    kr::rand = {1, 2, 3};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("deviate " + std::to_string(i + 1));
        EXPECT_SAME_DOUBLE(kr::rannor(0.0, 1.0), want[i].value);
        EXPECT_TRUE(kr_test::took_draws({1, 2, 3}, want[i].draws_so_far));
    }
}

// Deviates that show single roundings: v's width taken as the double 1.7156, and
// the logarithm rounded to single before the exact test (with it kept in double the
// test goes the other way). Seeds as they stand before the call.
TEST(Rannor, RoundingsThatDecide) {
    struct deviate {
        kr::rand_state seeds;
        double value;
        int draws;
    };
    const deviate cases[] = {
        {{14816, 42, 1544}, -0.40917548537254333, 2},    // v with the double 1.7156
        {{2441, 17769, 28367}, 1.2709720134735107, 2},   // single(ln u): accepted
        {{5839, 12666, 3073}, -0.6857192516326904, 6},   // single(ln u): first attempt rejected
        {{6365, 27435, 23408}, 0.4453933835029602, 4},   // ln of the single u: rejected
        {{29919, 28802, 3383}, -1.7931602001190186, 2},  // ln of the single u: accepted
    };
    for (const deviate& c : cases) {
        SCOPED_TRACE("seeds " + std::to_string(c.seeds.seed1) + " " + std::to_string(c.seeds.seed2) +
                     " " + std::to_string(c.seeds.seed3));
        kr::rand = c.seeds;
        EXPECT_SAME_DOUBLE(kr::rannor(0.0, 1.0), c.value);
        EXPECT_TRUE(kr_test::took_draws(c.seeds, c.draws));
    }
}

// With mean 0 and sd 1 every result is a single-precision value; mean and sd
// scale that value in extended precision with one rounding to double.
TEST(Rannor, SinglePrecisionDeviatesScaledOnce) {
    kr::rand = {1, 2, 3};
    for (int i = 0; i < 2000; ++i) {
        const kr::rand_state before = kr::rand;
        const double z = kr::rannor(0.0, 1.0);
        ASSERT_EQ(double(float(z)), z);
        const kr::rand_state after = kr::rand;
        kr::rand = before;
        const double scaled = kr::rannor(10.0, 0.3);
        EXPECT_SAME_DOUBLE(scaled, double((long double)z * 0.3L + 10.0L));
        EXPECT_EQ(kr::rand.seed1(), after.seed1);
        EXPECT_EQ(kr::rand.seed2(), after.seed2);
        EXPECT_EQ(kr::rand.seed3(), after.seed3);
    }
}

TEST(Ppnd, Quantiles) {
    struct quantile {
        double p, z;
    };
    const quantile cases[] = {
        {0.5, 0.0},
        {0.975, 1.9599639822884352},
        {0.9, 1.2815515632770347},
        {0.1, -1.2815515632770347},
        {0.01, -2.3263478773566906},
        {0.001, -3.090232246770875},
        {0.08, -1.4050715573018495},   // q rounds to -0.42: central formula
        {0.92, 1.4050715629589505},    // q above 0.42: tail formula
        {0.0, 0.0},
        {1.0, 0.0},
        {1.5, 0.0},
        {-0.2, 0.0},
        // Last bits that depend on a rounding step:
        {0.1040485605220512, -1.2588151095327609},     // r = double(q * q) from extended
        {0.40044261704406114, -0.25220160965524563},   // central quotient of extended terms
        {0.08275430503204266, -1.3867808134394268},    // divided, not multiplied by 1 / den
        {0.8190996710847908, 0.9119393265461803},
        {0.9750669536700391, 1.961110853407401},       // -ln r in double
        {0.9999139682407377, 3.756853907443555},
        {2.507885884216878e-09, -5.846721160353122},   // square root in double
        {0.9581679892676561, 1.7298111520671278},
        {0.013029711513380176, -2.2253250803831284},   // tail polynomials in extended
        {0.9999909857226155, 4.288009718495718},       // tail quotient of extended terms
    };
    for (const quantile& c : cases) {
        SCOPED_TRACE("p = " + g17(c.p));
        EXPECT_SAME_DOUBLE(kr::ppnd(c.p), c.z);
    }
}

}  // namespace
