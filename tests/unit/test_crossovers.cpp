// Crossovers of a map file's meioses against their models: Haldane within chromosomes and 1/2
// between them, the gamma model's map function (integrated here from its gap law), the mean count
// as the map length, the sexes' maps and the father's X; gametes as runs of founder copies.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/map_file.h"
#include "simulate/crossovers.h"
#include "numeric/random.h"

namespace {

kr::map_file_data map_of(const char* text) {
    kr::map_file_data m;
    std::string error;
    EXPECT_TRUE(kr::parse_map_file(text, "t.map", m, error)) << error;
    return m;
}

// What n meioses of one sex show: the recombinant share between each pair of markers (as the
// parity of founder copies: copy 2c on chromosome c's copy a, 2c + 1 on its b) and the crossovers.
struct meioses {
    std::vector<std::vector<int64_t>> recombinant;   // [i][j], markers over the whole map
    std::vector<double> count_sum, count_sq;          // per chromosome
    int64_t n = 0;
    int64_t x_first_b = 0;                            // meioses starting the X on copy b
};

meioses run(const kr::map_file_data& m, bool male, kr::interference nu, int n, kr::rand_state seeds) {
    kr::generator g(seeds);
    const kr::crossover_plan plan = kr::plan_crossovers(m);
    const size_t nc = m.chromosomes.size();
    const size_t markers = size_t(m.markers());
    meioses r;
    r.n = n;
    r.recombinant.assign(markers, std::vector<int64_t>(markers, 0));
    r.count_sum.assign(nc, 0);
    r.count_sq.assign(nc, 0);
    kr::meiosis_draw d;
    kr::haplotype a, b, out;
    std::vector<int32_t> copy(markers);
    std::vector<double> xo;
    for (int k = 0; k < n; ++k) {
        kr::draw_meiosis(g, plan, male, nu, d);
        for (size_t c = 0; c < nc; ++c) {
            const kr::map_chromosome& ch = m.chromosomes[c];
            kr::founder_haplotype(ch.count, int32_t(2 * c), a);
            kr::founder_haplotype(ch.count, int32_t(2 * c + 1), b);
            xo.assign(d.at.begin() + d.begin[c], d.at.begin() + d.begin[c + 1]);
            const double count = double(xo.size());
            r.count_sum[c] += count;
            r.count_sq[c] += count * count;
            if (ch.x && d.first[c] == 1) ++r.x_first_b;
            const double* pos = (male ? m.male_cm.data() : m.female_cm.data()) + ch.first;
            kr::gamete(a, b, d.first[c], xo, pos, ch.count, out);
            for (int32_t i = 0; i < ch.count; ++i) copy[size_t(ch.first + i)] = kr::copy_at(out, i);
        }
        for (size_t i = 0; i < markers; ++i)
            for (size_t j = i + 1; j < markers; ++j) r.recombinant[i][j] += (copy[i] ^ copy[j]) & 1;
    }
    return r;
}

void expect_share(const meioses& r, size_t i, size_t j, double p, const char* what) {
    const double se = std::sqrt(p * (1 - p) / double(r.n));
    EXPECT_NEAR(double(r.recombinant[i][j]) / double(r.n), p, 4 * se) << what << " markers " << i << "-" << j;
}

void expect_mean_count(const meioses& r, size_t c, double mean) {
    const double m = r.count_sum[c] / double(r.n);
    const double var = r.count_sq[c] / double(r.n) - m * m;
    EXPECT_NEAR(m, mean, 4 * std::sqrt(std::max(var, 1e-12) / double(r.n))) << "chromosome " << c;
}

TEST(Crossovers, HaldaneWithinChromosomesAndAHalfBetween) {
    const kr::map_file_data m = map_of(
        "1 a1 0\n1 b1 5\n1 c1 10\n1 d1 20\n1 e1 50\n1 f1 100\n"
        "2 a2 0\n2 b2 5\n2 c2 10\n2 d2 20\n2 e2 50\n2 f2 100\n"
        "3 a3 0\n3 b3 250\n3 c3 1000\n");
    const meioses r = run(m, false, {}, 100000, {1234, 5678, 9012});
    // 0.5 (1 - exp(-2 d)), d in Morgans.
    const double haldane[] = {0, 0.0475813, 0.0906346, 0.1648400, 0.3160603, 0.4323324};
    for (size_t c = 0; c < 2; ++c)
        for (size_t j = 1; j < 6; ++j) expect_share(r, 6 * c, 6 * c + j, haldane[j], "Haldane");
    expect_share(r, 2, 3, haldane[2], "Haldane 10-20 cM");
    for (size_t i : {0, 5})
        for (size_t j : {6, 11}) expect_share(r, i, j, 0.5, "between chromosomes");
    expect_mean_count(r, 0, 1.0);
    expect_mean_count(r, 1, 1.0);
    // A long chromosome, drawn by stretches of 100 cM.
    expect_mean_count(r, 2, 10.0);
    expect_share(r, 12, 13, 0.5 * (1 - std::exp(-5.0)), "Haldane at 250 cM");
}

// The gamma model's recombination fraction at d Morgans, integrated from its gap law: with
// chiasmata a stationary renewal process of gaps Gamma(nu, rate 2 nu) and each kept with
// probability 1/2, r(d) = 1/2 P(a chiasma in [0, d]) = integral from 0 to d of P(gap > x) dx.
// For whole nu the gap's survival is exp(-2 nu x) sum_{k < nu} (2 nu x)^k / k!; Simpson's rule.
double gamma_map_function(int nu, double d) {
    const auto survival = [nu](double x) {
        double term = 1, sum = 0;
        for (int k = 0; k < nu; ++k) {
            sum += term;
            term *= 2 * nu * x / (k + 1);
        }
        return std::exp(-2 * nu * x) * sum;
    };
    const int steps = 2000;
    const double h = d / steps;
    double s = survival(0) + survival(d);
    for (int i = 1; i < steps; ++i) s += (i % 2 ? 4 : 2) * survival(i * h);
    return s * h / 3;
}

TEST(Crossovers, GammaInterferenceFollowsItsMapFunction) {
    // The integral itself against the Haldane function at nu 1, and the known short-distance slope.
    EXPECT_NEAR(gamma_map_function(1, 0.2), 0.1648400, 1e-7);
    const kr::map_file_data m = map_of("7 a 0\n7 b 5\n7 c 10\n7 d 20\n7 e 50\n7 f 150\n");
    const int nu = 4;
    const meioses r = run(m, false, {double(nu), double(nu)}, 100000, {4711, 815, 29});
    const double d[] = {0, 0.05, 0.10, 0.20, 0.50};
    for (size_t j = 1; j < 5; ++j) {
        const double p = gamma_map_function(nu, d[j]);
        expect_share(r, 0, j, p, "gamma nu 4");
        // Far from Haldane where interference shows: at 20 cM about 0.196 against 0.165.
        if (j >= 3) {
            EXPECT_GT(std::fabs(p - 0.5 * (1 - std::exp(-2 * d[j]))), 0.02);
        }
    }
    expect_mean_count(r, 0, 1.5);
}

TEST(Crossovers, SexSpecificLengthsAndTheFathersX) {
    const kr::map_file_data m = map_of(
        "1 a 0 - 0 0\n1 b 60 - 75 40\n1 c 120 - 150 90\n"
        "X x1 0 - 0 0\nX x2 40 - 60 20\n");
    for (const kr::interference nu : {kr::interference{}, kr::interference{3, 2}}) {
        const meioses mothers = run(m, false, nu, 50000, {11, 22, 33});
        const meioses fathers = run(m, true, nu, 50000, {44, 55, 66});
        expect_mean_count(mothers, 0, 1.5);
        expect_mean_count(fathers, 0, 0.9);
        expect_mean_count(mothers, 1, 0.6);
        EXPECT_EQ(fathers.count_sum[1], 0);
        EXPECT_EQ(fathers.x_first_b, 0);                 // his one copy, no draw
        EXPECT_NEAR(double(mothers.x_first_b) / 5e4, 0.5, 4 * std::sqrt(0.25 / 5e4));
        EXPECT_EQ(fathers.recombinant[3][4], 0);
        if (nu.female == 1) {
            expect_share(mothers, 0, 1, 0.5 * (1 - std::exp(-1.5)), "mothers' Haldane at 75 cM");
            expect_share(fathers, 0, 1, 0.5 * (1 - std::exp(-0.8)), "fathers' Haldane at 40 cM");
        }
    }
}

// The draws of one meiosis, as the draw order has them: per chromosome one for the first copy,
// then (Haldane) one per 100 cM stretch and one per crossover; none at all on a father's X.
TEST(Crossovers, DrawsOfAMeiosis) {
    const kr::map_file_data m = map_of("1 a 0\n1 b 250\nX c 0\nX d 30\n2 e 0\n2 f 100\n");
    const kr::crossover_plan plan = kr::plan_crossovers(m);
    kr::generator g(kr::rand_state{101, 202, 303});
    kr::meiosis_draw d;
    for (int k = 0; k < 200; ++k) {
        for (const bool male : {false, true}) {
            const uint64_t before = g.draws_used();
            kr::draw_meiosis(g, plan, male, {}, d);
            const uint64_t stretches = 3 + (male ? 0 : 1) + 1;
            EXPECT_EQ(g.draws_used() - before, (male ? 2 : 3) + stretches + d.at.size());
            if (male) {
                EXPECT_EQ(d.begin[1], d.begin[2]);
                EXPECT_EQ(d.first[1], 0);
            }
            for (size_t c = 0; c < 3; ++c)
                for (int32_t i = d.begin[c]; i + 1 < d.begin[c + 1]; ++i) EXPECT_LE(d.at[size_t(i)], d.at[size_t(i + 1)]);
        }
    }
}

TEST(Crossovers, GametesAsRunsOfFounderCopies) {
    struct example {
        kr::haplotype a, b;
        int first;
        std::vector<double> at;
        kr::haplotype expected;
    };
    const double pos[] = {0, 1, 2, 3, 4, 5};
    const example cases[] = {
        {{{3, 10}, {6, 11}}, {{6, 20}}, 0, {1.5, 4.5}, {{2, 10}, {5, 20}, {6, 11}}},
        {{{3, 10}, {6, 11}}, {{6, 20}}, 1, {}, {{6, 20}}},
        {{{3, 10}, {6, 11}}, {{6, 20}}, 0, {2.5, 2.7}, {{3, 10}, {6, 11}}},   // two between one pair of markers
        {{{3, 10}, {6, 11}}, {{3, 20}, {6, 11}}, 0, {2.5}, {{3, 10}, {6, 11}}},   // joined across a crossover
        {{{6, 10}}, {{6, 20}}, 1, {0.5, 5.5}, {{1, 20}, {6, 10}}},   // past the last marker: no effect
    };
    for (const example& c : cases) {
        kr::haplotype out;
        kr::gamete(c.a, c.b, c.first, c.at, pos, 6, out);
        ASSERT_EQ(out.size(), c.expected.size());
        for (size_t s = 0; s < out.size(); ++s) {
            EXPECT_EQ(out[s].end, c.expected[s].end);
            EXPECT_EQ(out[s].copy, c.expected[s].copy);
        }
    }
}

}  // namespace
