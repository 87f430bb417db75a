// simulate's own genotype files: PLINK 1.9 and bcftools find no Mendelian error and no phase switch,
// kinroll-export of the same run writes the same genotypes, and missing genotypes and errors show
// at their rates where PLINK compares the written files with the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools_e2e_support.h"

namespace {

using tools_e2e::fields_of;
using tools_e2e::lines_of;
using tools_e2e::mendelian_sums;
using tools_e2e::plink_program;
using tools_e2e::result;
using tools_e2e::slurp;
using tools_e2e::sum_mendelian;
using tools_e2e::sum_trio_switches;
using tools_e2e::switch_sums;
using tools_e2e::ToolsEndToEnd;

// The first seven fields of every line (family, person, parents, sex, twin, trait).
std::vector<std::string> persons_of(const std::string& ped) {
    std::vector<std::string> out;
    for (const std::string& l : lines_of(ped)) {
        const std::vector<std::string> f = fields_of(l);
        std::string p;
        for (size_t k = 0; k < 7 && k < f.size(); ++k) p += f[k] + " ";
        out.push_back(p);
    }
    return out;
}

// The same run twice from the same seeds, once to the format's own files and once to the pedigree
// file with its markers (then exported): the persons and traits alike, the genotypes alike, and the
// judges' counts. 200 families of two children, 60 of them MZ (co-twins carry their twin's
// genotypes in both ways), four biallelic markers.
TEST_F(ToolsEndToEnd, GenotypeFilesMatchTheExportAndPassTheJudges) {
    struct format_case {
        const char* format;
        bool xlinked;
        const char* file;     // simulate's genotype file
        const char* export_file;
    };
    const format_case cases[] = {
        {"bed", false, "g.bed", "e"},
        {"bed", true, "g.bed", "e"},
        {"bcf", false, "g.bcf", "e.bcf"},
        {"vcf", true, "g.vcf.gz", "e.vcf.gz"},
    };
    for (const format_case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + (c.xlinked ? " X" : " autosomal"));
        const std::string bed = c.format;
        if (bed != "bed") {
#ifndef KINROLL_VCF
            continue;
#endif
        }
        run("rm -f g.* e.* t.*");
        const std::string model = std::string("set nall 2\n") + (c.xlinked ? "set xlinked\n" : "");
        kinroll("set seeds 4 5 6\n" + model + "set genotypes " + bed + "\nsimulate g.ped 200 2 60\n" +
                "set seeds 4 5 6\nset genotypes text\nsimulate t.ped 200 2 60\nwrite loc t.in t.ped\n");
        EXPECT_EQ(persons_of(slurp(path("g.ped"))), persons_of(slurp(path("t.ped"))));
        for (const std::string& l : lines_of(slurp(path("g.ped")))) ASSERT_EQ(fields_of(l).size(), 7u) << l;
        if (bed == "bed") {
            result r = tool_export("t.in --bfile e");
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(slurp(path("g.bed")), slurp(path("e.bed")));
            EXPECT_EQ(slurp(path("g.fam")), slurp(path("e.fam")));
            REQUIRE_PLINK(plink);
            r = run(plink + " --bfile g --mendel --out m");
            ASSERT_EQ(r.status, 0) << r.out;
            EXPECT_NE(r.out.find("0 Mendel errors detected"), std::string::npos) << r.out;
            continue;
        }
        result r = tool_export(std::string("t.in --vcf ") + c.export_file);
        ASSERT_EQ(r.status, 0) << r.err;
        REQUIRE_PROGRAM(bcftools, "bcftools", "bcftools");
        const std::string query = " query -f '%CHROM %POS %REF %ALT[ %GT]\\n' ";
        const result mine = run(bcftools + query + c.file), theirs = run(bcftools + query + c.export_file);
        ASSERT_EQ(mine.status, 0) << mine.err;
        EXPECT_EQ(lines_of(mine.out).size(), 4u);
        EXPECT_EQ(mine.out, theirs.out);
        const std::string ped = std::string(c.export_file) + ".ped";
        r = run(bcftools + " +mendelian " + c.file + " -p " + ped);
        ASSERT_EQ(r.status, 0) << r.err;
        const mendelian_sums t = sum_mendelian(r.out);
        EXPECT_EQ(t.trios, 400);
        EXPECT_EQ(t.bad, 0);
        EXPECT_EQ(t.skipped, 0);
        EXPECT_EQ(t.ok, 400 * 4);
        r = run(bcftools + " +trio-switch-rate " + c.file + " -- -p " + ped);
        ASSERT_EQ(r.status, 0) << r.err;
        const switch_sums w = sum_trio_switches(r.out);
        if (!c.xlinked) {
            EXPECT_GT(w.tested, 100);   // on the X fathers are haploid: nothing to phase against
        }
        EXPECT_EQ(w.errors, 0);
        EXPECT_EQ(w.switches, 0);
    }
}

// Missing genotypes and errors against the truth of the same seeds, by PLINK's comparison of two
// filesets (--merge-mode 6: every differing call, a missing one included; 7: differing calls both
// typed). 2000 families of two children without MZ pairs, ten biallelic markers: N = 80000
// genotypes, all typed in the truth. With missing rate m and error rate e, a genotype is missing
// with probability m, and typed but in error with (1 - m) e (an error always changes the genotype):
// m = 0.1, e = 0.05 give 0.1 and 0.045; 4 SE of a proportion p of N is 4 sqrt(p (1 - p) / N):
// 0.00424 and 0.00293. The pedigree files (without markers) are the same with the rates or without.
TEST_F(ToolsEndToEnd, MissingAndErrorRatesShowAgainstTheTruth) {
    REQUIRE_PLINK(plink);
    const std::string design = "set nall 2\nset map 0 10 20 30 40 50 60 70 80 90\nset genotypes bed\n";
    kinroll("set seeds 7 8 9\n" + design + "simulate t.ped 2000 2 0\n" +
            "set seeds 7 8 9\nset missing 0.1\nset error 0.05\nsimulate w.ped 2000 2 0\n" +
            "set seeds 7 8 9\nset genotypes text\nsimulate x.ped 2000 2 0\n");
    EXPECT_EQ(slurp(path("t.ped")), slurp(path("w.ped")));
    EXPECT_EQ(slurp(path("t.fam")), slurp(path("w.fam")));
    const double n = 2000.0 * 4 * 10;
    // A differing call per line of the .diff file after its header.
    auto differing = [&](int mode) {
        const result r = run(plink + " --bfile w --bmerge t --merge-mode " + std::to_string(mode) + " --out d" +
                             std::to_string(mode));
        EXPECT_EQ(r.status, 0) << r.out;
        return double(lines_of(slurp(path("d" + std::to_string(mode) + ".diff"))).size() - 1);
    };
    const double all = differing(6), typed = differing(7);
    const struct {
        const char* what;
        double got, p;
    } rates[] = {{"missing", (all - typed) / n, 0.1}, {"in error", typed / n, 0.9 * 0.05}};
    for (const auto& r : rates) EXPECT_NEAR(r.got, r.p, 4 * std::sqrt(r.p * (1 - r.p) / n)) << r.what;
    // The rates on the pedigree file's own columns: the same draws, so the same calls as w.bed's.
    int missing = 0;
    for (const std::string& l : lines_of(slurp(path("x.ped")))) {
        const std::vector<std::string> f = fields_of(l);
        ASSERT_EQ(f.size(), 7u + 20u) << l;
        for (size_t k = 7; k < f.size(); k += 2) missing += f[k] == "0";
    }
    EXPECT_EQ(missing, int(all - typed));
}

// Two simulate commands in one session, the second going on where the first left off, on a map
// file of 200 markers (the families draw four times a marker, the rates six: the first command's rates
// take more draws than its families). Each command's missing genotypes, in the order of their
// draws (family by family, marker by marker, person by person), are a sequence of coin flips at
// rate 1/2: no run of 64 of the second's flags is found in the first's at any offset (by chance
// 2^-64 an offset). A rates stream that was a fixed jump from each command's seeds made the
// second command's flags the first's from where its families' draws ended.
TEST_F(ToolsEndToEnd, TwoCommandsDrawUnrelatedRates) {
    std::string map;
    for (int k = 0; k < 200; ++k) map += "1 m" + std::to_string(k) + " " + std::to_string(k * 0.5) + "\n";
    tools_e2e::spit(path("r.map"), map);
    kinroll("set seeds 5 6 7\nset nall 2\nread map r.map\nset mzfam 0\nset missing 0.5\n"
            "simulate a.ped 100 4\nsimulate b.ped 100 4\n");
    auto flags = [&](const std::string& name) {
        std::vector<char> out;
        std::vector<std::vector<std::string>> family;
        auto flush = [&] {
            for (size_t k = 7; !family.empty() && k < family[0].size(); k += 2)
                for (const auto& f : family) out.push_back(f[k] == "0" ? 1 : 0);
            family.clear();
        };
        for (const std::string& l : lines_of(slurp(path(name)))) {
            std::vector<std::string> f = fields_of(l);
            EXPECT_EQ(f.size(), 7u + 400u) << l;
            if (!family.empty() && family[0][0] != f[0]) flush();
            family.push_back(std::move(f));
        }
        flush();
        return out;
    };
    const std::vector<char> a = flags("a.ped"), b = flags("b.ped");
    ASSERT_EQ(a.size(), 100u * 6 * 200);
    ASSERT_EQ(b.size(), a.size());
    for (size_t d = 0; d + 64 <= a.size(); ++d)
        ASSERT_FALSE(std::equal(b.begin(), b.begin() + 64, a.begin() + long(d))) << "the second's rates are the first's from " << d;
}

// On a map file (two autosomes and an X of 40 markers, a base pair for every other marker, a
// marker of its own frequencies), the .bed that simulate writes from the families' segments holds
// the genotypes of the pedigree file that the same seeds write with every marker (made from the
// block's rows): PLINK builds a fileset from that file and finds no differing call between the two
// (--merge-mode 6 counts a call missing on one side too), and no Mendelian error in ours.
TEST_F(ToolsEndToEnd, GenotypeFilesOnAMapFileHoldThePedigreeFilesGenotypes) {
    REQUIRE_PLINK(plink);
    std::string map;
    for (const char* c : {"1", "2", "X"})
        for (int k = 0; k < 40; ++k)
            map += std::string(c) + " c" + c + "_" + std::to_string(k) + " " + std::to_string(k * 2.5) + " " +
                   (k % 2 == 0 ? std::to_string(1000 + k * 100000) : "-") + (k == 7 ? " - - 0.2,0.8" : "") + "\n";
    tools_e2e::spit(path("m.map"), map);
    kinroll("set seeds 3 1 4\nset nall 2\nread map m.map\nset mzfam 0\nset genotypes bed\nsimulate g.ped 300 3\n"
            "set seeds 3 1 4\nset genotypes text\nsimulate t.ped 300 3\n");
    // The pedigree file as PLINK's text files: the six leading fields (the twin column left out)
    // and every marker's pair, the map from our .bim.
    result r = run("awk '{ printf \"%s %s %s %s %s 1\", $1, $2, $3, $4, $5 == \"m\" ? 1 : 2;"
                   " for (i = 8; i <= NF; i++) printf \" %s\", $i; print \"\" }' t.ped");
    ASSERT_EQ(r.status, 0) << r.err;
    tools_e2e::spit(path("p.ped"), r.out);
    r = run("awk '{ print $1, $2, $3, $4 }' g.bim");
    ASSERT_EQ(r.status, 0) << r.err;
    tools_e2e::spit(path("p.map"), r.out);
    r = run(plink + " --ped p.ped --map p.map --make-bed --out p");
    ASSERT_EQ(r.status, 0) << r.out;
    r = run(plink + " --bfile g --bmerge p --merge-mode 6 --out d");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(lines_of(slurp(path("d.diff"))).size(), 1u) << slurp(path("d.diff"));   // the header alone
    EXPECT_EQ(lines_of(slurp(path("g.bim"))).size(), 120u);
    r = run(plink + " --bfile g --mendel --out m");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("0 Mendel errors detected"), std::string::npos) << r.out;
}

}  // namespace
