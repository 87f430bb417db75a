// Families of many generations from shape files, judged by PLINK 1.9's --mendel and bcftools'
// +mendelian through kinroll-export: every parent of the shape as the pedigree file has it, and
// no Mendelian error in any generation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools_e2e_support.h"

namespace {

using namespace tools_e2e;

#if KINROLL_EXPORT_VCF
constexpr bool vcf_built = true;
#else
constexpr bool vcf_built = false;
#endif

TEST_F(ToolsEndToEnd, ShapesOfThreeGenerationsHaveNoMendelianErrors) {
    REQUIRE_PLINK(plink);
    REQUIRE_PROGRAM(bcftools, "bcftools", "bcftools");
    if (!vcf_built) GTEST_SKIP() << "kinroll-export is built without htslib (Debian: libhts-dev, pkg-config)";
    std::string map;
    for (int i = 0; i < 59; ++i) map += " " + std::to_string(i * 2);
    struct shape_case {
        const char* file;
        int persons, children;   // a family's persons and persons with parents
        int nuclear;             // PLINK's nuclear families (one a couple with children)
    };
    const shape_case cases[] = {
        {"three_generations.fam", 11, 7, 3},
        {"extended_twin_family.fam", 16, 10, 5},
    };
    for (const shape_case& c : cases) {
        SCOPED_TRACE(c.file);
        kinroll("set seeds 4 5 6\nset map" + map + "\nset nall 2\nread families " + KINROLL_EXAMPLES + "/shapes/" +
                c.file + "\nsimulate r.ped\nwrite loc r.in r.ped\n");
        ASSERT_EQ(lines_of(slurp(path("r.ped"))).size(), size_t(1000 * c.persons));
        result r = tool_export("r.in --plink p --vcf v.vcf.gz");
        ASSERT_EQ(r.status, 0) << r.err;

        r = run(plink + " --file p --mendel --out m");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(slurp(path("m.log")).find("0 Mendel errors detected."), std::string::npos) << slurp(path("m.log"));
        EXPECT_EQ(lines_of(slurp(path("m.fmendel"))).size(), size_t(1 + 1000 * c.nuclear));

        r = run(bcftools + " +mendelian v.vcf.gz -p v.vcf.gz.ped -m c");
        ASSERT_EQ(r.status, 0) << r.err;
        const mendelian_sums t = sum_mendelian(r.out);
        EXPECT_EQ(t.trios, 1000L * c.children);
        EXPECT_EQ(t.bad, 0);
        EXPECT_EQ(t.ok, 1000L * c.children * 59);
    }
    // The judge sees a wrong parent: the first grandchild given the other couple's father.
    std::string ped = slurp(path("p.ped"));
    const std::string line = "1 11 10 7 ";
    const size_t at = ped.find(line);
    ASSERT_NE(at, std::string::npos);
    ped.replace(at, line.size(), "1 11 5 7 ");
    spit(path("p.ped"), ped);
    ASSERT_EQ(run(plink + " --file p --mendel --out wrong").status, 0);
    EXPECT_EQ(slurp(path("wrong.log")).find("0 Mendel errors detected."), std::string::npos);
}

// The fields after a row's name in kinroll-check's table: observed, expected, s.e., z, status, note...
std::vector<std::string> row_of(const std::string& table, const std::string& name) {
    for (const std::string& l : lines_of(table))
        if (l.rfind(name + "  ", 0) == 0) return fields_of(l.substr(name.size()));
    return {};
}

// A run of extended twin families, VA 0.3, VC 0.2, VE 0.5 and an additive trait locus of VQ 0.5
// (trait variance 1.5), checked by kinship: each relationship's expected correlation is
// (2 phi (VA + VQ) + VC when they share a household) / 1.5, worked out by hand; a family given
// another parent is unlike its shape. X-linked, the same shape passes too.
TEST_F(ToolsEndToEnd, CheckHoldsShapeRunsToKinshipAndToTheirShapes) {
    const std::string shape = std::string("read families ") + KINROLL_EXAMPLES + "/shapes/extended_twin_family.fam\n";
    kinroll("set seeds 7 8 9\nset va 0.3\nset vc 0.2\nset record on\n" + shape + "simulate r.ped\nwrite loc r.in r.ped\n");
    result r = tool_check("r.in --strict");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const struct { const char* row; const char* expected; } rows[] = {
        {"persons", "16000"},
        {"founders", "6000"},
        {"families unlike their shape", "0"},
        {"correlation, MZ pairs", "0.5333"},                    // 0.8 / 1.5, the twins apart
        {"correlation, parent-offspring, one household", "0.4000"},  // (0.4 + 0.2) / 1.5
        {"correlation, parent-offspring, apart", "0.2667"},     // the twins' parents
        {"correlation, siblings, apart", "0.2667"},
        {"correlation, grandparent", "0.1333"},                 // 0.2 / 1.5
        {"correlation, avuncular, 2phi 0.5", "0.2667"},         // a child and its mother's MZ twin
        {"correlation, avuncular, 2phi 0.25", "0.1333"},
        {"correlation, cousins, 2phi 0.25", "0.1333"},          // the MZ twins' children
        {"correlation, cousins, 2phi 0.125", "0.0667"},
        {"correlation, spouses", "0.1333"},
    };
    for (const auto& c : rows) {
        const std::vector<std::string> f = row_of(r.out, c.row);
        ASSERT_GE(f.size(), 5u) << c.row << "\n" << r.out;
        EXPECT_EQ(f[1], c.expected) << c.row;
        EXPECT_EQ(f[4], "ok") << c.row;
    }
    EXPECT_TRUE(row_of(r.out, "half-sib families").empty());

    // Family 2's first grandchild given the other couple's father.
    std::string ped = slurp(path("r.ped"));
    const std::string line = "     2     11     10      7 ";
    const size_t at = ped.find(line);
    ASSERT_NE(at, std::string::npos);
    ped.replace(at, line.size(), "     2     11      5      7 ");
    spit(path("r.ped"), ped);
    r = tool_check("r.in --strict");
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> unlike = row_of(r.out, "families unlike their shape");
    ASSERT_GE(unlike.size(), 5u) << r.out;
    EXPECT_EQ(unlike[0], "1");
    EXPECT_EQ(unlike[4], "CHECK");

    kinroll("set seeds 7 8 9\nset va 0.3\nset vc 0.2\nset xlinked on\nset record on\n" + shape +
            "simulate x.ped\nwrite loc x.in x.ped\n");
    r = tool_check("x.in --strict");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // A son has no X of his father's: only the polygenes and the household, 0.15 + 0.2 over
    // sqrt(1.5 x 2) for father and son at home (a male's trait-locus variance doubled).
    const std::vector<std::string> f = row_of(r.out, "correlation, parent-offspring, X 2phi 0, male-male, one household");
    ASSERT_GE(f.size(), 5u) << r.out;
    EXPECT_EQ(f[1], "0.1750");
}

// MZ triplets and a DZ pair of a shape: the reader takes a zygote of three, the twin table gives
// one MZ row (its first two members) and one DZ row (the male first of a brother and sister) per
// family, and the check counts the triplets' meioses once.
TEST_F(ToolsEndToEnd, TwinTableOfShapesHasTheirZygotesAndPairs) {
    spit(path("trip.fam"), "shape trip 300\n1 0 0 m\n2 0 0 f\n3 1 2 ? m1\n4 1 2 ? m1\n5 1 2 ? m1\n6 1 2 m d1\n"
                           "7 1 2 f d1\n");
    kinroll("set seeds 3 4 5\nset va 0.2\nset record on\nread families trip.fam\nsimulate t.ped\nwrite loc t.in t.ped\n");
    result r = tool_export("t.in --twins t.tw");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Wrote t.tw: 300 MZ and 300 DZ rows"), std::string::npos) << r.out;
    const std::vector<std::string> rows = lines_of(slurp(path("t.tw")));
    ASSERT_EQ(rows.size(), 601u);
    const std::vector<std::string> mz = fields_of(rows[1]), dz = fields_of(rows[2]);
    ASSERT_EQ(mz.size(), 7u);
    EXPECT_EQ(mz[0], "1");
    EXPECT_EQ(mz[1], "MZ");
    EXPECT_EQ(mz[5], mz[6]);
    ASSERT_EQ(dz.size(), 7u);
    EXPECT_EQ(dz[2], "DZOS");
    EXPECT_EQ(dz[5], "m");
    // The first two triplets' trait values, as the pedigree file has persons 3 and 4 of family 1.
    const std::vector<std::string> ped = lines_of(slurp(path("t.ped")));
    EXPECT_EQ(fields_of(ped[2])[6], mz[3]);
    EXPECT_EQ(fields_of(ped[3])[6], mz[4]);
    r = tool_check("t.in --strict");
    EXPECT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> m = row_of(r.out, "correlation, MZ pairs");
    ASSERT_GE(m.size(), 6u) << r.out;
    EXPECT_EQ(m[1], "0.5833");   // (VA 0.2 + VQ 0.5) / (0.2 + 0.5 + VE 0.5), three pairs a family
}

}  // namespace
