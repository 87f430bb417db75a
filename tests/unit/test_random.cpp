// The uniform generator to the bit: draws, seeds after draws, irandom, clock seeding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "numeric/cpu_features.h"
#include "numeric/draw_sum.h"
#include "numeric/extended.h"
#include "numeric/random.h"
#include "numeric/threshold_bits.h"
#include "test_support.h"

namespace {

using kr_test::g17;


void set_seeds(int32_t s1, int32_t s2, int32_t s3) { kr_test::rng = {s1, s2, s3}; }

void expect_seeds(int32_t s1, int32_t s2, int32_t s3) {
    EXPECT_EQ(kr_test::rng.seed1(), s1);
    EXPECT_EQ(kr_test::rng.seed2(), s2);
    EXPECT_EQ(kr_test::rng.seed3(), s3);
}


TEST(Random, FirstFiveDrawsFromSeeds123) {
    set_seeds(1, 2, 3);
    const double want[] = {0.03381877363047378, 0.7775418875596665, 0.05273524613909042,
                           0.744624074405335, 0.49036219114966934};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("draw " + std::to_string(i + 1));
        EXPECT_SAME_DOUBLE(kr_test::rng.random(), want[i]);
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
        kr_test::rng = c.seeds;
        EXPECT_SAME_DOUBLE(kr_test::rng.random(), c.u);
    }
}

TEST(Random, IrandomOneOrTwo) {
    set_seeds(1, 2, 3);
    const int32_t want[] = {1, 2, 1, 2, 1, 2, 2, 2, 2, 2};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(kr::irandom(kr_test::rng, 1, 2), want[i]) << "call " << i + 1;
}

TEST(Random, IrandomUsesOneDrawAndTruncates) {
    set_seeds(1, 2, 3);
    for (int i = 0; i < 200; ++i) {
        const kr::rand_state before = kr_test::rng;
        const double u = kr_test::rng.random();
        kr_test::rng = before;
        const int32_t got = kr::irandom(kr_test::rng, 1, 2);
        EXPECT_EQ(got, u < 0.5 ? 1 : 2);
        kr_test::rng = before;
        EXPECT_EQ(kr::irandom(kr_test::rng, -3, 6), -3 + int32_t(u * 10));
    }
}

// A product that rounds up to a whole number with a 64-bit significand, though its
// exact value lies below it, gives that number; results as the x87 unit gives them.
TEST(Random, IrandomProductIsExtended) {
    struct product_case {
        double u;
        int32_t n, want;
    };
    const product_case cases[] = {
        {0.45214964355106935, 1000003, 452151},   // exactly 452151 - 2^-53
        {2.384185792125848e-07, 2147483647, 511},  // 512 - 2^-53 keeps its last bit
        {0.99999999999999989, 2147483647, 2147483646},
        {0.99999999999999989, 2049, 2048},
        {0.5, 2147483647, 1073741823},
        {0.98999999999999999, 1073741824, 1063004405},
        {0.99, 1, 0},
    };
    for (const product_case& c : cases) EXPECT_EQ(kr::irandom_general(0, c.n, c.u), c.want) << g17(c.u) << " " << c.n;
    EXPECT_EQ(kr::irandom_general(-3, 10, 0.25), -1);
}

TEST(Random, ZeroSeedStaysZeroAndDrawsStayInUnitInterval) {
    const kr::rand_state cases[] = {{0, 2, 3}, {1, 0, 3}, {1, 2, 0}, {0, 0, 3}, {0, 2, 0}, {1, 0, 0}};
    for (const kr::rand_state& c : cases) {
        SCOPED_TRACE(std::to_string(c.seed1) + " " + std::to_string(c.seed2) + " " +
                     std::to_string(c.seed3));
        kr_test::rng = c;
        for (int i = 0; i < 40000; ++i) {
            const double u = kr_test::rng.random();
            ASSERT_GE(u, 0.0);
            ASSERT_LT(u, 1.0);
            if (c.seed1 == 0) {
                ASSERT_EQ(kr_test::rng.seed1(), 0);
            }
            if (c.seed2 == 0) {
                ASSERT_EQ(kr_test::rng.seed2(), 0);
            }
            if (c.seed3 == 0) {
                ASSERT_EQ(kr_test::rng.seed3(), 0);
            }
        }
    }
    set_seeds(0, 0, 0);
    for (int i = 0; i < 5; ++i) EXPECT_SAME_DOUBLE(kr_test::rng.random(), 0.0);
    expect_seeds(0, 0, 0);
}

// Each seed runs through the whole cycle of its modulus: (a * seed) mod m at every step.
TEST(Random, SeedsFollowTheirCongruences) {
    set_seeds(1, 1, 1);
    int64_t s1 = 1, s2 = 1, s3 = 1;
    for (int i = 0; i < 30323; ++i) {
        kr_test::rng.random();
        s1 = 171 * s1 % 30269;
        s2 = 172 * s2 % 30307;
        s3 = 170 * s3 % 30323;
        ASSERT_EQ(kr_test::rng.seed1(), s1) << "step " << i + 1;
        ASSERT_EQ(kr_test::rng.seed2(), s2) << "step " << i + 1;
        ASSERT_EQ(kr_test::rng.seed3(), s3) << "step " << i + 1;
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
        kr_test::rng = kr::seeds_from_clock(c.t);
        expect_seeds(c.s1, c.s2, c.s3);
    }
}

}  // namespace

namespace {

// The textbook draw: Schrage's steps, the extended sum (by the emulation), the fractional part.
double textbook(kr::rand_state& s) {
    s.seed1 = 171 * (s.seed1 % 177) - 2 * (s.seed1 / 177);
    s.seed2 = 172 * (s.seed2 % 176) - 35 * (s.seed2 / 176);
    s.seed3 = 170 * (s.seed3 % 178) - 63 * (s.seed3 / 178);
    if (s.seed1 < 0) s.seed1 += 30269;
    if (s.seed2 < 0) s.seed2 += 30307;
    if (s.seed3 < 0) s.seed3 += 30323;
    using namespace kr;
    const xreal q = x_add(x_div(x_of_int(s.seed1), x_of_int(30269)), x_div(x_of_int(s.seed2), x_of_int(30307)));
    const double d = x_double(x_add(q, x_div(x_of_int(s.seed3), x_of_int(30323))));
    return d - std::floor(d);
}

// The draws read from the seeds' cycles agree with the arithmetic for seeds in and
// out of range, across a wrap of the cycles and after the state is set from outside.
TEST(Random, CycleTablesAgreeWithTheArithmetic) {
    const kr::rand_state starts[] = {{1, 2, 3},       {30268, 30306, 30322}, {0, 5, 0},     {-5, -77, -1000},
                                     {100000, 3, 7}, {30269, 30307, 30323}, {12345, 0, 0}, {29281, 4868, 25407}};
    for (const kr::rand_state& st : starts) {
        kr::rand_state ref = st;
        kr_test::rng = st;
        for (int k = 0; k < 70000; ++k) {
            double want = textbook(ref);
            double got = kr_test::rng.random();
            ASSERT_EQ(want, got) << st.seed1 << " " << st.seed2 << " " << st.seed3 << " draw " << k;
            ASSERT_EQ(ref.seed1, kr_test::rng.seed1());
            ASSERT_EQ(ref.seed3, kr_test::rng.seed3());
            if (k == 40000) {   // a jump set from outside mid-stream
                ref = {777, 888, 999};
                kr_test::rng = ref;
            }
        }
    }
}

}  // namespace

namespace {

// Runs of draws taken at once are the draws that single calls give, across batch
// ends, in and out of range, and the seeds after them are the same. The draw counter
// counts every draw handed out (a look ahead none), through every change of the seeds.
TEST(Random, RunsOfDrawsEqualSingleDraws) {
    const kr::rand_state starts[] = {{1, 2, 3}, {-5, 100000, 7}, {0, 0, 9}};
    const uint64_t used_at_start = kr_test::rng.draws_used();
    uint64_t handed = 0;
    for (const kr::rand_state& st : starts) {
        kr::rand_state ref = st;
        kr_test::rng = st;
        int k = 0;
        for (int round = 0; round < 400; ++round) {
            const int n = 1 + (round * 37) % 200;
            if (round % 3 == 0) {
                for (int j = 0; j < n; ++j, ++k) ASSERT_EQ(textbook(ref), kr_test::rng.random()) << "draw " << k;
            } else if (round % 3 == 1) {
                const double* run = kr_test::rng.run(n);
                for (int j = 0; j < n; ++j, ++k) ASSERT_EQ(textbook(ref), run[j]) << "draw " << k;
            } else {
                int ready = 0;
                kr_test::rng.peek(n, ready);
                ASSERT_GE(ready, n);
                for (int j = 0; j < n; ++j, ++k) ASSERT_EQ(textbook(ref) < 0.5 ? 1 : 2, kr::irandom(kr_test::rng, 1, 2)) << "draw " << k;
            }
            handed += uint64_t(n);
            ASSERT_EQ(kr_test::rng.draws_used() - used_at_start, handed) << "round " << round;
            ASSERT_EQ(kr_test::rng.draws_since_seeding(), uint64_t(k)) << "round " << round;   // k: draws since kr_test::rng = st
            const kr::rand_state now = kr_test::rng;
            ASSERT_EQ(ref.seed1, now.seed1);
            ASSERT_EQ(ref.seed2, now.seed2);
            ASSERT_EQ(ref.seed3, now.seed3);
        }
    }
}

}  // namespace

namespace {

using kr_test::fnv_bits;
using kr_test::fnv_start;

// 10^6 draws from seeds 1 2 3, hashed bit by bit: the same on every machine. (The
// value was also given by the x87 extended-precision build.)
TEST(Random, HashOfAMillionDraws) {
    kr_test::rng = {1, 2, 3};
    uint64_t h = fnv_start;
    for (int i = 0; i < 1000000; ++i) h = fnv_bits(h, kr_test::rng.random());
    EXPECT_EQ(h, 0xc2e41f3b842200c6ull);
    expect_seeds(29047, 19806, 28575);
}

// Every quotient seed/m of the three moduli, by the emulated division, against long
// division by integers: the 64 leading bits of seed x 2^k / m, rounded to nearest
// (m is odd, so never a tie). The first draw that falls back is checked as well.
TEST(Random, EveryQuotientIsTheRoundedDivision) {
    const int32_t moduli[3] = {30269, 30307, 30323};
    for (int32_t m : moduli) {
        for (int32_t s = 1; s < m; ++s) {
            int k = 63;
            while (((unsigned __int128)s << k) < ((unsigned __int128)m << 63)) ++k;
            const unsigned __int128 n = (unsigned __int128)s << k;
            uint64_t q = uint64_t(n / unsigned(m));
            const uint64_t r = uint64_t(n % unsigned(m));
            if (2 * r > uint64_t(m)) ++q;
            const kr::xreal x = kr::x_div(kr::x_of_int(s), kr::x_of_int(m));
            ASSERT_EQ(x.sig, q) << s << " / " << m;
            ASSERT_EQ(x.exp, -k) << s << " / " << m;
        }
    }
}

// The two parts of every quotient of the three moduli, by integers, against the emulated
// division: hh + ll is q exactly, hh on the 2^-51 grid with |ll| <= 2^-52.
TEST(Random, SplitQuotientsAreTheRoundedDivision) {
    using namespace kr::rng_detail;
    for (int32_t m : {30269, 30307, 30323}) {
        for (int32_t s = 1; s < m; ++s) {
            const kr::xreal q = kr::x_div(kr::x_of_int(s), kr::x_of_int(m));
            const quotient_parts p = split_quotient(s, m);
            const kr::xreal back = kr::x_add(kr::x_of(p.hh), kr::x_of(p.ll));
            ASSERT_TRUE(back.sig == q.sig && back.exp == q.exp) << s << " / " << m;
            ASSERT_EQ(p.hh, std::ldexp(std::nearbyint(std::ldexp(p.hh, 51)), -51)) << s << " / " << m;
            ASSERT_LE(std::fabs(p.ll), 0x1p-52) << s << " / " << m;
        }
    }
}

// The split sum (the plain loop, the vector loop of this machine, AVX2 or NEON, and the one
// draw_run takes) against the emulation: triples along strides, and
// triples whose first two or all three quotients add up to within 2^-40 of 1/2, 1 or 2
// (H near a power of two: the lanes that must fall back, and their neighbours), at
// every length and offset of a run of four lanes.
TEST(Random, SplitDrawsEqualTheEmulation) {
    using namespace kr::rng_detail;
    const int32_t moduli[3] = {30269, 30307, 30323};
    std::vector<double> hh[3], ll[3];
    auto add = [&](const int32_t s[3]) {
        for (int c = 0; c < 3; ++c) {
            const quotient_parts p = split_quotient(s[c], moduli[c]);
            hh[c].push_back(p.hh);
            ll[c].push_back(p.ll);
        }
    };
    for (int i = 0; i < 30000; ++i) {
        int32_t s[3];
        for (int c = 0; c < 3; ++c) s[c] = 1 + int32_t((int64_t(i) * (c + 7) * 1237) % (moduli[c] - 1));
        add(s);
    }
    // Near the powers of two: for each s1 the s2 (and s3) whose quotients bring the sum nearest.
    int near = 0;
    for (int32_t s1 = 1; s1 < moduli[0]; s1 += 7) {
        const double q1 = double(s1) / moduli[0];
        for (double target : {0.5, 1.0, 2.0}) {
            const double want2 = target - q1;
            const int32_t s2 = int32_t(std::lround(want2 * moduli[1]));
            if (s2 >= 1 && s2 < moduli[1]) {
                const double q12 = q1 + double(s2) / moduli[1];
                if (std::fabs(q12 - target) < 1e-5) {
                    const int32_t s[3] = {s1, s2, 1 + s1 % (moduli[2] - 1)};
                    add(s);
                    ++near;
                }
                const int32_t s3 = int32_t(std::lround((target - q12) * moduli[2]));
                if (s3 >= 1 && s3 < moduli[2]) {
                    const int32_t s_all[3] = {s1, s2, s3};
                    add(s_all);
                    ++near;
                }
            }
        }
    }
    ASSERT_GT(near, 1000);
    const size_t quotients = hh[0].size();
    // Inputs of the same kind built on purpose: H12 or H at and beside 1/2, 1 and 2, with
    // the ll values at their bounds and between.
    const double lows[] = {-0x1p-52, -3 * 0x1p-70, 0, 12345 * 0x1p-78, 0x1p-52};
    for (double target : {0.5, 1.0, 2.0}) {
        for (int d = -2; d <= 2; ++d) {
            const double at = target + d * 0x1p-51;
            for (double l1 : lows) {
                for (double l3 : lows) {
                    const double sets[2][3] = {{0.25, at - 0.25, 0.125}, {0.25, 0.125, at - 0.375}};
                    for (const auto& h : sets) {
                        hh[0].push_back(h[0]), hh[1].push_back(h[1]), hh[2].push_back(h[2]);
                        ll[0].push_back(l1), ll[1].push_back(-l3 / 2), ll[2].push_back(l3);
                    }
                }
            }
        }
    }
    const int n = int(hh[0].size());
    std::vector<double> want(static_cast<size_t>(n)), plain(want), wide(want);
    int fell_back = 0, quotients_fell_back = 0;
    for (int i = 0; i < n; ++i) {
        want[size_t(i)] = draw_exact(hh[0][i], ll[0][i], hh[1][i], ll[1][i], hh[2][i], ll[2][i]);
        double u;
        if (draw_split(hh[0][i], ll[0][i], hh[1][i], ll[1][i], hh[2][i], ll[2][i], u))
            ASSERT_EQ(u, want[size_t(i)]) << "entry " << i;
        else
            ++fell_back, quotients_fell_back += size_t(i) < quotients;
    }
    EXPECT_GT(fell_back, 100);                 // the inputs built for it
    EXPECT_LT(quotients_fell_back, n / 1000);  // the generator's own: next to never
    const split_run a{hh[0].data(), ll[0].data()}, b{hh[1].data(), ll[1].data()}, c{hh[2].data(), ll[2].data()};
    draw_run_split_plain(a, b, c, plain.data(), n);
    ASSERT_EQ(0, std::memcmp(plain.data(), want.data(), sizeof(double) * size_t(n)));
    draw_run(a, b, c, wide.data(), n);
    ASSERT_EQ(0, std::memcmp(wide.data(), want.data(), sizeof(double) * size_t(n)));
    using loop = void (*)(split_run, split_run, split_run, double*, int);
    loop vector_loop = nullptr;
#if defined(__x86_64__)
    if (kr::have_avx2()) vector_loop = draw_run_split_avx2;
#elif defined(__aarch64__)
    vector_loop = draw_run_split_neon;
#endif
    if (!vector_loop) GTEST_SKIP() << "no vector loop here";
    for (int from : {0, 1, 2, 3}) {
        for (int len : {n - 3, 1, 3, 4, 5, 255}) {
            const split_run a2{a.hh + from, a.ll + from}, b2{b.hh + from, b.ll + from}, c2{c.hh + from, c.ll + from};
            vector_loop(a2, b2, c2, wide.data(), len);
            ASSERT_EQ(0, std::memcmp(want.data() + from, wide.data(), sizeof(double) * size_t(len))) << from << " " << len;
        }
    }
}

// Draws where the fast path falls back, with the results of the extended sum (the x87
// unit's): the first three whose exact sum of quotients, rounded once, differs in the
// last bit (from seeds 1 2 3: draws 4842, 6673 and 13961), and fallbacks that agree.
TEST(Random, DrawsNearMidpoints) {
    struct draw_case {
        kr::rand_state before;
        double u;
    };
    const draw_case cases[] = {
        {{11493, 2068, 15347}, 0.70431323394600032},    // rounded once: ...600054
        {{5007, 21127, 1202}, 0.92619057180925024},     // ...925046
        {{29988, 17851, 27526}, 0.040702467540483678},  // ...48390
        {{18474, 29099, 1629}, 0.64294666858920269},
        {{16542, 7232, 14547}, 0.049832592153437494},   // in double throughout: ...437272
        {{0, 0, 0}, 0.0},
    };
    for (const draw_case& c : cases) {
        kr_test::rng = c.before;
        EXPECT_SAME_DOUBLE(kr_test::rng.random(), c.u);
        kr::rand_state s = c.before;
        EXPECT_SAME_DOUBLE(textbook(s), c.u);
    }
    kr_test::rng = {1, 2, 3};
    for (int i = 0; i < 4841; ++i) kr_test::rng.random();
    expect_seeds(11493, 2068, 15347);
    EXPECT_SAME_DOUBLE(kr_test::rng.random(), 0.70431323394600032);
}

}  // namespace

// Runs of draws against thresholds as bits, one draw a threshold and two, over lengths that end
// inside a word, on one and past it: each bit is the comparison u > cut, a draw equal to its
// threshold (and the next double down) not above it, the next double up above it.
TEST(ThresholdBits, EachBitIsItsComparison) {
    kr_test::rng = {11, 12, 13};
    for (const int n : {1, 5, 31, 32, 33, 63, 64, 65, 130, 512}) {
        std::vector<double> cut(static_cast<size_t>(n)), u(2 * static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) cut[size_t(i)] = kr_test::rng.random();
        for (int i = 0; i < 2 * n; ++i) {
            const double c = cut[size_t(i / 2)];
            const int kind = i % 5;   // equal, a double down, a double up, any two
            u[size_t(i)] = kind == 0 ? c : kind == 1 ? std::nextafter(c, 0.0) : kind == 2 ? std::nextafter(c, 1.0) : kr_test::rng.random();
        }
        std::vector<uint64_t> one(size_t(n + 63) / 64 + 1, 0xdeadull), two(size_t(2 * n + 63) / 64 + 1, 0xdeadull);
        std::vector<double> u_one(u.begin(), u.begin() + n), cut_one(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) cut_one[size_t(i)] = cut[size_t(i / 2)];
        kr::threshold_bits(u_one.data(), cut_one.data(), n, one.data());
        kr::threshold_pair_bits(u.data(), cut.data(), n, two.data());
        for (int i = 0; i < 64 * ((n + 63) / 64); ++i)
            ASSERT_EQ(one[size_t(i / 64)] >> (i % 64) & 1, i < n && u_one[size_t(i)] > cut_one[size_t(i)] ? 1u : 0u) << n << " " << i;
        for (int i = 0; i < 64 * ((2 * n + 63) / 64); ++i)
            ASSERT_EQ(two[size_t(i / 64)] >> (i % 64) & 1, i < 2 * n && u[size_t(i)] > cut[size_t(i / 2)] ? 1u : 0u) << n << " " << i;
        ASSERT_EQ(kr::split_even_odd(two[0]) & 1, two[0] & 1);
        for (int i = 0; i < 32; ++i) {
            ASSERT_EQ(kr::split_even_odd(two[0]) >> i & 1, two[0] >> (2 * i) & 1);
            ASSERT_EQ(kr::split_even_odd(two[0]) >> (32 + i) & 1, two[0] >> (2 * i + 1) & 1);
        }
    }
}
