// The 64-bit-significand emulation, the extended trait sum, the correctly rounded exp and log,
// and the build's floating point (no contraction, no excess precision).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "numeric/exact_math.h"
#include "numeric/extended.h"
#include "test_support.h"

#ifdef KINROLL_HAVE_MPFR
#include <mpfr.h>
#endif

namespace {

using kr::xreal;
using kr_test::g17;

uint64_t bits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

void expect_x(const xreal& x, uint64_t sig, int32_t exp, bool neg = false) {
    EXPECT_EQ(x.sig, sig);
    EXPECT_EQ(x.exp, exp);
    EXPECT_EQ(x.neg, neg);
}

constexpr uint64_t top = uint64_t(1) << 63;

// The fast paths rest on IEEE double arithmetic as written: TwoSum's error term of
// 1 + 2^-60 is 2^-60 only without excess precision, and x y - p for p = x y is 0 only
// when the compiler does not contract it into a fused multiply-add.
TEST(FloatingPoint, NoContractionNoExcessPrecision) {
    volatile double va = 1.0, vb = 0x1p-60, vx = 1 + 0x1p-30, vy = 1 - 0x1p-30;
    const double a = va, b = vb;
    const double s = a + b;
    const double bb = s - a;
    const double e = (a - (s - bb)) + (b - bb);
    EXPECT_EQ(s, 1.0);
    EXPECT_EQ(e, 0x1p-60) << "excess precision: the double sum kept more bits";
    const double p = vx * vy;
    const double err = vx * vy - p;
    EXPECT_EQ(p, 1.0);
    EXPECT_EQ(err, 0.0) << "x * y - p was contracted into a fused multiply-add";
}

TEST(Extended, Conversions) {
    expect_x(kr::x_of(1.0), top, -63);
    expect_x(kr::x_of(-0.75), top | (top >> 1), -64, true);
    expect_x(kr::x_of(0x1p-1074), top, -1074 - 63);   // the least subnormal
    expect_x(kr::x_of_int(-3), top | (top >> 1), -62, true);
    expect_x(kr::x_of_int(INT64_MIN), top, 0, true);
    EXPECT_EQ(kr::x_of(0.0).sig, 0u);
    EXPECT_TRUE(kr::x_of(-0.0).neg);
    const double samples[] = {1.0, -2.5, 0.1, 1e300, -3e-310, 0x1p-1074, 1.7976931348623157e308};
    for (double d : samples) EXPECT_EQ(bits(kr::x_double(kr::x_of(d))), bits(d)) << g17(d);
    EXPECT_EQ(kr::x_float(kr::x_of(0.1)), 0.1f);
    EXPECT_TRUE(std::isinf(kr::x_double(kr::x_add(kr::x_of(1.7976931348623157e308), kr::x_of(1e292)))));
}

// Roundings to nearest with ties to even, at the 64th bit and at the conversions.
TEST(Extended, RoundsToNearestEven) {
    const xreal one = kr::x_of(1.0);
    expect_x(kr::x_add(one, kr::x_of(0x1p-64)), top, -63);                  // tie: stays even
    expect_x(kr::x_add(one, kr::x_of(0x1.8p-63)), top | 2, -63);            // tie: up to even
    expect_x(kr::x_add(one, kr::x_of(0x1.000001p-64)), top | 1, -63);       // above the tie
    expect_x(kr::x_sub(one, kr::x_of(0x1p-65)), top, -63);                  // 1 - 2^-65: tie below 1
    expect_x(kr::x_sub(one, kr::x_of(0x1p-200)), top, -63);                 // far below half a unit
    expect_x(kr::x_sub(one, kr::x_of(0x1.000001p-65)), ~uint64_t(0), -64);  // just past the tie: sticky
    expect_x(kr::x_div(one, kr::x_of(3.0)), 0xaaaaaaaaaaaaaaabull, -65);
    expect_x(kr::x_div(kr::x_of(2.0), kr::x_of(3.0)), 0xaaaaaaaaaaaaaaabull, -64);
    expect_x(kr::x_div(kr::x_of(5.0), kr::x_of(7.0)), 0xb6db6db6db6db6dbull, -64);
    const xreal p = kr::x_mul(kr::x_of(1 + 0x1p-52), kr::x_of(1 + 0x1p-52));   // 1 + 2^-51 + 2^-104
    expect_x(p, top | (uint64_t(1) << 12), -63);
    // To double: 1 + 2^-53 is a tie (stays 1); a bit more goes up; 3 x 2^-1076 rounds to 2^-1074.
    EXPECT_EQ(kr::x_double(kr::x_add(one, kr::x_of(0x1p-53))), 1.0);
    EXPECT_EQ(kr::x_double(kr::x_add(kr::x_add(one, kr::x_of(0x1p-53)), kr::x_of(0x1p-63))), 1 + 0x1p-52);
    EXPECT_EQ(kr::x_double(kr::x_mul(kr::x_of(3.0), kr::x_mul(kr::x_of(0x1p-1000), kr::x_of(0x1p-76)))), 0x1p-1074);
    EXPECT_EQ(kr::x_double(kr::x_div(kr::x_of(0x1p-1074), kr::x_of(2.0))), 0.0);   // tie at 0: even
    EXPECT_EQ(kr::x_float(kr::x_add(kr::x_of(1.0), kr::x_of(0x1p-24))), 1.0f);
    EXPECT_EQ(kr::x_float(kr::x_add(kr::x_of(1.0), kr::x_of(0x1.8p-23))), 1 + 0x1p-22f);
}

TEST(Extended, SpecialValuesAndComparisons) {
    const xreal inf = kr::x_of(HUGE_VAL), zero = kr::x_of(0.0), one = kr::x_of(1.0);
    EXPECT_TRUE(std::isnan(kr::x_double(kr::x_sub(inf, inf))));
    EXPECT_TRUE(std::isnan(kr::x_double(kr::x_mul(zero, inf))));
    EXPECT_TRUE(std::isnan(kr::x_double(kr::x_div(zero, zero))));
    EXPECT_EQ(kr::x_double(kr::x_div(one, zero)), HUGE_VAL);
    EXPECT_EQ(kr::x_double(kr::x_div(kr::x_neg(one), zero)), -HUGE_VAL);
    EXPECT_EQ(kr::x_double(kr::x_add(inf, one)), HUGE_VAL);
    EXPECT_FALSE(std::signbit(kr::x_double(kr::x_sub(one, one))));   // x - x is +0
    EXPECT_TRUE(std::signbit(kr::x_double(kr::x_add(kr::x_of(-0.0), kr::x_of(-0.0)))));
    EXPECT_TRUE(std::isnan(kr::x_double(kr::x_add(kr::x_of(std::nan("")), one))));
    EXPECT_EQ(kr::x_trunc(kr::x_of(-2.75)), -2);
    EXPECT_EQ(kr::x_trunc(kr::x_of(0.999)), 0);
    EXPECT_EQ(kr::x_trunc(kr::x_of(123456789.5)), 123456789);
    const double order[] = {-HUGE_VAL, -1e300, -1.0, -0x1p-1074, 0.0, 0x1p-1074, 0.5, 1.0, 1e300, HUGE_VAL};
    for (double a : order)
        for (double b : order) {
            EXPECT_EQ(kr::x_less(kr::x_of(a), kr::x_of(b)), a < b) << g17(a) << " < " << g17(b);
            EXPECT_EQ(kr::x_greater(kr::x_of(a), kr::x_of(b)), a > b) << g17(a) << " > " << g17(b);
        }
    EXPECT_FALSE(kr::x_less(kr::x_of(-0.0), zero));
    EXPECT_FALSE(kr::x_less(kr::x_of(std::nan("")), one));
    EXPECT_FALSE(kr::x_greater(kr::x_of(std::nan("")), one));
}

// The fast trait sum against the emulated one: literal sums whose last bit needs the
// 64-bit significand, and the cases that fall back.
TEST(Extended, TraitSums) {
    struct sum_case {
        double t[5];
        double want;
    };
    const sum_case cases[] = {
        {{0, 0, 1, 0x1p-53, 0x1p-62}, 1 + 0x1p-52},   // the last term lifts a tie
        {{0, 0, 1, 0x1p-53, 0x1p-64}, 1.0},           // lost at the 64th bit: still a tie, even
        {{0, 0, 1, 0x1p-53, 0}, 1.0},                 // a tie: stays even
        {{100, 0.1, -1, 0.2, 0.3}, 99.599999999999994},
        {{0, 0, 1, 0x1p-70, 0x1p-53}, 1.0},           // 2^-70 is lost by the first addition
        {{0, 0, -1, 1, 0}, 0.0},
        {{0, 0, 0, 0, -0.0}, 0.0},
        {{-0.0, -0.0, -0.0, -0.0, -0.0}, -0.0},
        {{1e308, 1e308, -1e308, 0, 0}, 1e308},        // the extended range holds 2e308
        {{0x1p-1074, 0x1p-1074, 0, 0, 0}, 0x1p-1073},
        {{HUGE_VAL, 1, 0, 0, 0}, HUGE_VAL},
        // Zero terms, which the fast path leaves out: signs, one term alone, cancellation.
        {{0, -0.0, 0.5, 0, 0}, 0.5},
        {{-0.0, -0.0, 3, -0.0, -0.0}, 3},
        {{-0.0, 0, -0.0, 0, -0.0}, 0.0},
        {{0, 1, 0, -1, 0}, 0.0},
        {{-0.0, 1, -0.0, -1, -0.0}, 0.0},
        {{-0.0, -1, -0.0, 1, -0.0}, 0.0},
        {{0, 0, -HUGE_VAL, 0, -0.0}, -HUGE_VAL},
        {{0, 0x1p-1074, 0, 0, 0}, 0x1p-1074},
        {{-0.0, 0, 0, 0, -0x1p-1074}, -0x1p-1074},
        {{0, 1e308, 0, 1e308, 0}, HUGE_VAL},
        {{0, -1.7976931348623157e308, -0.0, 0, 0}, -1.7976931348623157e308},
        {{0, 0, 1, 0, 0x1p-53}, 1.0},                 // a tie across a zero: even
        {{0x1p-53, 0, 0, 0, 1}, 1.0},
        // Terms 13 binades apart: the last extended addition rounds 2^-64 away (a tie, even),
        // so the sum is a tie again and stays 1, though the exact sum lies above it.
        {{0, 0, 1, 0x1p-12 + 0x1p-53, -0x1p-12 + 0x1p-64}, 1.0},
        {{0, 0, 1, 0x1p-53, 0x1p-62}, 1 + 0x1p-52},   // 11 binades: every addition exact
    };
    for (const sum_case& c : cases) {
        SCOPED_TRACE(g17(c.t[0]) + " " + g17(c.t[1]) + " " + g17(c.t[2]) + " " + g17(c.t[3]) + " " + g17(c.t[4]));
        EXPECT_EQ(bits(kr::extended_sum(c.t, 5)), bits(c.want)) << g17(kr::extended_sum(c.t, 5));
        EXPECT_EQ(bits(kr::extended_sum_by_integers(c.t, 5)), bits(c.want));
        EXPECT_EQ(bits(kr::extended_sum_general(c.t, 5)), bits(c.want));
    }
    // Random sums, terms of varied sizes and signs, ties among them (terms of few bits):
    // both fast paths equal the emulation.
    std::mt19937_64 g(5);
    for (int i = 0; i < 300000; ++i) {
        double t[5];
        const int width = i % 3 == 0 ? 40 : 12;
        for (double& x : t) {
            const int k = int(g() % width) - width + 4;
            x = std::ldexp(double(g() >> (i % 2 ? 11 : 40)) * 0x1p-53, k) * ((g() & 1) ? -1 : 1);
            if (g() % 7 == 0) x = double(int(g() % 3) - 1);
            if (g() % 11 == 0) x = 0;
            if (i % 4 == 1 && g() % 2 == 0) x = (g() & 1) ? -0.0 : 0.0;   // many zeros: 1 to 4 terms left
        }
        const double want = kr::extended_sum_general(t, 5);
        ASSERT_EQ(bits(kr::extended_sum(t, 5)), bits(want)) << i;
        ASSERT_EQ(bits(kr::extended_sum_by_integers(t, 5)), bits(want)) << i;
    }
}

// Many rows at once: every row equals the emulation, whatever the row count (full groups
// of four, a tail, none), the number of terms, and the rows that fail the lanes' check
// (ties, cancellation to zero, signed zeros, infinities, subnormals) beside ones that pass.
TEST(Extended, TraitSumsInRows) {
    std::mt19937_64 g(11);
    const double odd[] = {0.0, -0.0, HUGE_VAL, -HUGE_VAL, 0x1p-1074, 1.0, -1.0, 0x1p-53, 1e308};
    for (int i = 0; i < 6000; ++i) {
        kr::term_columns c;
        c.n_terms = 2 + i % 7;
        const int rows = i % (kr::term_columns::max_rows + 1);
        for (int k = 0; k < c.n_terms; ++k)
            for (int r = 0; r < rows; ++r) {
                // Full significands, or few bits (sums that no extended addition rounds, ties
                // among them), or the trait's own shape: a genotype mean of +-1 and a deviate.
                const int shape = (i / 25) % 3;
                double x = std::ldexp(double(g() >> (shape == 1 ? 44 : 11)) * 0x1p-53, int(g() % 12) - 8) *
                           ((g() & 1) ? -1 : 1);
                if (shape == 2 && k != c.n_terms - 1) x = double(int(g() % 3) - 1);
                if (g() % 5 == 0) x = odd[g() % (sizeof odd / sizeof odd[0])];
                c.t[k][r] = x;
            }
        if (rows > 2 && c.n_terms >= 3) {   // a row that cancels to zero, a tie, one rounded twice
            c.t[0][0] = 1, c.t[1][0] = -1, c.t[2][0] = 0;
            c.t[0][1] = 1, c.t[1][1] = 0x1p-53, c.t[2][1] = 0;
            c.t[0][2] = 1, c.t[1][2] = 0x1p-12 + 0x1p-53, c.t[2][2] = -0x1p-12 + 0x1p-64;
            for (int k = 3; k < c.n_terms; ++k) c.t[k][0] = c.t[k][1] = c.t[k][2] = 0;
        }
        double fast[kr::term_columns::max_rows], plain[kr::term_columns::max_rows];
        kr::extended_sums(c, rows, fast);
        kr::extended_sums_plain(c, rows, plain);
        for (int r = 0; r < rows; ++r) {
            double t[kr::term_columns::max_terms];
            for (int k = 0; k < c.n_terms; ++k) t[k] = c.t[k][r];
            const double want = kr::extended_sum_general(t, c.n_terms);
            ASSERT_EQ(bits(fast[r]), bits(want)) << i << " row " << r;
            ASSERT_EQ(bits(plain[r]), bits(want)) << i << " row " << r;
        }
    }
}

// Correctly rounded exp and log: Haldane's fractions of the default map, and values
// where this machine's glibc is one unit off (the correct ones from MPFR).
TEST(ExactMath, Literals) {
    struct value_case {
        double x, want;
    };
    const value_case exps[] = {
        {0.0, 1.0},
        {-0.2, 0.81873075307798182},
        {-0.1, 0.90483741803595952},
        {-10.04258336228801, 4.3507232806038487e-05},   // glibc: ...848e-05
        {-2.5486514905878788, 0.078187030889474637},    // glibc: ...4651
        {-17.275594998008227, 3.1427108199927293e-08},  // glibc: ...273e-08
        {-745.2, 0.0},
        {-745.0, 4.9406564584124654e-324},
        {709.0, 8.2184074615549724e+307},
        {710.0, HUGE_VAL},
        {-HUGE_VAL, 0.0},
        {1e-300, 1.0},
    };
    for (const value_case& c : exps) {
        SCOPED_TRACE("exp " + g17(c.x));
        EXPECT_SAME_DOUBLE(kr::cr_exp(c.x), c.want);
    }
    const value_case logs[] = {
        {1.0, 0.0},
        {2.0, 0.69314718055994529},
        {0.64708148696404122, -0.43528304656315364},   // glibc: ...359
        {0.4828496474498869, -0.72804996271364797},    // glibc: ...808
        {0.59272562706044507, -0.52302367329542765},   // glibc: ...776
        {0x1p-1074, -744.44007192138122},
        {1 - 0x1p-53, -1.1102230246251565e-16},
        {1.7976931348623157e308, 709.78271289338397},
        {0.0, -HUGE_VAL},
    };
    for (const value_case& c : logs) {
        SCOPED_TRACE("log " + g17(c.x));
        EXPECT_SAME_DOUBLE(kr::cr_log(c.x), c.want);
    }
    EXPECT_TRUE(std::isnan(kr::cr_log(-1.0)));
    EXPECT_TRUE(std::isnan(kr::cr_exp(std::nan(""))));
}

#ifdef KINROLL_HAVE_MPFR

// MPFR as the judge: its 64-bit rounding of each operation (carried back as hi + lo, both
// exact), and its correctly rounded exp and log.
double mpfr_op(int op, double a, double b, int prec) {   // op 4: exp, 5: log
    mpfr_t x, y, r;
    mpfr_inits2(prec, x, y, r, (mpfr_ptr)0);
    mpfr_set_d(x, a, MPFR_RNDN);
    mpfr_set_d(y, b, MPFR_RNDN);
    switch (op) {
        case 0: mpfr_add(r, x, y, MPFR_RNDN); break;
        case 1: mpfr_sub(r, x, y, MPFR_RNDN); break;
        case 2: mpfr_mul(r, x, y, MPFR_RNDN); break;
        case 3: mpfr_div(r, x, y, MPFR_RNDN); break;
        case 4: mpfr_exp(r, x, MPFR_RNDN); break;
        default: mpfr_log(r, x, MPFR_RNDN); break;
    }
    const double d = mpfr_get_d(r, MPFR_RNDN);
    mpfr_clears(x, y, r, (mpfr_ptr)0);
    return d;
}

xreal mpfr_x(int op, double a, double b, double& as_double) {
    mpfr_t x, y, r, rest;
    mpfr_inits2(64, x, y, r, (mpfr_ptr)0);
    mpfr_init2(rest, 64);
    mpfr_set_d(x, a, MPFR_RNDN);
    mpfr_set_d(y, b, MPFR_RNDN);
    if (op == 0) mpfr_add(r, x, y, MPFR_RNDN);
    else if (op == 1) mpfr_sub(r, x, y, MPFR_RNDN);
    else if (op == 2) mpfr_mul(r, x, y, MPFR_RNDN);
    else mpfr_div(r, x, y, MPFR_RNDN);
    as_double = mpfr_get_d(r, MPFR_RNDN);   // the 64-bit value rounded to double
    const double hi = mpfr_get_d(r, MPFR_RNDZ);
    mpfr_sub_d(rest, r, hi, MPFR_RNDN);   // exact: r has 64 bits
    const double lo = mpfr_get_d(rest, MPFR_RNDN);
    mpfr_clears(x, y, r, rest, (mpfr_ptr)0);
    return kr::x_add(kr::x_of(hi), kr::x_of(lo));
}

double random_double(std::mt19937_64& g) {
    const int kind = int(g() % 3);
    if (kind == 0) return std::ldexp(double(g() >> 11) * 0x1p-53, int(g() % 120) - 60) * ((g() & 1) ? -1 : 1);
    if (kind == 1) return double(int(g() % 61000) - 30500) / 30307.0;
    return std::ldexp(1 + double(g() % 64) / 64, int(g() % 20) - 10);
}

TEST(Extended, AgreesWithMpfr) {
    std::mt19937_64 g(17);
    for (int i = 0; i < 400000; ++i) {
        const double a = random_double(g), b = random_double(g);
        const int op = i % 4;
        if (op == 3 && b == 0) continue;
        const xreal x = op == 0   ? kr::x_add(kr::x_of(a), kr::x_of(b))
                        : op == 1 ? kr::x_sub(kr::x_of(a), kr::x_of(b))
                        : op == 2 ? kr::x_mul(kr::x_of(a), kr::x_of(b))
                                  : kr::x_div(kr::x_of(a), kr::x_of(b));
        double want_double;
        const xreal want = mpfr_x(op, a, b, want_double);
        if (want.sig == 0) {
            ASSERT_EQ(x.sig, 0u);
            continue;
        }
        ASSERT_TRUE(x.sig == want.sig && x.exp == want.exp && x.neg == want.neg)
            << "op " << op << " " << g17(a) << " " << g17(b);
        ASSERT_EQ(bits(kr::x_double(x)), bits(want_double)) << "op " << op << " " << g17(a) << " " << g17(b);
    }
}

TEST(ExactMath, AgreesWithMpfr) {
    std::mt19937_64 g(23);
    for (int i = 0; i < 20000; ++i) {
        double x;
        switch (i % 4) {
            case 0: x = double(g() >> 11) * 0x1p-53; break;                          // (0, 1)
            case 1: x = -0.02 * double(g() % 100000) / 10; break;                    // map distances
            case 2: x = std::ldexp(double(g() >> 11) * 0x1p-53, -int(g() % 60)); break;
            default: x = (double(g() >> 11) * 0x1p-53 - 0.5) * 1400; break;
        }
        ASSERT_EQ(bits(kr::cr_exp(x)), bits(mpfr_op(4, x, 0, 53))) << "exp " << g17(x);
        if (x > 0) {
            ASSERT_EQ(bits(kr::cr_log(x)), bits(mpfr_op(5, x, 0, 53))) << "log " << g17(x);
        }
    }
}

#endif

}  // namespace
