// Set rows that the console alone does not show: the seeds reduced into range, and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "text/words.h"
#include "model/set_commands.h"
#include "model/settings.h"
#include "numeric/random.h"
#include "test_support.h"

namespace {

// Builds the blank-padded columns that the commands read; no terminating null is stored. The
// caller must keep to the number and width of words the array holds, as neither is checked.
kr::command_words words(std::initializer_list<const char*> list) {
    kr::command_words w;
    std::memset(w.w, ' ', sizeof w.w);
    for (const char* s : list) {
        std::memcpy(w.w[w.count], s, std::strlen(s));
        ++w.count;
    }
    return w;
}

// set seeds as the command loop runs it: the test's generator seeded when the seeds are taken.
void seed(const kr::command_words& w) {
    kr::rand_state s;
    // The generator is replaced only when the seeds are taken, so a refusal leaves the running
    // stream as it was.
    if (kr::set_seeds(w, s)) kr_test::rng = s;
}

const std::string seeds_refused = "ERROR: seeds must not all be zero; seeds unchanged.\n";

// The moduli are 30269, 30307 and 30323. Negative seeds wrap upward (-1 becomes 30268), absent
// words count as 0, and a word that is no number counts as -9999, giving 20270 for the first seed.
TEST(ModelSetSeeds, EachSeedIsReducedByItsOwnModulus) {
    struct {
        kr::command_words w;
        int32_t s1, s2, s3;
    } cases[] = {
        {words({"set", "seeds", "1", "2", "3"}), 1, 2, 3},
        {words({"set", "seeds", "30270", "30309", "30326"}), 1, 2, 3},
        {words({"set", "seeds", "-1", "-2", "-3"}), 30268, 30305, 30320},
        {words({"set", "seeds", "0", "0", "5"}), 0, 0, 5},
        {words({"set", "seeds", "2147483647", "-2147483647", "30322"}), 19173, 9759, 30322},
        {words({"set", "seeds", "7"}), 7, 0, 0},
        {words({"set", "seeds", "x", "30307", "1"}), 30269 - 9999, 0, 1},
    };
    kr::model_settings m;
    for (const auto& c : cases) {
        // Seeds that no case expects, so a command that changed nothing would show.
        kr_test::rng = {11, 12, 13};
        EXPECT_EQ("", kr_test::console_of([&] { seed(c.w); })) << c.s1;
        EXPECT_EQ(c.s1, kr_test::rng.seed1());
        EXPECT_EQ(c.s2, kr_test::rng.seed2());
        EXPECT_EQ(c.s3, kr_test::rng.seed3());
    }
}

// Seeds 1, 2, 3 reached through multiples of the moduli give the same stream.
TEST(ModelSetSeeds, ReducedSeedsGiveTheSameDraws) {
    kr::model_settings m;
    // 60539 - 2 * 30269 = 1, -30305 + 30307 = 2 and 90972 - 3 * 30323 = 3.
    seed(words({"set", "seeds", "60539", "-30305", "90972"}));
    // The first step makes the seeds 171, 344 and 510; the draw is the fraction of 171/30269 +
    // 344/30307 + 510/30323, about 0.0338.
    EXPECT_EQ(0.03381877363047378, kr_test::rng.random());
    EXPECT_EQ(0.7775418875596665, kr_test::rng.random());
}

// The zero test comes after the reduction, so nonzero multiples of the moduli are refused too.
// From three zeros the multiplicative generator would never move.
TEST(ModelSetSeeds, AllZeroIsRefused) {
    const kr::command_words refused[] = {
        words({"set", "seeds", "0", "0", "0"}),
        words({"set", "seeds"}),
        words({"set", "seeds", "30269", "-60614", "30323"}),
    };
    kr::model_settings m;
    for (const auto& w : refused) {
        kr_test::rng = {11, 12, 13};
        EXPECT_EQ(seeds_refused, kr_test::console_of([&] { seed(w); }));
        EXPECT_EQ(11, kr_test::rng.seed1());
        EXPECT_EQ(12, kr_test::rng.seed2());
        EXPECT_EQ(13, kr_test::rng.seed3());
    }
}

// Counts that do not fit a 32-bit integer, or are not numbers at all, are out of room.
TEST(ModelSetNall, HugeCountsAreRefused) {
    const char* refused[] = {"11", "-1", "1e10", "-1e10", "3e9", "1d300", "1e308", "-9999"};
    for (const char* v : refused) {
        kr::model_settings m;
        EXPECT_EQ("ERROR: number of marker alleles must be 0 to 10.\n",
                  kr_test::console_of([&] { kr::set_nall(words({"set", "nall", v}), m); }))
            << v;
        // A refusal leaves both defaults alone: four alleles, and the heterozygosity of four equal
        // ones, 1 - 4 * (1/4)^2 = 0.75.
        EXPECT_EQ(4, m.alleles.nall) << v;
        EXPECT_EQ(0.75, m.alleles.het) << v;
    }
    // The fraction is cut toward zero before the range check, so 10.99 passes as 10 and -0.9 as 0.
    // "perfect", or its short form "per", means 0.
    const struct {
        const char* v;
        int nall;
    } taken[] = {{"10", 10}, {"10.99", 10}, {"0", 0}, {"-0.9", 0}, {"perfect", 0}, {"per", 0}, {"2.5", 2}};
    for (const auto& c : taken) {
        kr::model_settings m;
        EXPECT_EQ("", kr_test::console_of([&] { kr::set_nall(words({"set", "nall", c.v}), m); })) << c.v;
        EXPECT_EQ(c.nall, m.alleles.nall) << c.v;
    }
}

}  // namespace
