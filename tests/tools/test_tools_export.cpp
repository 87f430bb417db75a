// Unit tests of kinroll-export's writers: PLINK ped, map and covariates, and the twin table.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tools/plink_export.h"
#include "tools/run_files.h"
#include "tools/twin_table.h"

namespace {

struct run_text {
    kr::run_script script;
    kr::pedigree_data ped;
};

run_text read_run_text(const std::string& script_text, const std::string& ped_text) {
    run_text r;
    kr::read_failure f;
    std::istringstream a(script_text), b(ped_text);
    if (!kr::read_script(a, "r.in", r.script, f) || !kr::read_pedigree(b, "r.ped", r.script, r.ped, f))
        ADD_FAILURE() << kr::describe(f);
    return r;
}

std::string locus_script(const std::string& trait, const std::string& loci) {
    return "set locus mztwin qua\nset locus trait " + trait + "\n" + loci + "read pedigree r.ped\nset ple -1\nrun\n";
}

TEST(ToolsPlinkMap, ChromosomesAndPositions) {
    // X-linked markers and trait locus on 23, polygenes on chromosomes of their own.
    const run_text x = read_run_text(locus_script("qua",
                                                  "set loc marker001 xmarker    0.00\n"
                                                  "set loc marker002 xmarker   10.00\n"
                                                  "set locus qtl xmarker   15.00\n"
                                                  "set locus qtl001 marker 1000.00\n"
                                                  "set locus qtl002 marker 2000.00\n"),
                                     "");
    std::ostringstream out;
    kr::write_plink_map(out, kr::plink_map(x.script));
    EXPECT_EQ(out.str(),
              "23\tmarker001\t0\t1\n"
              "23\tmarker002\t0.1\t10000001\n"
              "23\tqtl\t0.15\t15000001\n"
              "2\tqtl001\t0\t1\n"
              "3\tqtl002\t0\t1\n");
    // Autosomal; the trait locus at a marker's position and a position below 0 still get
    // positive, increasing base-pair positions.
    const run_text a = read_run_text(locus_script("qua",
                                                  "set locus qtl marker    -2.50\n"
                                                  "set loc marker001 marker    0.00\n"
                                                  "set loc marker002 marker   10.00\n"
                                                  "set loc marker003 marker   10.00\n"
                                                  "set loc marker004 marker   12.34\n"),
                                     "");
    std::ostringstream out2;
    kr::write_plink_map(out2, kr::plink_map(a.script));
    EXPECT_EQ(out2.str(),
              "1\tqtl\t-0.025\t1\n"
              "1\tmarker001\t0\t2\n"
              "1\tmarker002\t0.1\t10000001\n"
              "1\tmarker003\t0.1\t10000002\n"
              "1\tmarker004\t0.1234\t12340001\n");
}

const std::string two_marker_script =
    locus_script("aff", "set loc marker001 marker    0.00\nset loc marker002 marker   10.00\n");

// An MZ family (co-twin untyped), an ordinary family of three children, a half-sib family
// and a family of one child.
const std::string aff_pedigree =
    "     1      1      0      0 m 1 n  1  2  2  2\n"
    "     1      2      0      0 f 1 y  1  1  1  2\n"
    "     1      3      1      2 f 2 y  0  0  0  0\n"
    "     1      4      1      2 f 2 n  2  1  2  1\n"
    "     2      1      0      0 m 1 n  1  1  1  1\n"
    "     2      2      0      0 f 1 n  1  2  1  1\n"
    "     2      3      1      2 m 1 y  1  2  1  1\n"
    "     2      4      1      2 f 1 n  1  1  1  1\n"
    "     2      5      1      2 f 1 n  1  1  1  1\n"
    "     3      1      0      0 m 1 n  2  2  2  2\n"
    "     3      2      0      0 f 1 n  2  2  2  2\n"
    "     3      3      0      0 f 1 y  1  1  1  1\n"
    "     3      4      1      3 m 1 n  2  1  2  1\n"
    "     3      5      1      2 m 1 n  2  2  2  2\n"
    "     4      1      0      0 m 1 n  2  2  2  2\n"
    "     4      2      0      0 f 1 n  2  2  2  2\n"
    "     4      3      1      2 m 1 y  2  2  2  2\n";

TEST(ToolsPlinkPed, FamiliesSexesPhenotypesAndGenotypes) {
    const run_text r = read_run_text(two_marker_script, aff_pedigree);
    std::ostringstream ped, cov;
    kr::write_plink_ped(ped, r.script, r.ped);
    kr::write_plink_cov(cov, r.ped);
    const std::string p = ped.str();
    EXPECT_EQ(p.substr(0, p.find('\n', p.find('\n', p.find('\n') + 1) + 1) + 1),
              "1 1 0 0 1 1 1 2 2 2\n"
              "1 2 0 0 2 2 1 1 1 2\n"
              "1 3 1 2 2 2 0 0 0 0\n");
    EXPECT_NE(p.find("\n3 4 1 3 1 1 2 1 2 1\n"), std::string::npos);
    const std::string c = cov.str();
    EXPECT_EQ(c.substr(0, c.find("2 1 ")), "FID IID MZTWIN\n1 1 0\n1 2 0\n1 3 1\n1 4 1\n");

    // A quantitative trait is written as in the pedigree file.
    const run_text q = read_run_text(locus_script("qua", "set loc marker001 marker    0.00\n"),
                                     "     1      1      0      0 m 1    -0.204038  1  2\n");
    std::ostringstream qped;
    kr::write_plink_ped(qped, q.script, q.ped);
    EXPECT_EQ(qped.str(), "1 1 0 0 1 -0.204038 1 2\n");
}

TEST(ToolsPlinkPed, FindsMarkersWithMoreThanTwoAlleles) {
    const run_text r = read_run_text(two_marker_script, aff_pedigree);
    EXPECT_EQ(kr::multiallelic_columns(r.ped).columns, 0);
    std::string three = aff_pedigree;
    three.replace(three.find("  2  2  2  2\n     4      2"), 6, "  2  3");  // family 4's father
    const run_text m = read_run_text(two_marker_script, three);
    const kr::allele_excess e = kr::multiallelic_columns(m.ped);
    EXPECT_EQ(e.columns, 1);
    EXPECT_EQ(e.first, 0);
    EXPECT_EQ(e.first_alleles, 3);
}

TEST(ToolsTwinTable, OneRowPerMzPairOrFirstTwoFullSibs) {
    const run_text r = read_run_text(two_marker_script, aff_pedigree);
    std::ostringstream out;
    const kr::twin_rows n = kr::write_twin_table(out, r.script, r.ped);
    EXPECT_EQ(out.str(),
              "fam\tzyg\tzygosity\ttrait_T1\ttrait_T2\tsex_T1\tsex_T2\n"
              "1\tMZ\tMZFF\t1\t0\tf\tf\n"
              "2\tDZ\tDZOS\t1\t0\tm\tf\n");
    EXPECT_EQ(n.mz, 1);
    EXPECT_EQ(n.dz, 1);

    // Quantitative traits as written; the zygosity groups of males and females; three classes as
    // class numbers.
    std::string qped;
    const char* sexes[4][2] = {{"m", "f"}, {"m", "m"}, {"f", "f"}, {"m", "m"}};
    for (int f = 1; f <= 4; ++f) {
        const std::string fam = "     " + std::to_string(f), twin = f == 4 ? " 2 " : " 1 ";
        qped += fam + "      1      0      0 m 1     0.100000  1  2\n" + fam + "      2      0      0 f 1     0.200000  1  2\n" +
                fam + "      3      1      2 " + sexes[f - 1][0] + twin + "    3.000000  " + (f == 4 ? "0  0" : "1  1") + "\n" +
                fam + "      4      1      2 " + sexes[f - 1][1] + twin + "   -1.500000  2  2\n";
    }
    const run_text q = read_run_text(locus_script("qua", "set loc marker001 marker    0.00\n"), qped);
    std::ostringstream qout;
    kr::write_twin_table(qout, q.script, q.ped);
    EXPECT_EQ(qout.str(),
              "fam\tzyg\tzygosity\ttrait_T1\ttrait_T2\tsex_T1\tsex_T2\n"
              "1\tDZ\tDZOS\t3.000000\t-1.500000\tm\tf\n"
              "2\tDZ\tDZMM\t3.000000\t-1.500000\tm\tm\n"
              "3\tDZ\tDZFF\t3.000000\t-1.500000\tf\tf\n"
              "4\tMZ\tMZMM\t3.000000\t-1.500000\tm\tm\n");
    const std::string cped =
        "     1      1      0      0 m 1     1.000000  1  2\n"
        "     1      2      0      0 f 1     2.000000  1  2\n"
        "     1      3      1      2 m 1     3.000000  1  1\n"
        "     1      4      1      2 f 1     1.000000  2  2\n";
    const run_text c = read_run_text("# Proportions     =     0.300    0.400    0.300\n" +
                                         locus_script("qua", "set loc marker001 marker    0.00\n"),
                                     cped);
    std::ostringstream cout3;
    kr::write_twin_table(cout3, c.script, c.ped);
    EXPECT_EQ(cout3.str(), "fam\tzyg\tzygosity\ttrait_T1\ttrait_T2\tsex_T1\tsex_T2\n1\tDZ\tDZOS\t3\t1\tm\tf\n");
}

}  // namespace
