// The uniform generator to the bit: draws, seeds after draws, irandom, clock seeding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/random.h"
#include "test_support.h"

namespace {

using kr_test::g17;


void set_seeds(int32_t s1, int32_t s2, int32_t s3) { kr::rand = {s1, s2, s3}; }

void expect_seeds(int32_t s1, int32_t s2, int32_t s3) {
    EXPECT_EQ(kr::rand.seed1(), s1);
    EXPECT_EQ(kr::rand.seed2(), s2);
    EXPECT_EQ(kr::rand.seed3(), s3);
}


TEST(Random, FirstFiveDrawsFromSeeds123) {
    set_seeds(1, 2, 3);
    const double want[] = {0.03381877363047378, 0.7775418875596665, 0.05273524613909042,
                           0.744624074405335, 0.49036219114966934};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("draw " + std::to_string(i + 1));
        EXPECT_SAME_DOUBLE(kr::random(), want[i]);
        if (i == 0) expect_seeds(171, 344, 510);
    }
    expect_seeds(4134, 7345, 3379);
}

// Draws whose last bit depends on adding the first two quotients before the third.
TEST(Random, SumOrder) {
    struct draw_case {
        kr::rand_state seeds;
        double u;
    };
    const draw_case cases[] = {
        {{23196, 11386, 17421}, 0.32810651017618375},   // s1 + (s2 + s3) differs
        {{6497, 7885, 26780}, 0.59004699371619718},     // (s1 + s3) + s2 differs
    };
    for (const draw_case& c : cases) {
        kr::rand = c.seeds;
        EXPECT_SAME_DOUBLE(kr::random(), c.u);
    }
}

TEST(Random, IrandomOneOrTwo) {
    set_seeds(1, 2, 3);
    const int32_t want[] = {1, 2, 1, 2, 1, 2, 2, 2, 2, 2};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(kr::irandom(1, 2), want[i]) << "call " << i + 1;
}

TEST(Random, IrandomUsesOneDrawAndTruncates) {
    set_seeds(1, 2, 3);
    for (int i = 0; i < 200; ++i) {
        const kr::rand_state before = kr::rand;
        const double u = kr::random();
        kr::rand = before;
        const int32_t got = kr::irandom(1, 2);
        EXPECT_EQ(got, u < 0.5 ? 1 : 2);
        kr::rand = before;
        EXPECT_EQ(kr::irandom(-3, 6), -3 + int32_t(u * 10));
    }
}

TEST(Random, ZeroSeedStaysZeroAndDrawsStayInUnitInterval) {
    const kr::rand_state cases[] = {{0, 2, 3}, {1, 0, 3}, {1, 2, 0}, {0, 0, 3}, {0, 2, 0}, {1, 0, 0}};
    for (const kr::rand_state& c : cases) {
        SCOPED_TRACE(std::to_string(c.seed1) + " " + std::to_string(c.seed2) + " " +
                     std::to_string(c.seed3));
        kr::rand = c;
        for (int i = 0; i < 40000; ++i) {
            const double u = kr::random();
            ASSERT_GE(u, 0.0);
            ASSERT_LT(u, 1.0);
            if (c.seed1 == 0) {
                ASSERT_EQ(kr::rand.seed1(), 0);
            }
            if (c.seed2 == 0) {
                ASSERT_EQ(kr::rand.seed2(), 0);
            }
            if (c.seed3 == 0) {
                ASSERT_EQ(kr::rand.seed3(), 0);
            }
        }
    }
    set_seeds(0, 0, 0);
    for (int i = 0; i < 5; ++i) EXPECT_SAME_DOUBLE(kr::random(), 0.0);
    expect_seeds(0, 0, 0);
}

// Each seed runs through the whole cycle of its modulus: (a * seed) mod m at every step.
TEST(Random, SeedsFollowTheirCongruences) {
    set_seeds(1, 1, 1);
    int64_t s1 = 1, s2 = 1, s3 = 1;
    for (int i = 0; i < 30323; ++i) {
        kr::random();
        s1 = 171 * s1 % 30269;
        s2 = 172 * s2 % 30307;
        s3 = 170 * s3 % 30323;
        ASSERT_EQ(kr::rand.seed1(), s1) << "step " << i + 1;
        ASSERT_EQ(kr::rand.seed2(), s2) << "step " << i + 1;
        ASSERT_EQ(kr::rand.seed3(), s3) << "step " << i + 1;
    }
}

TEST(Random, ClockSeeding) {
    struct clock_case {
        int32_t t, s1, s2, s3;
    };
    const clock_case cases[] = {
        {1000000000, 19700, 4868, 25407},
        {2147483647, 331, 14774, 17977},
        {29283, 1, 1, 6592},       // above 29282: the second seed is (t div 29282) mod 29282
        {29282, 0, 6173, 15844},   // 29282 and below: the second seed comes from the first
        {1000, 1000, 15225, 1972},
    };
    for (const clock_case& c : cases) {
        SCOPED_TRACE("t = " + std::to_string(c.t));
        set_seeds(-1, -1, -1);
        kr::seed_from_clock(c.t);
        expect_seeds(c.s1, c.s2, c.s3);
    }
}

}  // namespace

namespace {

// The textbook draw: Schrage's steps, the extended sum, the fractional part.
double textbook(kr::rand_state& s) {
    s.seed1 = 171 * (s.seed1 % 177) - 2 * (s.seed1 / 177);
    s.seed2 = 172 * (s.seed2 % 176) - 35 * (s.seed2 / 176);
    s.seed3 = 170 * (s.seed3 % 178) - 63 * (s.seed3 / 178);
    if (s.seed1 < 0) s.seed1 += 30269;
    if (s.seed2 < 0) s.seed2 += 30307;
    if (s.seed3 < 0) s.seed3 += 30323;
    long double q = (long double)s.seed1 / 30269.0L + (long double)s.seed2 / 30307.0L;
    double d = (double)(q + (long double)s.seed3 / 30323.0L);
    return d - std::floor(d);
}

// The draws read from the seeds' cycles agree with the arithmetic for seeds in and
// out of range, across a wrap of the cycles and after the state is set from outside.
TEST(Random, CycleTablesAgreeWithTheArithmetic) {
    const kr::rand_state starts[] = {{1, 2, 3},       {30268, 30306, 30322}, {0, 5, 0},     {-5, -77, -1000},
                                     {100000, 3, 7}, {30269, 30307, 30323}, {12345, 0, 0}, {29281, 4868, 25407}};
    for (const kr::rand_state& st : starts) {
        kr::rand_state ref = st;
        kr::rand = st;
        for (int k = 0; k < 70000; ++k) {
            double want = textbook(ref);
            double got = kr::random();
            ASSERT_EQ(want, got) << st.seed1 << " " << st.seed2 << " " << st.seed3 << " draw " << k;
            ASSERT_EQ(ref.seed1, kr::rand.seed1());
            ASSERT_EQ(ref.seed3, kr::rand.seed3());
            if (k == 40000) {   // a jump set from outside mid-stream
                ref = {777, 888, 999};
                kr::rand = ref;
            }
        }
    }
}

}  // namespace

namespace {

// Runs of draws taken at once are the draws that single calls give, across batch
// ends, in and out of range, and the seeds after them are the same.
TEST(Random, RunsOfDrawsEqualSingleDraws) {
    const kr::rand_state starts[] = {{1, 2, 3}, {-5, 100000, 7}, {0, 0, 9}};
    for (const kr::rand_state& st : starts) {
        kr::rand_state ref = st;
        kr::rand = st;
        int k = 0;
        for (int round = 0; round < 400; ++round) {
            const int n = 1 + (round * 37) % 200;
            if (round % 3 == 0) {
                for (int j = 0; j < n; ++j, ++k) ASSERT_EQ(textbook(ref), kr::random()) << "draw " << k;
            } else {
                const double* run = kr::random_run(n);
                for (int j = 0; j < n; ++j, ++k) ASSERT_EQ(textbook(ref), run[j]) << "draw " << k;
            }
            const kr::rand_state now = kr::rand;
            ASSERT_EQ(ref.seed1, now.seed1);
            ASSERT_EQ(ref.seed2, now.seed2);
            ASSERT_EQ(ref.seed3, now.seed3);
        }
    }
}

}  // namespace
