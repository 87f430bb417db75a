// kinroll-check and kinroll-export on runs of `read map` through their run record: a correct run
// passes, a map or frequencies other than the run's are flagged by the rows against the map file,
// and a map file that is missing or changed is said so; the export puts every marker on its
// chromosome and base pair as kinroll's own genotype files do, judged by PLINK and bcftools.
#include <gtest/gtest.h>

#include <string>

#include "tools_e2e_support.h"

namespace {

using namespace tools_e2e;

// Chromosomes 1 and X of 25 markers over 60 cM (female 72, male 48) with frequencies 0.3/0.7,
// chromosome 2 of 25 markers over 40 cM without frequencies (the run's table serves); positions
// times `stretch`, chromosome 1's frequencies `p`, 1 - p.
std::string map_text(double stretch, double p) {
    std::string t = "# chromosome marker cM bp female male frequencies\n";
    char line[160];
    for (const char* c : {"1", "2", "X"})
        for (int i = 0; i < 25; ++i) {
            const double length = std::string(c) == "2" ? 40 : 60;
            const double cm = stretch * i * length / 24;
            std::snprintf(line, sizeof line, "%s %s_%d %.4f %d %.4f %.4f %s\n", c, c, i, cm, 1000 * i + 1, 1.2 * cm,
                          0.8 * cm,
                          std::string(c) == "2" ? "-" : (std::to_string(p) + "," + std::to_string(1 - p)).c_str());
            t += line;
        }
    return t;
}

std::string run_commands(int families, const char* seeds, const char* extra = "") {
    return std::string("set seeds ") + seeds + "\nread map m.map\nset interference 4 2\nset nall 3\nset record on\n" +
           extra + "simulate r.ped " + std::to_string(families) + "\nquit\n";
}

std::string row_of(const std::string& table, const std::string& name) {
    for (const std::string& l : lines_of(table))
        if (l.rfind(name, 0) == 0) return l;
    return "";
}

// Whether a row whose name begins so says CHECK.
bool checked(const std::string& table, const std::string& name) {
    for (const std::string& l : lines_of(table))
        if (l.rfind(name, 0) == 0 && l.find("  CHECK ") != std::string::npos) return true;
    return false;
}

TEST_F(ToolsEndToEnd, CheckHoldsMapRunsToTheirMapFile) {
    // A correct run with MZ pairs and the X: no row to CHECK, every kind of row present.
    spit(path("m.map"), map_text(1, 0.3));
    kinroll(run_commands(600, "5 6 7", "set mzfam 100\n"));
    result r = tool_check("r.run --strict");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const char* name : {"map file ", "recombination by interval, mothers ", "recombination by interval, fathers ",
                             "recombination over chromosome X's ends, mothers ", "allele frequencies by marker ",
                             "Mendelian errors "})
        EXPECT_NE(row_of(r.out, name), "") << name << "\n" << r.out;
    EXPECT_EQ(row_of(r.out, "recombination over chromosome X's ends, fathers"), "") << r.out;
    EXPECT_NE(row_of(r.out, "map file ").find("as the run read it"), std::string::npos) << r.out;

    // A changed map file: said so, and the run held to the file as it is now.
    spit(path("m.map"), map_text(1, 0.3) + "# a comment\n");
    r = tool_check("r.run");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(checked(r.out, "map file ")) << r.out;
    EXPECT_NE(row_of(r.out, "map file ").find("differs from the map file the run read"), std::string::npos) << r.out;

    // A missing one is an error that names it; --map names another.
    ASSERT_EQ(std::rename(path("m.map").c_str(), path("n.map").c_str()), 0);
    r = tool_check("r.run");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("m.map: the map file of the run record r.run cannot be found"), std::string::npos) << r.err;
    r = tool_check("r.run --map n.map");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(row_of(r.out, "map file ").find("n.map differs"), std::string::npos) << r.out;
}

// Runs made on one map and checked against another (the record's map file replaced): positions
// off by half (times 1.5) and frequencies 0.35/0.65 against 0.30/0.70, 1000 families each.
TEST_F(ToolsEndToEnd, CheckFlagsARunOfAnotherMapOrOtherFrequencies) {
    struct wrong_case {
        double stretch, p;
        const char* flagged;
    } cases[] = {
        {1.5, 0.3, "recombination over chromosome "},
        {1, 0.35, "allele frequencies by marker "},
    };
    for (const wrong_case& c : cases) {
        spit(path("m.map"), map_text(c.stretch, c.p));
        kinroll(run_commands(1000, "101 202 303"));
        spit(path("m.map"), map_text(1, 0.3));
        const result r = tool_check("r.run --strict");
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(checked(r.out, c.flagged)) << c.flagged << "\n" << r.out;
    }
}

// With the genotypes in PLINK's files the pedigree file has no marker columns: the trait is
// checked, the markers are said not to be.
TEST_F(ToolsEndToEnd, CheckOfAMapRunWithGenotypeFilesLeavesTheMarkers) {
    spit(path("m.map"), map_text(1, 0.3));
    kinroll(run_commands(200, "1 2 3", "set nall 2\nset genotypes bed\n"));
    const result r = tool_check("r.run --strict");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(row_of(r.out, "markers of the map file").find("not checked"), std::string::npos) << r.out;
    EXPECT_NE(row_of(r.out, "trait variance, founders"), "") << r.out;
}

// Chromosome 1 with base pairs (marker i at 5 i cM, 100000 i + 1 bp) and the trait locus at
// 12.5 cM without one, chromosome 2 without base pairs (4 i cM), X with them (6 i cM, 1000 i + 1).
std::string export_map_text() {
    std::string t = "1 qtl 12.5\n";
    char line[64];
    for (const char* form : {"1 a%d %d %d\n", "2 b%d %d -\n", "X x%d %d %d\n"})
        for (int i = 0; i < 8; ++i) {
            const int step = form[0] == '1' ? 5 : form[0] == '2' ? 4 : 6, bp = form[0] == '1' ? 100000 * i + 1 : 1000 * i + 1;
            std::snprintf(line, sizeof line, form, i, step * i, bp);
            t += line;
        }
    return t;
}

// The export of a run on a map file from its record against a run of the same seeds that wrote
// its genotypes to PLINK's files itself: the same .bim and .bed; PLINK reads the text export with
// the same genotypes and finds no Mendel error; bcftools reads the VCF at the same positions,
// males haploid on the X, no Mendel error.
TEST_F(ToolsEndToEnd, ExportOfAMapRunAgreesWithTheRunsOwnGenotypeFiles) {
    REQUIRE_PLINK(plink);
    REQUIRE_PROGRAM(bcftools, "bcftools", "bcftools");
    spit(path("m.map"), export_map_text());
    const std::string commands = "set seeds 11 12 13\nread map m.map\nset nall 2\nset mzfam 30\nset print 1\nset record on\n";
    kinroll(commands + "simulate r.ped 60\nquit\n");
    kinroll(commands + "set genotypes bed\nsimulate g.ped 60\nquit\n");
    result r = tool_export("r.run --bfile e --plink t --vcf e.vcf.gz --merlin mm");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Wrote e.bed, .bim and .fam: 240 persons, 24 variants"), std::string::npos) << r.out;
    EXPECT_EQ(slurp(path("e.bim")), slurp(path("g.bim")));
    EXPECT_EQ(slurp(path("e.bed")), slurp(path("g.bed")));
    // The nominal positions of chromosome 2 from its own start: 4 cM a marker, 1 Mb a cM.
    const std::vector<std::string> bim = lines_of(slurp(path("e.bim")));
    ASSERT_EQ(bim.size(), 24u);
    EXPECT_EQ(bim[9], "2\tb1\t0.04\t4000001\t1\t2");
    EXPECT_EQ(bim[23], "X\tx7\t0.42\t7001\t1\t2");

    r = run(plink + " --bfile e --mendel --out pm");
    EXPECT_NE(r.out.find("0 Mendel errors detected"), std::string::npos) << r.out;
    r = run(plink + " --bfile g --merge t.ped t.map --merge-mode 6 --out pc");
    EXPECT_NE(r.out.find("5760 overlapping calls, 5760 nonmissing in both filesets"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("5760 concordant, for a concordance rate of 1."), std::string::npos) << r.out;

    // plink2 counts the founders' alleles of the VCF (REF allele 1) and of the run's own files
    // (ALT allele 1): every variant's copies add up, the X's males one copy each in both.
    REQUIRE_PROGRAM(plink2, "plink2", "plink2");
    r = run(plink2 + " --vcf e.vcf.gz --psam e.vcf.gz.psam --freq counts --out fe && " + plink2 +
            " --bfile g --freq counts --out fg");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> fe = lines_of(slurp(path("fe.acount"))), fg = lines_of(slurp(path("fg.acount")));
    ASSERT_EQ(fe.size(), 25u);
    ASSERT_EQ(fg.size(), 25u);
    for (size_t k = 1; k < fe.size(); ++k) {
        const std::vector<std::string> a = fields_of(fe[k]), b = fields_of(fg[k]);
        ASSERT_EQ(a.size(), 6u) << fe[k];
        ASSERT_EQ(b.size(), 6u) << fg[k];
        EXPECT_EQ(a[1], b[1]);
        EXPECT_EQ(a[5], b[5]) << fe[k] << " / " << fg[k];
        EXPECT_EQ(std::stoi(a[4]) + std::stoi(b[4]), std::stoi(a[5])) << fe[k] << " / " << fg[k];
        EXPECT_EQ(a[5], a[0] == "X" ? "180" : "240") << fe[k];  // 60 fathers, 60 mothers
    }

    r = run(bcftools + " query -f '%CHROM\\t%ID\\t%POS\\n' e.vcf.gz");
    std::string expected;
    for (const std::string& l : bim) {
        const std::vector<std::string> f = fields_of(l);
        expected += f[0] + "\t" + f[1] + "\t" + f[3] + "\n";
    }
    EXPECT_EQ(r.out, expected);
    // Person 1 of family 1 is its father: one copy on the X, two elsewhere.
    r = run(bcftools + " query -s 1_1 -f '%CHROM [%GT]\\n' -r 2:1-1,X:1-1 e.vcf.gz");
    ASSERT_EQ(lines_of(r.out).size(), 2u) << r.out << r.err;
    EXPECT_EQ(lines_of(r.out)[0].find('|'), 3u) << r.out;
    EXPECT_EQ(lines_of(r.out)[1].size(), 3u) << r.out;
    r = run(bcftools + " +mendelian e.vcf.gz -p e.vcf.gz.ped -m c");
    ASSERT_EQ(r.status, 0) << r.err;
    const mendelian_sums t = sum_mendelian(r.out);
    EXPECT_EQ(t.bad, 0) << r.out;
    EXPECT_EQ(t.trios, 120) << r.out;
    const std::vector<std::string> merlin = lines_of(slurp(path("mm.map")));
    ASSERT_EQ(merlin.size(), 25u);
    EXPECT_EQ(merlin[10], "2 b1 4");

    // The trait locus between its neighbours a2 (10 cM, 200001) and a3 (15 cM, 300001).
    r = tool_export("r.run --vcf q.vcf.gz --with-qtl");
    ASSERT_EQ(r.status, 0) << r.err;
    r = run(bcftools + " query -i 'ID==\"qtl\"' -f '%CHROM %POS\\n' q.vcf.gz");
    EXPECT_EQ(r.out, "1 250001\n");

    // The genotype files' run: the exports hold the trait and say where the markers are.
    r = tool_export("g.run --plink u");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("No markers exported: the run wrote its genotypes to g.bed, .bim and .fam (set genotypes bed), "
                         "not to its pedigree file"), std::string::npos) << r.out;
    EXPECT_EQ(fields_of(lines_of(slurp(path("u.ped")))[0]).size(), 6u);  // FID IID PAT MAT SEX trait

    // A map file other than the run's is refused, before anything is written.
    spit(path("n.map"), export_map_text() + "# another file\n");
    r = tool_export("r.run --map n.map --bfile n");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("n.map differs from the map file the run read"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(path("n.bim")));
}

}  // namespace
