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
        long ok = 0, bad = 0, trios = 0;
        for (const std::string& l : lines_of(r.out)) {
            if (l.empty() || l[0] == '#') continue;
            const std::vector<std::string> f = fields_of(l);
            ASSERT_EQ(f.size(), 4u) << l;
            ok += std::stol(f[0]);
            bad += std::stol(f[1]);
            ++trios;
        }
        EXPECT_EQ(trios, 1000L * c.children);
        EXPECT_EQ(bad, 0);
        EXPECT_EQ(ok, 1000L * c.children * 59);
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

}  // namespace
