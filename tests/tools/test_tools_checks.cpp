// Unit tests of kinroll-check's parts: jackknife, Mendel rules, relatives, model expectations, verdicts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>

#include "tools/check/check_limits.h"
#include "tools/check/check_loci.h"
#include "tools/check/check_sex.h"
#include "tools/check/check_table.h"
#include "tools/check/family_stats.h"
#include "tools/check/mendel.h"
#include "tools/check/model_expectations.h"
#include "tools/check/relatives.h"
#include "tools/reader/run_files.h"

namespace {

kr::family_sums values_by_family(const std::vector<std::vector<double>>& families) {
    kr::family_sums s;
    kr::start_sums(s, 3);
    for (const std::vector<double>& f : families) {
        kr::begin_family(s);
        for (double y : f) kr::add_value(s, y);
        kr::end_family(s);
    }
    return s;
}

TEST(ToolsJackknife, OneValuePerFamilyGivesTheTextbookStandardError) {
    // Delete-one jackknife of a mean equals s / sqrt(n).
    const kr::estimate e = kr::jackknife(values_by_family({{1}, {2}, {3}, {4}, {5}}), kr::mean_of);
    EXPECT_EQ(e.value, 3.0);
    EXPECT_NEAR(e.se, std::sqrt(2.5 / 5), 1e-14);
    EXPECT_EQ(e.families, 5);
    EXPECT_EQ(e.count, 5.0);
}

TEST(ToolsJackknife, RelativesWithEqualValuesCountAsOneObservation) {
    // Two identical values per family: the standard error is that of three family means, not
    // of six independent values.
    const kr::estimate e = kr::jackknife(values_by_family({{1, 1}, {2, 2}, {3, 3}}), kr::mean_of);
    EXPECT_EQ(e.value, 2.0);
    EXPECT_NEAR(e.se, 1 / std::sqrt(3.0), 1e-14);
    // Families without observations contribute nothing.
    const kr::estimate f = kr::jackknife(values_by_family({{1, 1}, {}, {2, 2}, {}, {3, 3}}), kr::mean_of);
    EXPECT_EQ(f.families, 3);
    EXPECT_EQ(f.se, e.se);
    const kr::estimate v = kr::jackknife(values_by_family({{1, 2}, {3, 4}}), kr::variance_of);
    EXPECT_NEAR(v.value, 5.0 / 3, 1e-14);
}

TEST(ToolsJackknife, CorrelationOfPairs) {
    kr::family_sums s;
    kr::start_sums(s, 6);
    const double pairs[4][2] = {{1, 2}, {2, 4}, {3, 6}, {4, 8}};
    for (const auto& p : pairs) {
        kr::begin_family(s);
        kr::add_pair(s, p[0], p[1]);
        kr::end_family(s);
    }
    const kr::estimate e = kr::jackknife(s, kr::correlation_of);
    EXPECT_NEAR(e.value, 1.0, 1e-14);
    EXPECT_NEAR(e.se, 0.0, 1e-7);
    kr::family_sums one;
    kr::start_sums(one, 6);
    kr::begin_family(one);
    kr::add_pair(one, 1, 1);
    kr::end_family(one);
    EXPECT_TRUE(std::isnan(kr::jackknife(one, kr::correlation_of).value));
}

TEST(ToolsJackknife, TwoReadingsWithoutRowsGiveTheSame) {
    // Families of 0 to 4 pairs of values (a family without any leaves no row), read once into rows,
    // and twice without them: the same values and standard errors to rounding.
    std::vector<std::vector<std::pair<double, double>>> families;
    for (int f = 0; f < 40; ++f) {
        families.emplace_back();
        for (int i = 0; i < f % 5; ++i)
            families.back().push_back({std::sin(f * 7.0 + i), std::cos(f * 3.0 + i * i) + 0.5 * std::sin(f + i)});
    }
    auto read_into = [&](kr::family_sums& v, kr::family_sums& p) {
        for (const auto& fam : families) {
            kr::begin_family(v);
            kr::begin_family(p);
            for (const auto& [a, b] : fam) {
                kr::add_value(v, a);
                kr::add_pair(p, a, b);
            }
            kr::end_family(v);
            kr::end_family(p);
        }
    };
    kr::family_sums v_rows, p_rows, v, p;
    kr::start_sums(v_rows, 3);
    kr::start_sums(p_rows, 6);
    kr::start_sums(v, 3);
    kr::start_sums(p, 6);
    read_into(v_rows, p_rows);
    kr::first_reading(v);
    kr::first_reading(p);
    read_into(v, p);
    kr::second_reading(v, {kr::mean_of, kr::variance_of});
    kr::second_reading(p, {kr::correlation_of, kr::fisher_correlation_of});
    read_into(v, p);
    struct pairing {
        const kr::family_sums &rows, &two;
        kr::statistic f;
    };
    for (const pairing& c : {pairing{v_rows, v, kr::mean_of}, pairing{v_rows, v, kr::variance_of},
                             pairing{p_rows, p, kr::correlation_of}, pairing{p_rows, p, kr::fisher_correlation_of}}) {
        const kr::estimate a = kr::jackknife(c.rows, c.f), b = kr::jackknife(c.two, c.f);
        EXPECT_EQ(a.families, 32);
        EXPECT_EQ(b.families, a.families);
        EXPECT_EQ(b.count, a.count);
        EXPECT_EQ(b.value, a.value);
        EXPECT_NEAR(b.se, a.se, 1e-12 * a.se);
    }
    // A statistic not tracked has its value but no standard error.
    kr::second_reading(v, {kr::mean_of});
    EXPECT_TRUE(std::isnan(kr::jackknife(v, kr::variance_of).se));
}

TEST(ToolsMendel, AutosomalAndXLinkedRules) {
    using v = kr::mendel_verdict;
    struct row {
        bool x;
        int sex, c1, c2, f1, f2, m1, m2;
        v want;
    };
    const row rows[] = {
        {false, 1, 1, 3, 1, 2, 3, 4, v::consistent},
        {false, 2, 3, 1, 1, 2, 3, 4, v::phase},       // slot 1 from the mother
        {false, 1, 1, 1, 1, 2, 3, 4, v::error},
        {false, 1, 5, 3, 1, 2, 3, 4, v::error},
        {false, 1, 0, 0, 1, 2, 3, 4, v::untyped},     // the co-twin's markers
        {false, 1, 1, 3, 0, 0, 3, 4, v::consistent},  // untyped father explains his copy
        {true, 1, 3, 3, 1, 1, 3, 4, v::consistent},   // a son's copy from his mother
        {true, 1, 1, 1, 1, 1, 3, 4, v::error},        // ... never from his father
        {true, 1, 3, 4, 1, 1, 3, 4, v::error},        // a son carries one copy
        {true, 2, 1, 4, 1, 1, 3, 4, v::consistent},   // a daughter's slot 1 is her father's copy
        {true, 2, 4, 1, 1, 1, 3, 4, v::phase},
        {true, 2, 2, 4, 1, 1, 3, 4, v::error},
    };
    for (const row& r : rows)
        EXPECT_EQ(kr::check_child(r.x, r.sex, r.c1, r.c2, r.f1, r.f2, r.m1, r.m2), r.want)
            << r.x << " " << r.sex << " " << r.c1 << "/" << r.c2 << " from " << r.f1 << "/" << r.f2 << " x " << r.m1
            << "/" << r.m2;
}

const std::string one_locus_script =
    "set locus mztwin qua\nset locus trait qua\nset loc marker001 marker 0.00\nread pedigree p.ped\n";

bool read_run_text(const std::string& script_text, const std::string& ped_text, kr::run_script& s,
                   kr::pedigree_data& p) {
    kr::read_failure f;
    std::istringstream a(script_text), b(ped_text);
    const bool ok = kr::read_script(a, "p.in", s, f) && kr::read_pedigree(b, "p.ped", s, p, f);
    if (!ok) ADD_FAILURE() << kr::describe(f);
    return ok;
}

TEST(ToolsCheckRows, TheTraitsMeanAheadGivesTheSameRows) {
    // 40 families of two parents and two children (every fourth with an MZ pair): the rows of the
    // three readings, of two with the trait's mean scanned ahead, and of three again when the
    // scan's total is not the first reading's (a file changed between them), bit for bit.
    std::string ped;
    for (int f = 1; f <= 40; ++f)
        for (int i = 1; i <= 4; ++i) {
            char line[96];
            std::snprintf(line, sizeof line, "%d %d %d %d %s %d %.6f  %d  %d\n", f, i, i > 2 ? 1 : 0, i > 2 ? 2 : 0,
                          i == 1 || (i == 3 && f % 4 == 0) || (i == 4 && f % 4 == 0) ? "m" : "f",
                          i > 2 && f % 4 == 0 ? 2 : 1, 10 + std::sin(f * 7.0 + i) + 0.3 * std::cos(f * 1.0),
                          i == 2 ? 3 : 1, i == 4 && f % 4 != 0 ? 3 : 2);
            ped += line;
        }
    kr::run_script s;
    kr::pedigree_data p;
    ASSERT_TRUE(read_run_text(one_locus_script, ped, s, p));
    auto rows_with = [&](const kr::trait_scan& scan, int& readings) {
        std::vector<kr::check_row> rows;
        kr::pedigree_data shapes;
        readings = 0;
        EXPECT_TRUE(kr::run_checks(
            s,
            [&](const kr::family_visit& visit) {
                ++readings;
                for (const kr::family_record& f : p.families) visit(p, f);
                return true;
            },
            kr::check_options(), rows, shapes, scan));
        return rows;
    };
    kr::trait_total whole;
    for (const kr::person_record& q : p.persons) {
        whole.persons += 1;
        whole.sum += q.trait;
    }
    int three, two, changed;
    const std::vector<kr::check_row> a = rows_with({}, three);
    const std::vector<kr::check_row> b = rows_with([&](kr::trait_total& t) { return t = whole, true; }, two);
    const std::vector<kr::check_row> c = rows_with([&](kr::trait_total& t) { return t = whole, t.sum += 1e-9, true; }, changed);
    EXPECT_EQ(three, 3);
    EXPECT_EQ(two, 2);
    EXPECT_EQ(changed, 3);
    ASSERT_GT(a.size(), 10u);
    for (const std::vector<kr::check_row>* other : {&b, &c}) {
        ASSERT_EQ(other->size(), a.size());
        for (size_t i = 0; i < a.size(); ++i) {
            const kr::check_row &x = a[i], &y = (*other)[i];
            EXPECT_TRUE(x.name == y.name && x.status == y.status && x.note == y.note) << x.name;
            for (const auto& [u, v] : {std::pair(x.observed, y.observed), std::pair(x.se, y.se), std::pair(x.z, y.z)})
                EXPECT_EQ(std::memcmp(&u, &v, sizeof u), 0) << x.name << " " << u << " " << v;
        }
    }
    EXPECT_TRUE(std::isfinite(a[0].observed));
}

TEST(ToolsMendel, CountsChildGenotypesAndHeterozygousMales) {
    const std::string x_script =
        "set locus mztwin qua\nset locus trait qua\nset loc marker001 xmarker 0.00\nset locus qtl001 marker 1000.00\n"
        "read pedigree p.ped\n";
    // Family 1: a son with his father's copy (error) and a heterozygous father; the polygene is
    // autosomal, so the son's two different alleles there are fine.
    const std::string ped =
        "1 1 0 0 m 1 0.5  1  2  1  1\n"
        "1 2 0 0 f 1 0.5  3  4  2  2\n"
        "1 3 1 2 m 1 0.5  1  1  1  2\n"
        "1 4 1 2 f 1 0.5  1  4  1  2\n"
        "1 5 1 2 m 1 0.5  0  0  1  2\n";
    kr::run_script s;
    kr::pedigree_data p;
    ASSERT_TRUE(read_run_text(x_script, ped, s, p));
    const kr::mendel_tally t = kr::mendel_check(s, p);
    EXPECT_EQ(t.checked, 5);  // the untyped son's marker is not checked
    EXPECT_EQ(t.errors, 1);
    EXPECT_EQ(t.phase, 0);
    EXPECT_EQ(t.het_males, 1);
    EXPECT_EQ(t.first_error, "family 1, person 3, marker001");
}

TEST(ToolsRelatives, PairsOfAnMzAndHalfSibFamily) {
    // Three founders (person 3 a second father), the MZ pair 4 and 5, their sib 6, and
    // person 7, a half-sib through the third founder.
    const std::string ped =
        "1 1 0 0 m 1 0.1  1  2\n"
        "1 2 0 0 f 1 0.2  3  4\n"
        "1 3 0 0 m 1 0.3  5  6\n"
        "1 4 1 2 m 2 0.4  0  0\n"
        "1 5 1 2 m 2 0.5  1  3\n"
        "1 6 1 2 f 1 0.6  2  4\n"
        "1 7 3 2 f 1 0.7  5  3\n";
    kr::run_script s;
    kr::pedigree_data p;
    ASSERT_TRUE(read_run_text(one_locus_script, ped, s, p));
    std::vector<kr::relative_pair> pairs;
    kr::family_pairs(p, p.families[0], pairs);
    int n[5] = {0, 0, 0, 0, 0};
    for (const kr::relative_pair& r : pairs) {
        n[static_cast<int>(r.kind)]++;
        if (r.kind == kr::pair_kind::parent_offspring) {
            EXPECT_TRUE(p.persons[r.a].founder());
        }
    }
    EXPECT_EQ(n[static_cast<int>(kr::pair_kind::mz)], 1);
    EXPECT_EQ(n[static_cast<int>(kr::pair_kind::full_sibs)], 2);         // 4-6, 5-6
    EXPECT_EQ(n[static_cast<int>(kr::pair_kind::half_sibs)], 3);         // 7 with 4, 5, 6
    EXPECT_EQ(n[static_cast<int>(kr::pair_kind::parent_offspring)], 8);  // two parents each of 4 children
    EXPECT_EQ(n[static_cast<int>(kr::pair_kind::spouses)], 2);           // 1-2 and 3-2
}

kr::model_summary summary_of(double p, double mu11, double mu12, double mu22, double vq, double va, double vc,
                             double ve) {
    kr::model_summary s;
    s.mean = 0;
    s.qtl_p = p;
    s.mu11 = mu11;
    s.mu12 = mu12;
    s.mu22 = mu22;
    s.vq = vq;
    s.va = va;
    s.vc = vc;
    s.ve = ve;
    return s;
}

TEST(ToolsExpectations, CorrelationsOfRelatives) {
    using k = kr::pair_kind;
    struct model_case {
        const char* what;
        kr::model_summary s;
        double total, mean, r[5];  // MZ, full sibs, parent-offspring, spouses, half sibs
    };
    const model_case cases[] = {
        {"defaults", summary_of(0.5, -1, 0, 1, 0.5, 0, 0, 0.5), 1, 0, {0.5, 0.25, 0.25, 0, 0.125}},
        {"the twin example", summary_of(0.5, -0.632, 0, 0.632, 0.2, 0.3, 0.1, 0.4), 1, 0,
         {0.6, 0.35, 0.35, 0.1, 0.225}},
        // set pen 0 0 1: VQ 0.125 additive, dominance (2pq d)^2 = 0.0625 with d = -0.5.
        {"a recessive allele", summary_of(0.5, -0.25, -0.25, 0.75, 0.125, 0, 0, 0.5), 0.6875, 0,
         {0.1875 / 0.6875, (0.0625 + 0.015625) / 0.6875, 0.0625 / 0.6875, 0, 0.03125 / 0.6875}},
        // set qtl 15 0.1 0.18: a = 1, the genotype values' mean is 0.01 * -1 + 0.81 * 1.
        {"p = 0.1", summary_of(0.1, -1, 0, 1, 0.18, 0, 0, 0.82), 1, 0.8, {0.18, 0.09, 0.09, 0, 0.045}},
    };
    const k kinds[5] = {k::mz, k::full_sibs, k::parent_offspring, k::spouses, k::half_sibs};
    for (const model_case& c : cases) {
        const kr::trait_expectations e = kr::expectations_from(c.s);
        EXPECT_NEAR(e.total, c.total, 1e-12) << c.what;
        EXPECT_NEAR(e.mean + e.qtl_mean, c.mean, 1e-12) << c.what;
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(kr::expected_correlation(e, kinds[i]), c.r[i], 1e-12) << c.what << " " << i;
    }
    // Hemizygous males: mu11 or mu22, so twice the additive variance of an additive locus.
    const kr::trait_expectations x = kr::expectations_from(summary_of(0.5, -1, 0, 1, 0.5, 0, 0, 0.5));
    EXPECT_EQ(x.male_var, 1.0);
    EXPECT_EQ(x.male_mean, 0.0);
}

TEST(ToolsExpectations, PooledFoundersMixBothSexesInTheirNumbers) {
    // Females: mean 0, VA 0.4 + VC 0.2 + VE 0.4 = 1 (no trait locus); males 0.5 higher, VA 0.6, VC 0.4,
    // VE 1.25 (2.25). Mean wm 0.5; variance wm 2.25 + wf 1 + wm wf 0.25.
    struct mix_case {
        bool males;
        double males_n, females_n, mean, variance;
    };
    const mix_case cases[] = {
        {true, 400, 400, 0.25, 1.625 + 0.0625},
        {true, 300, 100, 0.375, (675 + 100) / 400.0 + 0.1875 * 0.25},
        {false, 300, 100, 0, 1},   // rg alone below 1: both sexes the females'
    };
    const kr::trait_expectations e = kr::expectations_from(summary_of(0.5, 0, 0, 0, 0, 0.4, 0.2, 0.4));
    for (const mix_case& c : cases) {
        kr::sex_settings s;
        s.in_model = true;
        s.males = c.males;
        s.male_mean = 0.5;
        s.va = 0.6;
        s.vc = 0.4;
        s.ve = 1.25;
        s.rg = 0.5;
        const kr::founder_mix m = kr::pooled_founders(e, s, c.males_n, c.females_n);
        EXPECT_NEAR(m.mean, c.mean, 1e-12) << c.males_n;
        EXPECT_NEAR(m.variance, c.variance, 1e-12) << c.males_n;
    }
}

TEST(ToolsExpectations, ClassProportionsOfTheLiability) {
    std::vector<double> out;
    // A normal liability of variance 1 gives the proportions themselves.
    ASSERT_TRUE(kr::expected_classes(kr::expectations_from(summary_of(0.5, 0, 0, 0, 0, 0, 0, 1)), {0.9, 0.1}, 0,
                                     false, out));
    EXPECT_NEAR(out[1], 0.1, 1e-6);
    ASSERT_TRUE(kr::expected_classes(kr::expectations_from(summary_of(0.5, 0, 0, 0, 0, 0, 0, 1)), {0.25, 0.5, 0.25},
                                     0, false, out));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_NEAR(out[0], 0.25, 1e-6);
    EXPECT_NEAR(out[1], 0.5, 1e-6);
    // The default trait locus: a mixture of three normals of variance 0.5.
    ASSERT_TRUE(kr::expected_classes(kr::expectations_from(summary_of(0.5, -1, 0, 1, 0.5, 0, 0, 0.5)), {0.9, 0.1}, 0,
                                     false, out));
    EXPECT_NEAR(out[1], 0.1039509064210206, 1e-6);
    // One polygene of VA 0.2: scores -1, 0, 1 times sqrt(0.4) with probabilities 1/4, 1/2, 1/4.
    const kr::trait_expectations poly = kr::expectations_from(summary_of(0.5, 0, 0, 0, 0, 0.2, 0, 0.8));
    ASSERT_TRUE(kr::expected_classes(poly, {0.9, 0.1}, 1, false, out));
    EXPECT_NEAR(out[1], 0.10052451457685706, 1e-6);
    // Polygenes of unknown number: a normal polygenic part, here with VE a liability of variance 1.
    ASSERT_TRUE(kr::expected_classes(poly, {0.9, 0.1}, 0, false, out));
    EXPECT_NEAR(out[1], 0.1, 1e-9);
}

TEST(ToolsCheckLimits, FamilyWiseLimitsAndBinomialTails) {
    // R: qnorm(0.001 / (2 * m), lower.tail = FALSE) for m rows, and never below 4.
    struct limit_case {
        int rows;
        double limit;
    };
    for (const limit_case& c : {limit_case{0, 4}, {1, 4}, {10, 4}, {25, 4.107479655}, {100, 4.417173413},
                                {200, 4.564787730}})
        EXPECT_NEAR(kr::table_z_limit(c.rows), c.limit, 1e-8) << c.rows;
    // R: -qt(pnorm(-4.107479655), g - 1) for g families.
    EXPECT_NEAR(kr::limit_over_families(4.107479655, 20), 5.309638, 0.01);
    EXPECT_NEAR(kr::limit_over_families(4.107479655, 200), 4.201558, 0.001);
    // R: qnorm(pbinom(k, n, p)) below, qnorm(pbinom(k - 1, n, p, lower.tail = FALSE), lower.tail = FALSE) above.
    struct binomial_case {
        double k, n, low, high, z;
    };
    const binomial_case cases[] = {
        {7, 400, 0.05, 0.05, -3.22935554},   // 7 founder alleles of 400 where 20 are expected
        {30, 1000, 0.02, 0.02, 2.039571357},
        {0, 1000, 0.01, 0.01, -3.926077086},
        {12, 1000, 0.0115, 0.0125, 0},       // within the printed range
        {1, 1000, 0, 0, 37.5},               // a success where none can be
    };
    for (const binomial_case& c : cases)
        EXPECT_NEAR(kr::binomial_z(c.k, c.n, c.low, c.high), c.z, 1e-6) << c.k << " of " << c.n;
    // Beyond the doubles: 0 of 10^7 trials at 0.5, log P = 10^7 log 0.5; z from the normal tail's
    // asymptote, sqrt(2 * 6931471.8) = 3723.3 less a little.
    const double far = kr::binomial_z(0, 1e7, 0.5, 0.5);
    EXPECT_LT(far, -3723.0);
    EXPECT_GT(far, -3724.0);
}

TEST(ToolsCheckRows, Verdicts) {
    struct row_case {
        double observed, expected, se;
        bool exact, nominal;
        const char* status;
        double low = std::nan(""), high = std::nan("");
        int families = -1;
        bool share = false;
        const char* z = "";  // z to two decimals, when there is one
        bool cube_root = false;
    };
    const double nan = std::nan("");
    const row_case cases[] = {
        {0.1, 0.0, 0.05, false, false, "ok"},       {0.25, 0.0, 0.05, false, false, "CHECK"},
        {-0.21, 0.0, 0.05, false, false, "CHECK"},  {0.25, 0.0, 0.05, false, true, "nominal"},
        {0, 0, nan, true, false, "ok"},             {1, 0, nan, true, false, "CHECK"},
        {0.3, nan, 0.05, false, false, "-"},        {nan, 0.3, 0.05, false, false, "-"},
        {0.3, 0.3, 0.0, false, false, "-"},         {0.3, 0.2, nan, false, false, "-"},
        // A value printed as 0.002 is 0.0015 to 0.0025: z is the distance to that range, over the
        // s.e. moved from the observed share to the nearer end of the range: 0.0001 times
        // sqrt(0.0015 * 0.9985 / (0.001 * 0.999)) = 1.22444, or sqrt(0.0025 * 0.9975 / (0.0029 * 0.9971)) = 0.92866.
        {0.0015, 0.002, 0.0001, false, false, "ok", 0.0015, 0.0025, 50000, true, "0.00"},
        {0.0010, 0.002, 0.0001, false, false, "CHECK", 0.0015, 0.0025, 50000, true, "-4.08"},
        {0.0029, 0.002, 0.0001, false, false, "CHECK", 0.0015, 0.0025, 50000, true, "4.31"},
        {0.0029, 0.002, 0.0001, false, false, "ok", 0.0015, 0.0025, 50000, false, "4.00"},
        // Fewer than 20 families: no z, whatever the numbers.
        {5.0, 0.0, 0.1, false, false, "-", nan, nan, 19},
        // Over g families z is nearly Student's t, g - 1 degrees of freedom: the limit of the same
        // tail chance as |Z| > 4 is R's -qt(pnorm(-4), g - 1): 5.101961 for 20 families, 4.087070 for 200.
        {0.505, 0.0, 0.1, false, false, "ok", nan, nan, 20, false, "5.05"},
        {0.515, 0.0, 0.1, false, false, "CHECK", nan, nan, 20, false, "5.15"},
        {0.405, 0.0, 0.1, false, false, "ok", nan, nan, 200, false, "4.05"},
        {0.412, 0.0, 0.1, false, false, "CHECK", nan, nan, 200, false, "4.12"},
        {0.4001, 0.0, 0.1, false, false, "CHECK"},
        // A variance of founders: z on the cube-root scale, (cbrt(0.1547 / 0.3) - 1) over a third
        // of the relative s.e. 0.0212 / 0.1547; 23 families move the limit to 4.92.
        {0.1547, 0.3, 0.0212, false, false, "ok", nan, nan, 23, false, "-4.34", true},
        // An empty class: no z; CHECK only when so many families make it unlikely.
        {0.0, 0.001, 0.0, false, false, "ok", 0.0005, 0.0015, 1000, true},
        {0.0, 0.01, 0.0, false, false, "CHECK", 0.0095, 0.0105, 1100, true},
        {1.0, 0.99, 0.0, false, false, "ok", 0.9895, 0.9905, 200, true},
    };
    for (const row_case& c : cases) {
        kr::check_row r;
        r.observed = c.observed;
        r.expected = c.expected;
        r.se = c.se;
        r.exact = c.exact;
        r.nominal = c.nominal;
        r.expected_low = c.low;
        r.expected_high = c.high;
        r.families = c.families;
        r.share = c.share;
        r.cube_root = c.cube_root;
        kr::finish_row(r);
        EXPECT_EQ(r.status, c.status) << c.observed << " " << c.expected << " " << c.se << " " << c.families;
        if (*c.z) {
            char z[32];
            std::snprintf(z, sizeof z, "%.2f", r.z);
            EXPECT_STREQ(z, c.z) << c.observed;
        } else if (std::string(c.status) == "-" || c.se == 0) {
            EXPECT_TRUE(std::isnan(r.z)) << c.observed;
        }
    }
    kr::check_row few;
    few.observed = 1, few.expected = 0, few.se = 1, few.families = 3;
    kr::finish_row(few);
    EXPECT_EQ(few.note, "jackknife over 3 families: no z under 20");
    // A share of few expected events (a trait-locus allele of frequency 0.015 among 405 founder
    // alleles: 6 expected, 1 seen): the jackknife sees only the events that happened, so no z.
    kr::check_row rare;
    rare.observed = 1.0 / 405, rare.expected = 0.015, rare.se = 0.0025, rare.families = 135, rare.share = true;
    rare.trials = 405;
    kr::finish_row(rare);
    EXPECT_EQ(rare.status, "-");
    EXPECT_EQ(rare.note, "6.1 expected in the class: no z under 20");
    // Ten times the trials, 60.75 expected: a z, its s.e. that of the binomial at 0.015 (the
    // jackknife's, about the binomial's at the observed share, times sqrt(0.015 * 0.985 /
    // (1/405 * 404/405)) = 2.44925): (1/405 - 0.015) / (0.00078 * 2.44925) = -6.56.
    rare.trials = 4050;
    rare.se = 0.00078;
    rare.note.clear();
    kr::finish_row(rare);
    EXPECT_EQ(rare.status, "CHECK");
    EXPECT_NEAR(rare.z, -6.559, 0.001);
}

TEST(ToolsCheckLoci, RecombinantsAmongInformativeMeioses) {
    // Markers at 0 and 10 cM (theta 0.0906346), the trait locus between at 5 (not in the file).
    // The father's copies are 1-3 (slot 1) and 2-4: child 3 has 1-4 from him, a recombinant;
    // child 5 (the twin) 2-4, not one; the co-twin 4 is untyped. The mother is homozygous at
    // marker002: no informative meiosis of hers. 2 meioses, 1 recombinant.
    const std::string script =
        "# qtl at    5.00\nset locus mztwin qua\nset locus trait qua\nset loc marker001 marker 0.00\n"
        "set loc marker002 marker 10.00\nread pedigree p.ped\n";
    const std::string ped =
        "1 1 0 0 m 1 0.1  1  2  3  4\n"
        "1 2 0 0 f 1 0.2  5  6  7  7\n"
        "1 3 1 2 m 1 0.3  1  5  4  7\n"
        "1 4 1 2 f 2 0.4  0  0  0  0\n"
        "1 5 1 2 f 2 0.5  2  6  4  7\n";
    kr::run_script s;
    kr::pedigree_data p;
    ASSERT_TRUE(read_run_text(script, ped, s, p));
    std::vector<kr::check_row> rows;
    kr::recombination_rows(s, p, kr::check_options(), rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "recombination, marker001-marker002");
    EXPECT_EQ(rows[0].trials, 2);
    EXPECT_EQ(rows[0].observed, 0.5);
    EXPECT_NEAR(rows[0].expected, 0.09063462346, 1e-10);
    // Two positions of two decimals: 9.99 to 10.01 cM.
    EXPECT_NEAR(rows[0].expected_low, 0.5 * (1 - std::exp(-0.02 * 9.99)), 1e-12);
    EXPECT_NEAR(rows[0].expected_high, 0.5 * (1 - std::exp(-0.02 * 10.01)), 1e-12);
    EXPECT_EQ(rows[0].note, "2 informative meioses; 10.00 cM (the trait locus between)");
    // The record's map, the script's to two decimals: exact.
    kr::check_options opt;
    opt.map_cm = {0, 5, 10};
    opt.map_qtl = 1;
    rows.clear();
    kr::recombination_rows(s, p, opt, rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].expected_low, rows[0].expected_high);
    // A record whose map is not the script's leaves the script's; a map that goes back gives no
    // recombination, as kinroll draws none there.
    opt.map_cm = {0, 5, 15};
    const std::string back =
        "set locus mztwin qua\nset locus trait qua\nset loc marker001 marker 10.00\n"
        "set loc marker002 marker 0.00\nset locus qtl marker 20.00\nread pedigree p.ped\n";
    const std::string ped3 =
        "1 1 0 0 m 1 0.1  1  2  3  4  1  2\n"
        "1 2 0 0 f 1 0.2  5  6  7  8  1  2\n"
        "1 3 1 2 m 1 0.3  1  5  3  7  2  1\n";
    ASSERT_TRUE(read_run_text(back, ped3, s, p));
    rows.clear();
    kr::recombination_rows(s, p, opt, rows);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].expected_high, 0.0);
    EXPECT_EQ(rows[0].trials, 2);  // both parents doubly heterozygous
    EXPECT_EQ(rows[0].observed, 0.0);
    EXPECT_EQ(rows[1].name, "recombination, marker002-qtl");
    EXPECT_EQ(rows[1].observed, 0.5);  // the father's copy switches slot between marker002 and qtl
}

TEST(ToolsCheckLoci, MarkerFrequenciesAgainstTheTable) {
    struct frequency_case {
        std::vector<double> counts, table;
        const char* note;
        double observed, z;  // R's binomial tails, moved over the alleles by Bonferroni
    };
    const frequency_case cases[] = {
        // qnorm(pbinom(34, 100, 0.3, lower.tail = FALSE), lower.tail = FALSE): two alleles, one test.
        {{0, 35, 65}, {0.3, 0.7}, "allele 1 farthest (of 2); expected 0.300 0.700", 0.35, 0.9827782743},
        // Allele 3, 1 of 20 at 0.5: qnorm(pbinom(1, 20, 0.5)) = -4.107166, three alleles:
        // -qnorm(3 * pnorm(-4.107166), lower.tail = FALSE) = -3.845793.
        {{0, 10, 9, 1}, {0.2, 0.3, 0.5}, "allele 3 farthest (of 3); expected 0.200 0.300 0.500", 0.05, -3.845793436},
        // An allele the table does not have.
        {{0, 50, 49, 1}, {0.5, 0.5}, "allele 3 farthest (of 2); expected 0.500 0.500", 0.01, 37.5},
    };
    for (const frequency_case& c : cases) {
        kr::check_row r = kr::marker_frequency_row("allele frequencies, m", c.counts, c.table);
        EXPECT_EQ(r.note, c.note);
        EXPECT_NEAR(r.observed, c.observed, 1e-12);
        EXPECT_NEAR(r.z, c.z, 1e-6) << c.note;
        kr::finish_row(r);
        EXPECT_EQ(r.status, std::fabs(c.z) > 4 ? "CHECK" : "ok") << c.note;
    }
    EXPECT_NEAR(kr::expected_heterozygosity({0.1, 0.2, 0.7}), 0.46, 1e-15);
    // The record's table as the draws use it: `set fre 0.8 0.5 0.2` leaves cumulative values 0.8,
    // 1.3, 1 (allele 3 never drawn), `set fre 0.5 -0.2 0.7` 0.5, 0.3, 1 (allele 2 never drawn).
    struct table_case {
        double cum[3];
        std::vector<double> frequencies;
    };
    for (const table_case& c : {table_case{{0.8, 1.3, 1}, {0.8, 0.2, 0}}, table_case{{0.5, 0.3, 1}, {0.5, 0, 0.5}}}) {
        kr::run_record r;
        r.settings.alleles.nall = 3;
        for (int k = 0; k < 3; ++k) r.settings.alleles.allele_cum[k + 1] = c.cum[k];
        kr::check_options opt;
        kr::take_record_loci(r, opt);
        ASSERT_EQ(opt.marker_frequencies.size(), 3u);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(opt.marker_frequencies[size_t(k)], c.frequencies[size_t(k)], 1e-15);
        EXPECT_FALSE(opt.perfect_markers);
    }
}

TEST(ToolsCheckLoci, CoTwinsUntypedWithTheirTwinsTraitLocus) {
    const std::string script =
        "set locus mztwin qua\nset locus trait qua\nset loc marker001 marker 0.00\nset locus qtl marker 5.00\n"
        "read pedigree p.ped\n";
    // Family 1 as kinroll writes it; family 2's co-twin typed with markers of its own and of another
    // trait-locus genotype; family 3's co-twin typed as its twin, as a zygote of a shape file is.
    const std::string ped =
        "1 1 0 0 m 1 0.1  1  2  1  2\n"
        "1 2 0 0 f 1 0.2  3  4  1  1\n"
        "1 3 1 2 f 2 0.3  0  0  2  1\n"
        "1 4 1 2 f 2 0.4  1  3  2  1\n"
        "2 1 0 0 m 1 0.1  1  2  1  2\n"
        "2 2 0 0 f 1 0.2  3  4  1  1\n"
        "2 3 1 2 m 2 0.3  2  3  1  1\n"
        "2 4 1 2 m 2 0.4  2  4  2  1\n"
        "3 1 0 0 m 1 0.1  1  2  1  2\n"
        "3 2 0 0 f 1 0.2  3  4  1  1\n"
        "3 3 1 2 m 2 0.3  2  4  2  1\n"
        "3 4 1 2 m 2 0.4  2  4  2  1\n";
    kr::run_script s;
    kr::pedigree_data p;
    ASSERT_TRUE(read_run_text(script, ped, s, p));
    std::vector<kr::check_row> rows;
    kr::cotwin_rows(s, p, rows);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "co-twins with markers of their own");
    EXPECT_EQ(rows[0].observed, 1);
    EXPECT_EQ(rows[1].name, "co-twins unlike their twin");
    EXPECT_EQ(rows[1].observed, 1);
    for (kr::check_row& r : rows) {
        kr::finish_row(r);
        EXPECT_EQ(r.status, "CHECK");
    }
    // Without MZ pairs, no rows.
    ASSERT_TRUE(read_run_text(script, ped.substr(0, ped.find("1 3 ")), s, p));
    rows.clear();
    kr::cotwin_rows(s, p, rows);
    EXPECT_TRUE(rows.empty());
}

}  // namespace

#include "tools/check/check_map.h"

namespace {

// The gamma model's recombination fraction against the closed form of integer shapes, where the
// upper incomplete gamma is exp(-x) times the first nu terms of exp(x)'s series (worked out by
// hand from P(no chiasma) = Q(nu + 1, 2 nu d) - 2 d Q(nu, 2 nu d)); nu 1 is Haldane's.
TEST(MapChecks, GammaRecombinationMatchesItsClosedForms) {
    struct gamma_case {
        double morgans, nu, expected;
    } cases[] = {
        {0.2, 1, 0.1648399770},   // (1 - exp(-0.4)) / 2
        {0.2, 4, 0.1960784416},
        {0.05, 4, 0.0499918091},
        {0.5, 2, 0.3646647168},
        {0, 4, 0},
        {-0.1, 1, 0},
        {20, 3, 0.5},
    };
    for (const gamma_case& c : cases)
        EXPECT_NEAR(kr::gamma_recombination(c.morgans, c.nu), c.expected, 1e-9) << c.morgans << " M, nu " << c.nu;
    // Non-integer shapes lie between their integer neighbours at short distances.
    const double r = kr::gamma_recombination(0.1, 2.5);
    EXPECT_GT(r, kr::gamma_recombination(0.1, 2));
    EXPECT_LT(r, kr::gamma_recombination(0.1, 3));
}

}  // namespace
