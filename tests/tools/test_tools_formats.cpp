// End-to-end runs of kinroll-export's VCF, PLINK binary and Merlin outputs through bcftools, plink2 and PLINK 1.9, and its failures to write.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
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

#define REQUIRE_VCF()                                                                                  \
    if (!vcf_built) GTEST_SKIP() << "kinroll-export is built without htslib (Debian: libhts-dev, pkg-config)"

// One line of the pedigree file.
struct person {
    std::string fam, id, father, mother;
    bool male = false;
    bool mz = false;
    std::vector<std::pair<int, int>> alleles;  // slot 1 (father's), slot 2 (mother's)
    std::string sample() const { return fam + "_" + id; }
};

std::vector<person> read_persons(const std::string& text) {
    std::vector<person> out;
    for (const std::string& l : lines_of(text)) {
        const std::vector<std::string> f = fields_of(l);
        if (f.empty()) continue;
        person p{f[0], f[1], f[2], f[3], f[4] == "m", f[5] == "2", {}};
        for (size_t i = 7; i + 1 < f.size(); i += 2) p.alleles.push_back({std::stoi(f[i]), std::stoi(f[i + 1])});
        out.push_back(p);
    }
    return out;
}

// The locus names of the script, in the order of the pedigree file's genotype columns.
std::vector<std::string> script_loci(const std::string& script) {
    std::vector<std::string> names;
    for (const std::string& l : lines_of(script)) {
        const std::vector<std::string> f = fields_of(l);
        if (f.size() == 5 && f[0] == "set" && (f[3] == "marker" || f[3] == "xmarker")) names.push_back(f[2]);
    }
    return names;
}

std::string vcf_allele_text(int k) {
    const char* bases[] = {"A", "C", "G", "T"};
    return k <= 4 ? bases[k - 1] : "<M" + std::to_string(k) + ">";
}

std::string allele_index(int a) { return a == 0 ? "." : std::to_string(a - 1); }

// The persons and loci as the genotype exports show them: the trait locus "qtl" left out unless
// `with_qtl`, and an MZ member untyped at a locus given its twin's genotype there unless
// `cotwin_missing`.
void genotype_view(std::vector<person>& persons, std::vector<std::string>& loci, bool with_qtl, bool cotwin_missing) {
    if (!cotwin_missing)
        for (person& p : persons) {
            if (!p.mz) continue;
            for (const person& q : persons)
                if (q.fam == p.fam && q.mz && q.id != p.id)
                    for (size_t v = 0; v < p.alleles.size(); ++v)
                        if (p.alleles[v] == std::pair<int, int>{0, 0}) p.alleles[v] = q.alleles[v];
        }
    for (size_t v = loci.size(); v-- > 0;) {
        if (with_qtl || loci[v] != "qtl") continue;
        loci.erase(loci.begin() + static_cast<long>(v));
        for (person& p : persons) p.alleles.erase(p.alleles.begin() + static_cast<long>(v));
    }
}

struct vcf_case {
    bool xlinked;
    int nall;
    int print;
    const char* file;
    const char* options;
};

// Every variant and sample read back by bcftools gives the genotypes of the pedigree file (the
// co-twin's those of its twin) in their slots, and the phase is the true one; the trait locus is
// there only when asked for, and its genotype is in the trait sidecar.
TEST_F(ToolsEndToEnd, VcfReadBackByBcftoolsGivesThePedigreeFileWithItsPhase) {
    REQUIRE_VCF();
    REQUIRE_PROGRAM(bcftools, "bcftools", "bcftools");
    const vcf_case cases[] = {
        {false, 2, 2, "a2.vcf", ""},
        {false, 4, 1, "a4.vcf.gz", "--with-qtl"},
        {false, 10, 2, "a10.bcf", "--cotwin missing"},
        {true, 2, 1, "x2.vcf.gz", "--cotwin twin"},
        {true, 4, 1, "x4.bcf", "--with-qtl --cotwin missing"},
        {true, 10, 2, "x10.vcf", ""},
    };
    for (const vcf_case& c : cases) {
        SCOPED_TRACE(c.file);
        kinroll(std::string("set seeds 4 5 6\nset nfam 60\nset nsibs 3\nset mzfam 20\nset halfsibs 10\nset nall ") +
                std::to_string(c.nall) + (c.xlinked ? "\nset xlinked" : "") + "\nset print " + std::to_string(c.print) +
                "\nset nqtl 2\nsimulate r.ped\nwrite loc r.in r.ped\n");
        const std::string file = c.file;
        const std::string options = c.options;
        result r = tool_export("r.in --vcf " + file + " " + options);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<person> in_file = read_persons(slurp(path("r.ped")));
        const std::vector<std::string> all_loci = script_loci(slurp(path("r.in")));
        std::vector<person> persons = in_file;
        std::vector<std::string> loci = all_loci;
        const bool with_qtl = options.find("--with-qtl") != std::string::npos;
        genotype_view(persons, loci, with_qtl, options.find("--cotwin missing") != std::string::npos);
        ASSERT_FALSE(persons.empty());
        ASSERT_EQ(persons[0].alleles.size(), loci.size());
        ASSERT_EQ(loci.size() + (with_qtl ? 0 : 1), all_loci.size()) << "a trait locus in the file";

        r = run(bcftools + " query -l " + file);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> samples = lines_of(r.out);
        ASSERT_EQ(samples.size(), persons.size());
        for (size_t i = 0; i < persons.size(); ++i) EXPECT_EQ(samples[i], persons[i].sample());

        r = run(bcftools + " view -h " + file);
        EXPECT_NE(r.out.find("##fileformat=VCFv4.3\n"), std::string::npos);
        int children = 0;
        for (const person& p : persons) {
            if (p.father == "0") continue;
            ++children;
            EXPECT_NE(r.out.find("##PEDIGREE=<ID=" + p.sample() + ",Father=" + p.fam + "_" + p.father + ",Mother=" +
                                 p.fam + "_" + p.mother + ">\n"),
                      std::string::npos)
                << p.sample();
        }
        size_t pedigree_lines = 0;
        for (size_t at = r.out.find("##PEDIGREE="); at != std::string::npos; at = r.out.find("##PEDIGREE=", at + 1))
            ++pedigree_lines;
        EXPECT_EQ(pedigree_lines, static_cast<size_t>(children));

        r = run(bcftools + " query -f '%CHROM\\t%POS\\t%ID\\t%REF\\t%ALT\\t%INFO/AF[\\t%GT]\\n' " + file);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> records = lines_of(r.out);
        ASSERT_EQ(records.size(), loci.size());
        std::map<std::string, size_t> index_of;
        for (size_t i = 0; i < persons.size(); ++i) index_of[persons[i].sample()] = i;
        int polygene_chromosome = 2;
        long long last_pos = 0;
        for (size_t v = 0; v < records.size(); ++v) {
            const std::vector<std::string> f = fields_of(records[v]);
            ASSERT_EQ(f.size(), 6 + persons.size());
            EXPECT_EQ(f[2], loci[v]);
            const bool polygene = loci[v].rfind("qtl", 0) == 0 && loci[v] != "qtl";
            if (polygene) {
                EXPECT_EQ(f[0], std::to_string(polygene_chromosome++));
                EXPECT_EQ(f[1], "1");
            } else {
                EXPECT_EQ(f[0], c.xlinked ? "X" : "1");
                EXPECT_GT(std::stoll(f[1]), last_pos);
                last_pos = std::stoll(f[1]);
            }
            if (v == 0) {
                EXPECT_EQ(f[1], "1");  // the first marker at 0 cM
            }
            // REF A, then the ALT alleles up to the highest allele number of the column.
            int top = loci[v].rfind("qtl", 0) == 0 ? 2 : 1;
            for (const person& p : persons) top = std::max({top, p.alleles[v].first, p.alleles[v].second});
            std::string alt;
            for (int k = 2; k <= top; ++k) alt += (k > 2 ? "," : "") + vcf_allele_text(k);
            EXPECT_EQ(f[3], "A");
            EXPECT_EQ(f[4], top == 1 ? "." : alt);
            EXPECT_EQ(f[5], loci[v] == "qtl" ? "0.5" : polygene ? "0.5" : ".");  // the default QTL allele prop
            for (size_t i = 0; i < persons.size(); ++i) {
                const person& p = persons[i];
                const auto [a, b] = p.alleles[v];
                const std::string gt = f[6 + i];
                if (c.xlinked && !polygene && p.male) {
                    ASSERT_EQ(a, b);
                    EXPECT_EQ(gt, allele_index(a)) << p.sample() << " " << loci[v];
                } else {
                    EXPECT_EQ(gt, allele_index(a) + "|" + allele_index(b)) << p.sample() << " " << loci[v];
                }
                // The phase is true: the first copy is one of the father's, the second one of the
                // mother's; an X-linked son's one copy is his mother's, a daughter's first her father's.
                if (p.father == "0" || a == 0) continue;
                const person& fa = persons[index_of.at(p.fam + "_" + p.father)];
                const person& mo = persons[index_of.at(p.fam + "_" + p.mother)];
                const auto in = [](int x, std::pair<int, int> g) { return x == g.first || x == g.second; };
                if (c.xlinked && !polygene && p.male) {
                    EXPECT_TRUE(in(a, mo.alleles[v])) << p.sample() << " " << loci[v];
                } else {
                    EXPECT_TRUE(in(a, fa.alleles[v])) << p.sample() << " " << loci[v];
                    EXPECT_TRUE(in(b, mo.alleles[v])) << p.sample() << " " << loci[v];
                }
            }
        }

        // The index opens with a region; the trait sidecar has a line per person.
        if (file.find(".vcf.gz") != std::string::npos || file.find(".bcf") != std::string::npos) {
            EXPECT_TRUE(exists(path(file + (file.find(".bcf") != std::string::npos ? ".csi" : ".tbi"))));
            r = run(bcftools + " view -H -r " + std::string(c.xlinked ? "X" : "1") + ":1-10000001 " + file);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(lines_of(r.out).size(), 2u);  // markers at 0 and 10 cM
        }
        // The trait locus's truth in the sidecar: each person's copies of allele 2.
        const std::vector<std::string> pheno = lines_of(slurp(path(file + ".pheno.tsv")));
        ASSERT_EQ(pheno.size(), persons.size() + 1);
        EXPECT_EQ(pheno[0], "FID\tIID\tSEX\tTWIN\tTRAIT\tQTL");
        const size_t qtl = static_cast<size_t>(std::find(all_loci.begin(), all_loci.end(), "qtl") - all_loci.begin());
        for (size_t i = 0; i < persons.size(); ++i) {
            const std::vector<std::string> f = fields_of(pheno[i + 1]);
            ASSERT_EQ(f.size(), 6u);
            EXPECT_EQ(f[0] + "_" + f[1], persons[i].sample());
            const auto [a, b] = in_file[i].alleles[qtl];
            EXPECT_EQ(f[5], std::to_string(c.xlinked && in_file[i].male ? (a == 2) : (a == 2) + (b == 2)));
        }
    }
}

// htslib writes the same bytes: bcftools reading the bgzipped VCF or the BCF prints the plain VCF
// byte for byte, and writing that plain VCF bgzipped gives the bgzipped file byte for byte (the
// blocks cut where htslib cuts them). Runs of 12000 families, records longer than a bgzf block and
// than the writer's buffer; X-linked (haploid males) with many alleles, and autosomal with
// polygenes and their AF.
TEST_F(ToolsEndToEnd, VcfTextIsHtslibsOwn) {
    REQUIRE_VCF();
    REQUIRE_PROGRAM(bcftools, "bcftools", "bcftools");
    const char* const runs[] = {"set nall 6\nset xlinked\nset print 1\n", "set nall 2\nset print 2\nset nqtl 2\n"};
    for (const char* settings : runs) {
        SCOPED_TRACE(settings);
        kinroll(std::string("set seeds 7 8 9\nset nfam 12000\nset mzfam 4000\n") + settings +
                "simulate r.ped\nwrite loc r.in r.ped\n");
        for (const char* file : {"v.vcf", "v.vcf.gz", "v.bcf"}) {
            const result r = tool_export(std::string("r.in --vcf ") + file + " --with-qtl");
            ASSERT_EQ(r.status, 0) << r.err;
        }
        const std::string text = slurp(path("v.vcf"));
        ASSERT_GT(text.size(), size_t(12000 * 4 * 3 * 4));
        for (const char* file : {"v.vcf.gz", "v.bcf"}) {
            const result r = run(bcftools + " view --no-version " + file);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(r.out == text) << file << " read back differs from v.vcf";
        }
        ASSERT_EQ(run(bcftools + " view --no-version -Oz -o judge.vcf.gz v.vcf").status, 0);
        EXPECT_TRUE(slurp(path("judge.vcf.gz")) == slurp(path("v.vcf.gz")));
    }
}

// The VCF with its FILE.ped through bcftools' trio plugins: every trio of the run found, no
// Mendelian error and no phase switch, and no genotype skipped once the co-twin carries its twin's
// genotypes; `view -p` keeps every site then. With `--cotwin missing` the co-twins are .|. again
// and `view -p` keeps only what they carry (trait locus, polygenes).
TEST_F(ToolsEndToEnd, BcftoolsTrioPluginsReadTheVcfWithItsPedFile) {
    REQUIRE_VCF();
    REQUIRE_PROGRAM(bcftools, "bcftools", "bcftools");
    struct trio_case {
        const char* settings;
        const char* file;
        const char* options;
        int sites;
        int phased_sites;
        int least_tested;  // phase tests of +trio-switch-rate: none on X, where fathers are haploid
    };
    const trio_case cases[] = {
        {"set nall 4\nset print 2\nset nqtl 2\n", "a.vcf.gz", "", 6, 6, 150},
        {"set nall 4\nset print 2\nset nqtl 2\n", "m.vcf.gz", "--cotwin missing", 6, 2, 150},
        {"set nall 2\nset print 1\nset xlinked\n", "x.bcf", "--with-qtl", 5, 5, 0},
    };
    for (const trio_case& c : cases) {
        SCOPED_TRACE(c.file);
        kinroll(std::string("set seeds 8 9 10\nset nfam 100\nset nsibs 3\nset mzfam 30\nset halfsibs 20\n") + c.settings +
                "simulate r.ped\nwrite loc r.in r.ped\n");
        const std::string file = c.file, options = c.options;
        result r = tool_export("r.in --vcf " + file + " " + options);
        ASSERT_EQ(r.status, 0) << r.err;
        // One PED line per person: family, sample, parents' samples, sex, phenotype.
        const std::vector<person> persons = read_persons(slurp(path("r.ped")));
        const std::vector<std::string> ped = lines_of(slurp(path(file + ".ped")));
        ASSERT_EQ(ped.size(), persons.size());
        int children = 0;
        for (size_t i = 0; i < ped.size(); ++i) {
            const person& p = persons[i];
            const std::vector<std::string> f = fields_of(ped[i]);
            ASSERT_EQ(f.size(), 6u);
            const auto sample = [&](const std::string& id) { return id == "0" ? id : p.fam + "_" + id; };
            EXPECT_EQ(f[0] + " " + f[1] + " " + f[2] + " " + f[3] + " " + f[4],
                      p.fam + " " + p.sample() + " " + sample(p.father) + " " + sample(p.mother) + " " + (p.male ? "1" : "2"));
            children += p.father != "0";
        }
        EXPECT_EQ(children, 100 * 3);  // three children a family

        r = run(bcftools + " +mendelian " + file + " -p " + file + ".ped");
        ASSERT_EQ(r.status, 0) << r.err;
        const mendelian_sums t = sum_mendelian(r.out);
        EXPECT_EQ(t.trios, children);
        EXPECT_EQ(t.bad, 0);
        EXPECT_EQ(t.ok + t.skipped, static_cast<long>(children) * c.sites);
        if (options.find("missing") == std::string::npos) {
            EXPECT_EQ(t.skipped, 0);
        } else {
            EXPECT_EQ(t.skipped, 30 * 4);  // the co-twins' four markers
        }

        r = run(bcftools + " +trio-switch-rate " + file + " -- -p " + file + ".ped");
        ASSERT_EQ(r.status, 0) << r.err;
        const switch_sums w = sum_trio_switches(r.out);
        EXPECT_EQ(w.trios, children);
        EXPECT_GE(w.tested, c.least_tested);
        EXPECT_EQ(w.errors, 0);
        EXPECT_EQ(w.switches, 0);

        r = run(bcftools + " view -H -p " + file + " | wc -l");
        EXPECT_EQ(std::stoi(r.out), c.phased_sites);
        r = run(bcftools + " view -H " + file + " | wc -l");
        EXPECT_EQ(std::stoi(r.out), c.sites);
    }
}

TEST_F(ToolsEndToEnd, VcfIndexIsCsiForPositionsBeyondTabix) {
    REQUIRE_VCF();
    REQUIRE_PROGRAM(bcftools, "bcftools", "bcftools");
    kinroll("set seeds 4 5 6\nset nfam 20\nset map 0 300 600\nset qtl 100\nsimulate r.ped\nwrite loc r.in r.ped\n");
    ASSERT_EQ(tool_export("r.in --vcf far.vcf.gz").status, 0);
    EXPECT_FALSE(exists(path("far.vcf.gz.tbi")));
    ASSERT_TRUE(exists(path("far.vcf.gz.csi")));
    const result r = run(bcftools + " query -r 1:600000001 -f '%ID %POS\\n' far.vcf.gz");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "marker003 600000001\n");
}

// plink2 reads the VCF of a biallelic run; PLINK 1.9 reads the binary files: both give the text
// export's genotypes and no Mendel error.
TEST_F(ToolsEndToEnd, PlinkReadsTheBinaryFilesAndPlink2TheVcf) {
    REQUIRE_VCF();
    REQUIRE_PLINK(plink);
    REQUIRE_PROGRAM(plink2, "plink2", "plink2");
    for (const bool xlinked : {false, true}) {
        SCOPED_TRACE(xlinked ? "X-linked" : "autosomal");
        kinroll(std::string("set seeds 7 8 9\nset nall 2\nset nfam 150\nset nsibs 3\nset mzfam 30\nset halfsibs 20\n"
                            "set print 1\n") +
                (xlinked ? "set xlinked\n" : "set prevalence 0.2\n") + "simulate r.ped\nwrite loc r.in r.ped\n");
        result r = tool_export("r.in --plink p --bfile b --vcf v.vcf.gz");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Wrote b.bed, .bim and .fam: 770 persons, 4 variants\n"), std::string::npos) << r.out;
        // Read a variant at a time (the genotypes of 770 persons in each reading) and without the
        // ##PEDIGREE lines: the same files, the VCF's header less those lines.
        r = run("KINROLL_EXPORT_BLOCK_BYTES=770 '" + std::string(KINROLL_EXPORT_BIN) +
                "' r.in --bfile b1 --vcf v1.vcf.gz --no-vcf-pedigree");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(slurp(path("b1.bed")) == slurp(path("b.bed"))) << "b1.bed differs from b.bed";
        ASSERT_EQ(run("{ gzip -dc v.vcf.gz | grep -v '^##PEDIGREE=' > v.text; gzip -dc v1.vcf.gz > v1.text; }").status, 0);
        EXPECT_TRUE(slurp(path("v1.text")) == slurp(path("v.text"))) << "v1.text differs from v.text";
        EXPECT_GT(slurp(path("v1.text")).size(), 1000u);
        EXPECT_EQ(run("gzip -dc v.vcf.gz | grep -c '^##PEDIGREE='").out, "450\n");  // every person with parents
        ASSERT_EQ(run(plink + " --file p --recode --out text").status, 0);
        r = run(plink + " --bfile b --recode --mendel --out bin");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(slurp(path("bin.log")).find("0 Mendel errors detected."), std::string::npos) << slurp(path("bin.log"));
        EXPECT_EQ(slurp(path("bin.ped")), slurp(path("text.ped")));
        EXPECT_EQ(slurp(path("bin.map")), slurp(path("text.map")));

        // The VCF through plink2 with the .psam beside it: plink2 itself reads the families,
        // parents, sexes and the trait, and PLINK 1.9 checks its .fam as it is. Allele letters A
        // and C back to 1 and 2 give the text export's genotypes.
        r = run(plink2 + " --vcf v.vcf.gz --psam v.vcf.gz.psam --make-bed --out v2");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::vector<std::string> v2fam = lines_of(slurp(path("v2.fam"))), bfam = lines_of(slurp(path("b.fam")));
        ASSERT_EQ(v2fam.size(), bfam.size());
        int females = 0, founders = 0;
        for (size_t i = 0; i < bfam.size(); ++i) {
            const std::vector<std::string> a = fields_of(v2fam[i]), b = fields_of(bfam[i]);
            ASSERT_EQ(a.size(), 6u);
            const auto sample = [&](const std::string& id) { return id == "0" ? id : b[0] + "_" + id; };
            EXPECT_EQ(a[0] + " " + a[1] + " " + a[2] + " " + a[3] + " " + a[4],
                      b[0] + " " + sample(b[1]) + " " + sample(b[2]) + " " + sample(b[3]) + " " + b[4]);
            // plink2 writes six significant digits.
            EXPECT_NEAR(std::stod(a[5]), std::stod(b[5]), 5e-6 * std::max(1.0, std::fabs(std::stod(b[5])))) << "the trait";
            females += b[4] == "2";
            founders += b[2] == "0";
        }
        EXPECT_NE(slurp(path("v2.log"))
                      .find("770 samples (" + std::to_string(females) + " females, " + std::to_string(770 - females) +
                            " males; " + std::to_string(founders) + " founders) loaded from v.vcf.gz.psam."),
                  std::string::npos)
            << slurp(path("v2.log"));
        EXPECT_EQ(founders, 320);  // two for each of 150 families, a third in each of 20 half-sib families
        r = run(plink + " --bfile v2 --allele1234 --recode --mendel --out fromvcf");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(slurp(path("fromvcf.log")).find("0 Mendel errors detected."), std::string::npos);
        const std::vector<std::string> fromvcf = lines_of(slurp(path("fromvcf.ped"))), text = lines_of(slurp(path("text.ped")));
        ASSERT_EQ(fromvcf.size(), text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            const std::vector<std::string> a = fields_of(fromvcf[i]), b = fields_of(text[i]);
            EXPECT_EQ(std::vector<std::string>(a.begin() + 6, a.end()), std::vector<std::string>(b.begin() + 6, b.end()));
        }
    }
}

// A reader of Merlin's three files gives back the pedigree file; the zygosity column marks the MZ
// pairs alone.
TEST_F(ToolsEndToEnd, MerlinFilesGiveBackThePedigreeFile) {
    kinroll("set seeds 3 1 4\nset nall 6\nset nfam 80\nset nsibs 3\nset mzfam 30\nset halfsibs 10\nset print 2\n"
            "set nqtl 3\nset prevalence 0.3\nsimulate r.ped\nwrite loc r.in r.ped\n");
    result r = tool_export("r.in --merlin m");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> dat = lines_of(slurp(path("m.dat")));
    std::vector<std::string> loci = script_loci(slurp(path("r.in")));
    std::vector<person> persons = read_persons(slurp(path("r.ped")));
    genotype_view(persons, loci, false, false);  // no trait locus; co-twins typed as their twins
    ASSERT_EQ(dat.size(), 2 + loci.size());
    EXPECT_EQ(dat[0], "A trait");
    EXPECT_EQ(dat[1], "Z zygosity");
    for (size_t i = 0; i < loci.size(); ++i) EXPECT_EQ(dat[2 + i], "M " + loci[i]);
    const std::vector<std::string> map = lines_of(slurp(path("m.map")));
    ASSERT_EQ(map.size(), 1 + loci.size());
    EXPECT_EQ(map[0], "CHROMOSOME MARKER POSITION");
    EXPECT_EQ(map[1], "1 marker001 0");
    EXPECT_EQ(map.back(), "4 qtl003 0");

    const std::vector<std::string> ped = lines_of(slurp(path("m.ped")));
    const std::vector<std::string> original = lines_of(slurp(path("r.ped")));
    ASSERT_EQ(ped.size(), persons.size());
    int mz = 0;
    for (size_t i = 0; i < ped.size(); ++i) {
        const std::vector<std::string> f = fields_of(ped[i]), o = fields_of(original[i]);
        ASSERT_EQ(f.size(), 7 + loci.size());
        EXPECT_EQ(f[0] + " " + f[1] + " " + f[2] + " " + f[3], o[0] + " " + o[1] + " " + o[2] + " " + o[3]);
        EXPECT_EQ(f[4], o[4] == "m" ? "1" : "2");
        EXPECT_EQ(f[5], o[6] == "y" ? "2" : "1");
        EXPECT_EQ(f[6], persons[i].mz ? "1" : "0") << ped[i];
        mz += f[6] != "0";
        for (size_t v = 0; v < loci.size(); ++v)
            EXPECT_EQ(f[7 + v], std::to_string(persons[i].alleles[v].first) + "/" +
                                    std::to_string(persons[i].alleles[v].second));
    }
    EXPECT_EQ(mz, 60);  // both members of 30 pairs

    // X-linked: written for MINX without polygenes, refused with them.
    kinroll("set seeds 3 1 4\nset nfam 20\nset xlinked\nset print 1\nsimulate x.ped\nwrite loc x.in x.ped\n"
            "set print 2\nsimulate y.ped\nwrite loc y.in y.ped\n");
    ASSERT_EQ(tool_export("x.in --merlin mx").status, 0);
    EXPECT_EQ(lines_of(slurp(path("mx.map")))[1], "X marker001 0");
    r = tool_export("y.in --merlin my --twins my.tsv");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "kinroll-export: --merlin: the X-linked y.in has 4 autosomal polygene columns, and MINX, Merlin's "
                     "X-chromosome program, reads every marker as X-linked: export its markers with print level 1 "
                     "(set print 1), or use --vcf or --plink. Nothing written.\n");
    for (const char* f : {"my.ped", "my.dat", "my.map", "my.tsv"}) EXPECT_FALSE(exists(path(f))) << f;
}

bool is_character_device(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// The names in the test's directory, hidden ones (temporary files) included.
std::set<std::string> directory_names(const std::string& dir) {
    std::set<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
    return names;
}

TEST_F(ToolsEndToEnd, OutputsThatCannotBeWrittenLeaveEverythingAsItWas) {
    kinroll("set seeds 1 2 3\nset nfam 30\nset nall 2\nsimulate t.ped\nwrite loc t.in t.ped\n");
    ASSERT_TRUE(is_character_device("/dev/full"));
    ASSERT_EQ(symlink("/dev/full", path("full.tsv").c_str()), 0);
    spit(path("keep.ped"), "old\n");
    ASSERT_EQ(symlink("keep.ped", path("link.ped").c_str()), 0);
    const std::set<std::string> before = directory_names(dir);

    struct failing {
        const char* args;
        const char* err;
    };
    const failing cases[] = {
        {"t.in --twins /dev/full", "kinroll-export: /dev/full: cannot be written (No space left on device)\n"},
        {"t.in --twins full.tsv", "kinroll-export: full.tsv: cannot be written (No space left on device)\n"},
        {"t.in --vcf /dev/full", "kinroll-export: /dev/full: cannot be written (No space left on device)\n"},
        // The PLINK files are complete when the twin table fails: none replaces keep.ped.
        {"t.in --plink keep --twins /dev/full", "kinroll-export: /dev/full: cannot be written (No space left on device)\n"},
        {"t.in --merlin keep --vcf no/such/folder.vcf",
         "kinroll-export: no/such/folder.vcf: cannot be written (No such file or directory)\n"},
        {"t.in --bfile keep --twins .", "kinroll-export: .: cannot be written (Is a directory)\n"},
        {"t.in --twins - > /dev/full", "kinroll-export: standard output: cannot be written (No space left on device)\n"},
        // Everything is in place when the report cannot be written; the status says so.
        {"t.in --twins done.tsv > /dev/full",
         "kinroll-export: standard output: cannot be written (No space left on device)\n"},
    };
    for (const failing& c : cases) {
        if (!vcf_built && std::string(c.args).find("--vcf") != std::string::npos) continue;
        // Braces, so that standard output stays where the case sends it.
        const result r = run(std::string("{ '") + KINROLL_EXPORT_BIN + "' " + c.args + "; }");
        EXPECT_EQ(r.status, 3) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
        EXPECT_TRUE(is_character_device("/dev/full"));
        EXPECT_EQ(slurp(path("keep.ped")), "old\n") << c.args;
        std::set<std::string> now = directory_names(dir);
        now.erase("done.tsv");
        EXPECT_EQ(now, before) << c.args;  // no temporary file left, nothing new
    }
    EXPECT_TRUE(exists(path("done.tsv")));
    char target[64] = {};
    ASSERT_GT(readlink(path("full.tsv").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "/dev/full");

    // Through a symbolic link to a file the file is replaced and the link kept.
    const result r = tool_export("t.in --plink link");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readlink(path("link.ped").c_str(), target, sizeof target - 1), 8);
    EXPECT_NE(slurp(path("keep.ped")), "old\n");
    EXPECT_EQ(slurp(path("keep.ped")), slurp(path("link.ped")));
}

std::string file_state(const std::string& p) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) return "none";
    return std::to_string(st.st_ino) + " " + std::to_string(st.st_mode & 07777) + " " + slurp(p);
}

// The outputs are committed all together. A rename that fails part-way puts back every file
// renamed before it: each old file again under its name (the same inode), and no new file where
// there was none; so does one where the file system has no hard links and the old files are
// moved aside. A signal during the renames waits until every output is in place.
TEST_F(ToolsEndToEnd, ACommitThatFailsPartWayLeavesEveryOldFile) {
    kinroll("set seeds 1 2 3\nset nfam 30\nset nall 2\nsimulate t.ped\nwrite loc t.in t.ped\n");
    // In the order of the commit: p.ped p.map p.cov b.bed b.bim b.fam t.tsv; b.bim and t.tsv new.
    const std::vector<std::string> outputs = {"p.ped", "p.map", "p.cov", "b.bed", "b.bim", "b.fam", "t.tsv"};
    for (const std::string& o : outputs)
        if (o != "b.bim" && o != "t.tsv") spit(path(o), "old " + o + "\n");
    chmod(path("p.map").c_str(), 0600);
    const std::string faults = std::string("LD_PRELOAD='") + KINROLL_COMMIT_FAULTS +
                               "' ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 ";
    const std::string args = std::string(" '") + KINROLL_EXPORT_BIN + "' t.in --plink p --bfile b --twins t.tsv";
    std::map<std::string, std::string> before;
    for (const std::string& o : outputs) before[o] = file_state(path(o));
    const std::set<std::string> names = directory_names(dir);

    struct fault {
        const char* settings;
        const char* err;
    };
    const fault cases[] = {
        {"KINROLL_FAIL_RENAME=1", "kinroll-export: p.ped: cannot be written (Input/output error)\n"},
        {"KINROLL_FAIL_RENAME=4", "kinroll-export: b.bed: cannot be written (Input/output error)\n"},
        {"KINROLL_FAIL_RENAME=7", "kinroll-export: t.tsv: cannot be written (Input/output error)\n"},
        // Without hard links an old file takes a rename of its own: p.ped 1 and 2, p.map 3 and 4, ...
        {"KINROLL_FAIL_LINK=1 KINROLL_FAIL_RENAME=4", "kinroll-export: p.map: cannot be written (Input/output error)\n"},
        {"KINROLL_FAIL_LINK=1 KINROLL_FAIL_RENAME=7", "kinroll-export: b.bed: cannot be written (Input/output error)\n"},
        {"KINROLL_FAIL_LINK=1 KINROLL_FAIL_RENAME=9", "kinroll-export: b.bim: cannot be written (Input/output error)\n"},
    };
    for (const fault& c : cases) {
        SCOPED_TRACE(c.settings);
        const result r = run(faults + c.settings + args);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, c.err);
        for (const std::string& o : outputs) EXPECT_EQ(file_state(path(o)), before[o]) << o;
        EXPECT_EQ(directory_names(dir), names);
    }

    // Every rename done, then the signal: the process ends by it with every output new.
    for (const char* settings : {"KINROLL_SIGNAL_AT_RENAME=3", "KINROLL_FAIL_LINK=1 KINROLL_SIGNAL_AT_RENAME=3"}) {
        SCOPED_TRACE(settings);
        for (const std::string& o : outputs)
            if (o != "b.bim" && o != "t.tsv") spit(path(o), "old " + o + "\n");
        std::remove(path("b.bim").c_str());
        std::remove(path("t.tsv").c_str());
        run("{ " + faults + settings + args + "; echo $? > status; }");
        EXPECT_EQ(slurp(path("status")), "143\n");  // 128 + SIGTERM
        std::remove(path("status").c_str());
        std::set<std::string> now = directory_names(dir);
        now.erase("b.bim");
        now.erase("t.tsv");
        EXPECT_EQ(now, names);  // no temporary or old file left
        EXPECT_TRUE(exists(path("b.bim")) && exists(path("t.tsv")));
        for (const std::string& o : outputs) EXPECT_EQ(slurp(path(o)).rfind("old ", 0), std::string::npos) << o;
    }
    struct stat st;
    ASSERT_EQ(stat(path("p.map").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);  // the mode of the file it replaced
}

// Under a file-size limit a write fails with the system's reason, and nothing is left behind.
TEST_F(ToolsEndToEnd, ASizeLimitEndsAsAWriteFailure) {
    kinroll("set seeds 1 2 3\nset nfam 200\nset nall 2\nset print 2\nset nqtl 10\nsimulate t.ped\nwrite loc t.in t.ped\n");
    spit(path("p.ped"), "old\n");
    // htslib's BGZF close frees nothing when its last flush fails; the program ends right after.
    spit(path("htslib.supp"), "leak:libhts.so\n");
    const std::set<std::string> names = directory_names(dir);
    struct limited {
        const char* args;
        const char* failing;
    };
    const limited cases[] = {
        // The files written a family at a time go first, in the reading that counts the alleles.
        {"--plink p", "p.ped"},        {"--twins t.tsv --bfile b", "b.fam"}, {"--merlin m", "m.ped"},
        {"--vcf v.vcf", "v.vcf.pheno.tsv"}, {"--vcf v.vcf.gz", "v.vcf.gz.pheno.tsv"}, {"--vcf v.bcf", "v.bcf.pheno.tsv"},
    };
    for (const limited& c : cases) {
        if (!vcf_built && std::string(c.args).find("--vcf") != std::string::npos) continue;
        SCOPED_TRACE(c.args);
        // 4 blocks: 2048 bytes for dash, 4096 for bash.
        const result r = run(std::string("ulimit -f 4 && LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=htslib.supp:print_suppressions=0 '") +
                             KINROLL_EXPORT_BIN + "' t.in " + c.args);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, std::string("kinroll-export: ") + c.failing + ": cannot be written (File too large)\n");
        EXPECT_EQ(directory_names(dir), names);
        EXPECT_EQ(slurp(path("p.ped")), "old\n");
    }
}

// Ended by a signal while an output waits (a pipe with no reader yet): the temporary files of the
// outputs opened before it go with it.
TEST_F(ToolsEndToEnd, AnInterruptedExportLeavesNoTemporaryFile) {
    kinroll("set seeds 1 2 3\nset nfam 30\nset nall 2\nsimulate t.ped\nwrite loc t.in t.ped\n");
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    const std::set<std::string> before = directory_names(dir);
    const std::string command = std::string("'") + KINROLL_EXPORT_BIN + "' t.in --plink p --twins pipe & echo $! > pid; wait $!; echo $? > status";
    // In braces, so that the test's directory stays the shell's.
    const result started = run("{ (" + command + ") > /dev/null 2>&1 & }");
    ASSERT_EQ(started.status, 0);
    // Whatever happens below, the export does not outlive the test.
    struct ender {
        std::function<void()> end;
        ~ender() { end(); }
    } end_it{[this] { run("[ -f status ] || kill -KILL $(cat pid) 2> /dev/null; true"); }};
    // Wait for the three PLINK files' temporary files, then end the export.
    bool waiting = false;
    for (int i = 0; i < 500 && !waiting; ++i) {
        usleep(10000);
        waiting = directory_names(dir).size() == before.size() + 4;  // pid and the three
    }
    ASSERT_TRUE(waiting);
    ASSERT_EQ(run("kill -TERM $(cat pid)").status, 0);
    for (int i = 0; i < 500 && !exists(path("status")); ++i) usleep(10000);
    usleep(10000);
    EXPECT_EQ(slurp(path("status")), "143\n");  // 128 + SIGTERM: ended by the signal
    std::set<std::string> after = directory_names(dir);
    after.erase("pid");
    after.erase("status");
    EXPECT_EQ(after, before);
}

TEST_F(ToolsEndToEnd, RefusedOutputs) {
    kinroll("set seeds 1 2 3\nset nfam 30\nsimulate t.ped\nwrite loc t.in t.ped\n");  // four alleles
    struct refused {
        const char* args;
        int status;
        const char* err;
    };
    const refused cases[] = {
        {"t.in --bfile b --vcf v.vcf", 3,
         "kinroll-export: marker001 has 4 alleles in t.ped (and 3 more markers have more than two); PLINK 1.9 takes at "
         "most two alleles per variant: simulate with `set nall 2`. Nothing written.\n"},
        {"t.in --merlin t", 2, "kinroll-export: t.ped would overwrite the input file t.ped: choose another name\n"},
        {"t.in --vcf ./t.in", 2, "kinroll-export: ./t.in would overwrite the input file t.in: choose another name\n"},
        {"t.in --twins x.ped --merlin x", 2, "kinroll-export: x.ped is named for two outputs: choose another name\n"},
        {"t.in --twins - --vcf -", 2, "kinroll-export: - is named for two outputs: choose another name\n"},
        // The side files of a VCF are its name and a suffix, checked like any output.
        {"t.in --vcf t", 2, "kinroll-export: t.ped would overwrite the input file t.ped: choose another name\n"},
        {"t.in --vcf x --merlin x", 2, "kinroll-export: x.ped is named for two outputs: choose another name\n"},
        {"t.in --twins x.tsv --cotwin both", 2, "kinroll-export: --cotwin takes twin or missing, not both\n"},
        {"t.in --twins x.tsv --with-qtl", 3,
         "kinroll-export: --with-qtl: t.ped has no trait locus column (t.in declares none: simulate at print level 1 "
         "or 2, set print 1). Nothing written.\n"},
    };
    for (const refused& c : cases) {
        if (!vcf_built && std::string(c.args).find("--vcf") != std::string::npos) continue;
        const result r = tool_export(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.err) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
    for (const char* f : {"b.bed", "b.bim", "b.fam", "v.vcf", "v.vcf.pheno.tsv", "x.ped", "x.dat", "x.psam", "x.tsv"})
        EXPECT_FALSE(exists(path(f))) << f;

    // Standard output: the data there, the report on the error stream; no sidecar.
    if (!vcf_built) {
        EXPECT_EQ(tool_export("t.in --vcf -").status, 2);
        return;
    }
    result r = tool_export("t.in --vcf -");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("##fileformat=VCFv4.3\n", 0), 0u);
    EXPECT_EQ(r.err, "Wrote -: 120 samples, 4 variants\n");
    for (const char* f : {"-.pheno.tsv", "-.ped", "-.psam"}) EXPECT_FALSE(exists(path(f))) << f;
}

}  // namespace
