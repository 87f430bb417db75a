// Jump-ahead of the seeds against the generator's own draws and against stepping each seed on its
// cycle; the streams that the period holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

#include "numeric/random.h"
#include "numeric/seed_jump.h"
#include "test_support.h"

namespace {

// One step of one seed by the generator's rule, written out again: (a x seed) mod m.
int32_t step(int32_t s, int k) {
    const kr::generator_component c = kr::generator_components[k];
    return int32_t(int64_t(c.a) * s % c.m);
}

using kr::seed_of;

void expect_same(const kr::rand_state& got, const kr::rand_state& want) {
    EXPECT_EQ(got.seed1, want.seed1);
    EXPECT_EQ(got.seed2, want.seed2);
    EXPECT_EQ(got.seed3, want.seed3);
}

TEST(SeedJump, SmallJumpsAreTheGeneratorsDraws) {
    const kr::rand_state starts[] = {{1, 2, 3}, {30268, 30306, 30322}, {0, 17, 29281}, {12345, 0, 0}};
    for (const kr::rand_state& s : starts) {
        kr_test::rng = s;
        for (uint64_t n = 0; n <= 1000; ++n) {
            SCOPED_TRACE("draws " + std::to_string(n));
            expect_same(kr::jump_seeds(s, n), kr::rand_state(kr_test::rng));
            if (::testing::Test::HasFailure()) return;
            kr_test::rng.random();
        }
    }
}

// Every multiplier is a primitive root of its modulus: stepping a seed m - 1 times, and no
// fewer, brings it back; so 2^32 x (k - 1) draws are (2^32 x (k - 1)) mod (m - 1) steps.
TEST(SeedJump, ReplicateSeedsEqualSteppingOnEachCycle) {
    for (int k = 0; k < 3; ++k) {
        const int32_t m = kr::generator_components[k].m;
        int32_t s = step(1, k), steps = 1;
        while (s != 1) s = step(s, k), ++steps;
        EXPECT_EQ(steps, m - 1);
    }
    const kr::rand_state master{1, 2, 3};
    for (uint64_t rep : {uint64_t(1), uint64_t(2), uint64_t(3), uint64_t(20), uint64_t(1619)}) {
        SCOPED_TRACE("replicate " + std::to_string(rep));
        int32_t want[3];
        for (int k = 0; k < 3; ++k) {
            const uint64_t cycle = uint64_t(kr::generator_components[k].m) - 1;
            want[k] = seed_of(master, k);
            for (uint64_t i = 0; i < (kr::stream_draws * (rep - 1)) % cycle; ++i) want[k] = step(want[k], k);
        }
        expect_same(kr::replicate_seeds(master, rep), kr::rand_state{want[0], want[1], want[2]});
        expect_same(kr::replicate_seeds(master, rep), kr::jump_seeds(master, kr::stream_draws * (rep - 1)));
    }
    // Replicate 2 of 1 2 3, each seed times its multiplier to the power 2^32.
    expect_same(kr::replicate_seeds(master, 2), kr::rand_state{2259, 6989, 13638});
    // Past 2^32 replicates the jump no longer fits 64 bits; the period makes it the same state.
    const uint64_t period = kr::seed_period(master);
    const uint64_t big = (uint64_t(1) << 33) + 5;
    const unsigned __int128 draws = static_cast<unsigned __int128>(kr::stream_draws) * (big - 1);
    expect_same(kr::replicate_seeds(master, big), kr::jump_seeds(master, uint64_t(draws % period)));
}

TEST(SeedJump, PeriodAndStreams) {
    const uint64_t full = std::lcm(std::lcm(uint64_t(30268), uint64_t(30306)), uint64_t(30322));
    EXPECT_EQ(kr::seed_period({1, 2, 3}), full);
    EXPECT_EQ(kr::stream_count({1, 2, 3}), full >> 32);
    EXPECT_EQ(kr::stream_count({1, 2, 3}), 1619u);
    // The draws of stream 1619 end before the period returns to the master seeds.
    EXPECT_LE(kr::stream_count({1, 2, 3}) * kr::stream_draws, full);
    // A seed of 0 stays 0: the period is the other two components' alone, too short for two streams.
    EXPECT_EQ(kr::seed_period({0, 2, 3}), std::lcm(uint64_t(30306), uint64_t(30322)));
    EXPECT_EQ(kr::stream_count({0, 2, 3}), 1u);
    EXPECT_EQ(kr::stream_count({0, 0, 3}), 1u);
    expect_same(kr::jump_seeds({0, 2, 0}, kr::stream_draws), kr::rand_state{0, 6989, 0});
}

TEST(SeedJump, SeedsInRange) {
    EXPECT_TRUE(kr::seeds_in_range({1, 2, 3}));
    EXPECT_TRUE(kr::seeds_in_range({0, 0, 30322}));
    EXPECT_TRUE(kr::seeds_in_range({30268, 30306, 30322}));
    EXPECT_TRUE(kr::seeds_in_range({0, 0, 0}));
    EXPECT_FALSE(kr::seeds_in_range({30269, 1, 1}));
    EXPECT_FALSE(kr::seeds_in_range({1, 30307, 1}));
    EXPECT_FALSE(kr::seeds_in_range({1, 1, 30323}));
    EXPECT_FALSE(kr::seeds_in_range({-1, 1, 1}));
    EXPECT_TRUE(kr::seeds_all_zero({0, 0, 0}));
    EXPECT_FALSE(kr::seeds_all_zero({0, 0, 1}));
}

}  // namespace
