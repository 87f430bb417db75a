// Normal deviates and normal quantiles to the bit, with the draws each deviate consumes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "numeric/cpu_features.h"
#include "numeric/extended.h"
#include "numeric/normal.h"
#include "numeric/quantile.h"
#include "numeric/random.h"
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
    kr_test::rng = {1, 2, 3};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("deviate " + std::to_string(i + 1));
        EXPECT_SAME_DOUBLE(kr::rannor(kr_test::rng, 0.0, 1.0), want[i].value);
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
        kr_test::rng = c.seeds;
        EXPECT_SAME_DOUBLE(kr::rannor(kr_test::rng, 0.0, 1.0), c.value);
        EXPECT_TRUE(kr_test::took_draws(c.seeds, c.draws));
    }
}

// With mean 0 and sd 1 every result is a single-precision value; mean and sd
// scale that value in extended precision with one rounding to double.
TEST(Rannor, SinglePrecisionDeviatesScaledOnce) {
    kr_test::rng = {1, 2, 3};
    for (int i = 0; i < 2000; ++i) {
        const kr::rand_state before = kr_test::rng;
        const double z = kr::rannor(kr_test::rng, 0.0, 1.0);
        ASSERT_EQ(double(float(z)), z);
        const kr::rand_state after = kr_test::rng;
        kr_test::rng = before;
        const double scaled = kr::rannor(kr_test::rng, 10.0, 0.3);
        const kr::xreal want = kr::x_add(kr::x_mul(kr::x_of(z), kr::x_of(0.3)), kr::x_of(10.0));
        EXPECT_SAME_DOUBLE(scaled, kr::x_double(want));
        EXPECT_EQ(kr_test::rng.seed1(), after.seed1);
        EXPECT_EQ(kr_test::rng.seed2(), after.seed2);
        EXPECT_EQ(kr_test::rng.seed3(), after.seed3);
    }
}

TEST(Rannor, ScaledDeviatesFromSeeds123) {
    kr_test::rng = {1, 2, 3};
    const double want[] = {10.135726347565651, 9.9812770444899801, 10.328296232223511, 10.175985223054886,
                           9.8622340291738517};
    for (double w : want) EXPECT_SAME_DOUBLE(kr::rannor(kr_test::rng, 10.0, 0.3), w);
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

namespace {

using kr_test::fnv_bits;
using kr_test::fnv_start;

float float_of_bits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// Hashes of deviates, trait sums and quantiles from fixed seeds, bit by bit: the same
// on every machine (and the same as the x87 extended-precision build gave).
TEST(Hashes, DeviatesSumsQuantiles) {
    uint64_t h = fnv_start;
    kr_test::rng = {1, 2, 3};
    for (int i = 0; i < 100000; ++i) h = fnv_bits(h, kr::rannor(kr_test::rng, 0, 1));
    EXPECT_EQ(h, 0x600b9b3561dbc070ull) << "rannor(0, 1)";

    h = fnv_start;
    kr_test::rng = {4, 5, 6};
    for (int i = 0; i < 10000; ++i) h = fnv_bits(h, kr::rannor(kr_test::rng, 10.0, 0.3));
    EXPECT_EQ(h, 0x54676dee43ce07dbull) << "rannor(10, 0.3)";

    // Trait sums as the simulation forms them: mean, polygenic part, genotype value,
    // shared and own environment, from terms of varied sizes.
    h = fnv_start;
    kr_test::rng = {7, 8, 9};
    const double means[4] = {0, 100, -3.5, 0.001};
    const double scales[3] = {0, std::sqrt(2 * 0.3 / 10), std::sqrt(2 * 1e-6 / 4)};
    const double sds[4] = {0, std::sqrt(0.5), std::sqrt(0.2), std::sqrt(1e-9)};
    for (int i = 0; i < 100000; ++i) {
        double t[5];
        t[0] = means[i % 4];
        const int score = kr::irandom(kr_test::rng, 1, 2) + kr::irandom(kr_test::rng, 1, 2) - 3;
        t[1] = (score + kr::irandom(kr_test::rng, 1, 2) * 2 - 3) * scales[(i / 4) % 3];
        t[2] = double(kr::irandom(kr_test::rng, 1, 2) + kr::irandom(kr_test::rng, 1, 2) - 3);
        t[3] = sds[(i / 12) % 4] * kr::rannor(kr_test::rng, 0, 1);
        t[4] = sds[(i / 3) % 4] * kr::rannor(kr_test::rng, 0, 1);
        h = fnv_bits(h, kr::extended_sum(t, 5));
    }
    EXPECT_EQ(h, 0x4472dc91e7c7af81ull) << "trait sums";

    h = fnv_start;
    kr_test::rng = {10, 11, 12};
    for (int i = 0; i < 10000; ++i) {
        const double u = kr_test::rng.random();
        const double p = i % 3 == 0 ? u : (i % 3 == 1 ? u * u * u * u * 1e-3 : 1 - u * 1e-6);
        h = fnv_bits(h, kr::ppnd(p));
    }
    EXPECT_EQ(h, 0xc84059bd715ee87bull) << "ppnd";
}

// Step 2 where the double product is a midpoint between floats: rounded twice it would
// lose its last bit (as a double-double long double did).
TEST(RannorSteps, CentredNearMidpoints) {
    struct step_case {
        float v, want;
    };
    const step_case cases[] = {
        {0x1.4aa272p-1f, 0.250084072f},   // the double product rounds to 0.250084043
        {0x1.4ab5fap-1f, 0.250339717f},
        {0x1.4ac982p-1f, 0.250595361f},
        {0.5f, 0.0f},
        {0.0f, -0.8578f},
    };
    for (const step_case& c : cases) EXPECT_EQ(kr::leva::centred_v(c.v), c.want) << c.v;
}

// The steps with a closed form, over every float of [1/4, 1) and a sample below: the
// fast paths give what the emulation gives.
TEST(RannorSteps, EveryFloatAgreesWithTheEmulation) {
    constexpr double leva_s = 0.449871, leva_t = -0.386595;
    auto check = [](float f) {
        ASSERT_EQ(kr::leva::centred_v(f), kr::leva::centred_v_general(f)) << f;
        ASSERT_EQ(kr::leva::single_difference(f, leva_s), kr::leva::single_difference_general(f, leva_s)) << f;
        ASSERT_EQ(kr::leva::single_difference(f, leva_t), kr::leva::single_difference_general(f, leva_t)) << f;
    };
    for (uint32_t b = 0x3e800000u; b < 0x3f800000u; ++b) check(float_of_bits(b));   // [1/4, 1)
    for (uint32_t b = 0; b < 0x3e800000u; b += 4099) check(float_of_bits(b));       // below, 0 included
    for (uint32_t b = 0x30000000u - 64; b < 0x30000000u + 64; ++b) check(float_of_bits(b));   // about 2^-31
    check(1.0f);
}

// single(ln u) with the machine's log as a guess equals the correctly rounded log rounded to single.
TEST(RannorSteps, LogToSingle) {
    for (uint32_t b = 0x33800000u; b < 0x3f800000u; b += 9973) {
        const float u = float_of_bits(b);
        ASSERT_EQ(kr::leva::log_single(u), kr::leva::log_single_general(u)) << u;
    }
    EXPECT_EQ(kr::leva::log_single(1.0f), 0.0f);
    EXPECT_EQ(kr::leva::log_single(0.5f), -0.693147182f);
}

}  // namespace

// The generator's batch, reached by the one peer its class names: draws set by hand.
struct kr::generator_batch_access {
    static auto& of(generator& g) { return g.b_; }
};

namespace {

// The forms of rannor_points, each judged against rannor_point called once a point.
struct points_form {
    const char* name;
    void (*run)(kr::generator&, kr::leva_point*, int);
};
std::vector<points_form> points_forms() {
    std::vector<points_form> forms = {{"rannor_points", kr::rannor_points}, {"plain", kr::leva::points_plain}};
#if defined(__x86_64__)
    if (kr::have_avx2()) forms.push_back({"avx2", kr::leva::points_avx2});
#endif
    return forms;
}

bool same_point(const kr::leva_point& a, const kr::leva_point& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Runs of every length 1 to 21 from several seeds, a single draw between some of them (so the
// runs start at every offset in the batch and cross its top-ups): the same points, the same
// draws taken.
TEST(RannorPoints, RunsGiveWhatOnePointAtATimeGives) {
    const kr::rand_state seeds[] = {{1, 2, 3}, {30268, 30306, 30322}, {12345, 54321, 777}, {40000, 5, 9}};
    constexpr int calls = 3000;
    for (const points_form& form : points_forms()) {
        for (const kr::rand_state& s : seeds) {
            SCOPED_TRACE(std::string(form.name) + " from seeds " + std::to_string(s.seed1));
            std::vector<kr::leva_point> want;
            std::vector<double> between;
            kr_test::rng = s;
            for (int i = 0; i < calls; ++i) {
                for (int k = 0; k <= i % 21; ++k) want.push_back(kr::rannor_point(kr_test::rng));
                if (i % 5 == 0) between.push_back(kr_test::rng.random());
            }
            const kr::rand_state end = kr_test::rng;
            kr_test::rng = s;
            size_t at = 0, single = 0;
            for (int i = 0; i < calls; ++i) {
                const int n = i % 21 + 1;
                kr::leva_point got[21];
                form.run(kr_test::rng, got, n);
                for (int k = 0; k < n; ++k, ++at) {
                    ASSERT_TRUE(same_point(got[k], want[at])) << "call " << i << " point " << k;
                }
                if (i % 5 == 0) {
                    ASSERT_EQ(kr_test::rng.random(), between[single++]) << "after call " << i;
                }
            }
            EXPECT_EQ(kr_test::rng.seed1(), end.seed1);
            EXPECT_EQ(kr_test::rng.seed2(), end.seed2);
            EXPECT_EQ(kr_test::rng.seed3(), end.seed3);
        }
    }
}

// Pairs of draws that the fast checks leave to the scalar attempt, written into the batch in
// every lane position, at its start and at its end (where reading ahead tops it up).
TEST(RannorPoints, PairsLeftToTheScalarAttempt) {
    const double edge[][2] = {
        {0x1.ccaafcp-2, 0.3},                 // u - s a float midpoint
        {0.4, 0x1.4aa272p-1},                 // v's product a float midpoint
        {0.4, 1e-10},                         // v below 2^-29
        {0.6, 0.0},                           // v = 0
        {0.7, 0.5},                           // v centred to 0
        {0x1.feb4bep-1, 0x1.0b4078p-1},       // q below r1 in double, above it in single
        {0x1.fff5f6p-1, 0x1.0bfa12p-1},       // q above r2 in double, below it in single
        {0.99, 0.99},                         // rejected
    };
    constexpr int pairs = sizeof edge / sizeof edge[0];
    auto& b = kr::generator_batch_access::of(kr_test::rng);
    static std::remove_reference_t<decltype(b)> saved;
    for (const points_form& form : points_forms()) {
        for (int at_end = 0; at_end < 2; ++at_end) {
            for (int offset = 0; offset < 8; ++offset) {
                SCOPED_TRACE(std::string(form.name) + (at_end ? " at the end" : " at the start") + ", offset " +
                             std::to_string(offset));
                kr_test::rng = {1, 2, 3};
                kr_test::rng.random();
                b.next = at_end ? b.count - 2 * pairs - offset : 1 + offset;
                for (int i = 0; i < pairs; ++i)
                    for (int j = 0; j < 2; ++j) b.u[b.next + 2 * i + j] = edge[(i + offset) % pairs][j];
                saved = b;
                kr::leva_point want[21], got[21];
                for (kr::leva_point& p : want) p = kr::rannor_point(kr_test::rng);
                const double next_draw = kr_test::rng.random();
                b = saved;
                form.run(kr_test::rng, got, 21);
                for (int k = 0; k < 21; ++k) {
                    ASSERT_TRUE(same_point(got[k], want[k])) << "point " << k;
                }
                EXPECT_EQ(kr_test::rng.random(), next_draw);
            }
        }
    }
}

}  // namespace
