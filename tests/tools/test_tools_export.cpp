// Unit tests of kinroll-export's writers (PLINK text and binary, Merlin, VCF coding, the twin table) and its output files.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "text/file_names.h"
#include "tools/export/export_options.h"
#include "tools/export/merlin_export.h"
#include "tools/export/plink_binary.h"
#include "tools/export/plink_export.h"
#include "tools/export/text_buffer.h"
#include "tools/export/twin_table.h"
#include "tools/export/vcf_export.h"
#include "tools/reader/output_file.h"
#include "tools/reader/run_files.h"

namespace {

// A script and the pedigree read against it. The writers under test take these two, so a test can
// go from literal text to writer output without input files.
struct run_text {
    kr::run_script script;
    kr::pedigree_data ped;
};

// The script is read first because read_pedigree needs it to interpret the columns, and || skips
// the pedigree when the script fails. A failure is reported with ADD_FAILURE, since the ASSERT
// macros cannot be used in a function that returns a value; the test then carries on with whatever
// was read. The names r.in and r.ped exist just for messages, such as the "r.ped:2:" expected from
// vcf_refusal.
run_text read_run_text(const std::string& script_text, const std::string& ped_text) {
    run_text r;
    kr::read_failure f;
    std::istringstream a(script_text), b(ped_text);
    if (!kr::read_script(a, "r.in", r.script, f) || !kr::read_pedigree(b, "r.ped", r.script, r.ped, f))
        ADD_FAILURE() << kr::describe(f);
    return r;
}

// The trait is "aff" (n or y in the pedigree) or "qua" (a number). Each line in loci must end with
// a newline, because "read pedigree" is appended directly after it. The two fixed loci come first,
// so a pedigree row has the twin code and then the trait before its alleles.
std::string locus_script(const std::string& trait, const std::string& loci) {
    return "set locus mztwin qua\nset locus trait " + trait + "\n" + loci + "read pedigree r.ped\nset ple -1\nrun\n";
}

// The writers' buffer writes what a stream writes: integers of every width and sign (the one-digit
// fast form and its edges included), characters and texts; nested buffers and one grown past its
// room keep their own text.
TEST(ToolsTextBuffer, WritesWhatAStreamWrites) {
    kr::text_buffer b;
    std::ostringstream want;
    // 9 and 10, and their negatives, lie on either side of the one-digit edge. INT_MIN is here
    // because its magnitude does not fit an int, so negating it before taking digits would
    // overflow.
    const int ints[] = {0, 1, 9, 10, -1, -9, -10, 99, 100, 12345, INT_MAX, INT_MIN};
    for (int v : ints) {
        b << v << ' ';
        want << v << ' ';
    }
    // 4000000000 is above INT_MAX, so a conversion through int on the way would change it.
    const long long wide[] = {LLONG_MAX, LLONG_MIN, 4000000000LL};
    for (long long v : wide) {
        b << v << '|';
        want << v << '|';
    }
    // The empty view must add nothing, which is why the expected text has no counterpart for it.
    b << static_cast<size_t>(7) << static_cast<unsigned>(10) << "text" << std::string("string") << std::string_view("");
    want << static_cast<size_t>(7) << static_cast<unsigned>(10) << "text" << "string";
    {
        // The inner buffer fills and dies while b still holds unwritten text. Comparing b after
        // this block shows that the two share no storage.
        kr::text_buffer inner;
        for (int k = 0; k < 3000; ++k) inner << k << '\t';   // past the first room
        std::ostringstream w;
        // The numbers take 20 + 270 + 3600 + 10000 = 13890 characters with their tabs, which makes
        // the buffer grow while it is in use.
        for (int k = 0; k < 3000; ++k) w << k << '\t';
        EXPECT_EQ(std::string(inner.text()), w.str());
    }
    EXPECT_EQ(std::string(b.text()), want.str());
    std::ostringstream out;
    // put writes the text out and empties the buffer, so the comparison of b.text() has to come
    // before it.
    b.put(out);
    EXPECT_EQ(out.str(), want.str());
    EXPECT_TRUE(b.text().empty());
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
    // Script positions are in centimorgans. The third column is in morgans and the fourth is
    // centimorgans times 1000000 plus 1: 10.00 gives 0.1 and 10000001. The linked loci share
    // chromosome 23, PLINK's code for X, while each polygene gets the next chromosome from 2 on
    // and starts again at position 1.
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
    // At -2.50 the formula would give a negative base pair, which PLINK takes as a sign to skip
    // the variant, so qtl gets 1. marker001 would also come to 1 and moves to 2. marker003 shares
    // 10.00 with marker002 and becomes 10000002, one past its neighbour. The morgan column keeps
    // the true values, -0.025 included.
    std::ostringstream out2;
    kr::write_plink_map(out2, kr::plink_map(a.script));
    EXPECT_EQ(out2.str(),
              "1\tqtl\t-0.025\t1\n"
              "1\tmarker001\t0\t2\n"
              "1\tmarker002\t0.1\t10000001\n"
              "1\tmarker003\t0.1\t10000002\n"
              "1\tmarker004\t0.1234\t12340001\n");
}

// Used with aff_pedigree, whose rows hold four allele columns, two for each of these markers.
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
    // The nested find calls locate the third newline, so the first three rows are compared. They
    // cover both sexes (m is 1, f is 2), both phenotypes (n is 1, y is 2) and an untyped person,
    // whose alleles stay 0 0.
    EXPECT_EQ(p.substr(0, p.find('\n', p.find('\n', p.find('\n') + 1) + 1) + 1),
              "1 1 0 0 1 1 1 2 2 2\n"
              "1 2 0 0 2 2 1 1 1 2\n"
              "1 3 1 2 2 2 0 0 0 0\n");
    // Person 4 of family 3 has mother 3 where sibling 5 has mother 2, so parents must come from
    // the person's own row. The genotype 2 1 also keeps its order instead of being sorted.
    EXPECT_NE(p.find("\n3 4 1 3 1 1 2 1 2 1\n"), std::string::npos);
    const std::string c = cov.str();
    // The first "2 1 " in the text is the start of family 2, so this is the header and the whole
    // of family 1. Twin code 2 of the pedigree becomes 1 and code 1 becomes 0.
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
    // The pedigree uses just alleles 1 and 2, and the 0 of untyped persons must not count as a
    // third.
    EXPECT_EQ(kr::multiallelic_columns(r.ped).columns, 0);
    std::string three = aff_pedigree;
    // The search text runs into the start of the next row so that it matches one place, the end of
    // the father's row. Six characters replace six, which turns his first marker from 2 2 into 2 3
    // and leaves the other columns where they were.
    three.replace(three.find("  2  2  2  2\n     4      2"), 6, "  2  3");  // family 4's father
    const run_text m = read_run_text(two_marker_script, three);
    const kr::allele_excess e = kr::multiallelic_columns(m.ped);
    // One column now has alleles 1, 2 and 3. The index of the first such column counts from 0,
    // while first_alleles is the number of different alleles in it.
    EXPECT_EQ(e.columns, 1);
    EXPECT_EQ(e.first, 0);
    EXPECT_EQ(e.first_alleles, 3);
}

TEST(ToolsTwinTable, OneRowPerMzPairOrFirstTwoFullSibs) {
    // Family 1 gives its MZ pair although person 3 is untyped. Family 2 has three full sibs and
    // gives persons 3 and 4. Family 3 has children by different mothers and family 4 has one
    // child, so neither gives a row. An affection trait is written as 1 for y and 0 for n.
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
    // The sexes of persons 3 and 4 in families 1 to 4. Families 2 and 4 are both male pairs, so
    // the twin code alone must separate DZMM from MZMM.
    const char* sexes[4][2] = {{"m", "f"}, {"m", "m"}, {"f", "f"}, {"m", "m"}};
    for (int f = 1; f <= 4; ++f) {
        // Twin code 2 marks the pair of family 4 as MZ; the other three families have code 1 and
        // count as DZ.
        const std::string fam = "     " + std::to_string(f), twin = f == 4 ? " 2 " : " 1 ";
        // Parents are persons 1 and 2, and the children carry 3.000000 and -1.500000 in that
        // order, so a swap of T1 and T2 would show in the table. The first twin of family 4 is
        // untyped and must still be paired.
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
    // The "# Proportions" line in the script, with its three shares, is what makes the trait a
    // class trait. The same 3.000000 that was copied as written above now comes out as 3.
    const run_text c = read_run_text("# Proportions     =     0.300    0.400    0.300\n" +
                                         locus_script("qua", "set loc marker001 marker    0.00\n"),
                                     cped);
    std::ostringstream cout3;
    kr::write_twin_table(cout3, c.script, c.ped);
    EXPECT_EQ(cout3.str(), "fam\tzyg\tzygosity\ttrait_T1\ttrait_T2\tsex_T1\tsex_T2\n1\tDZ\tDZOS\t3\t1\tm\tf\n");
}

TEST(ToolsPlinkBinary, BedBitsGiveBackEveryGenotype) {
    const run_text r = read_run_text(two_marker_script, aff_pedigree);
    std::ostringstream bed, bim, fam;
    kr::write_plink_bed(bed, r.ped);
    kr::write_plink_bim(bim, kr::plink_map(r.script), r.ped);
    kr::write_plink_fam(fam, r.script, r.ped);
    EXPECT_EQ(bim.str(), "1\tmarker001\t0\t1\t1\t2\n1\tmarker002\t0.1\t10000001\t1\t2\n");
    // Each of the first two rows is 12 characters with its newline, hence 24. The fields are the
    // leading six of the text pedigree.
    EXPECT_EQ(fam.str().substr(0, 24), "1 1 0 0 1 1\n1 2 0 0 2 2\n");
    const std::string b = bed.str();
    // Four persons share a byte and a row is rounded up to whole bytes. The 17 persons here take
    // (17 + 3) / 4 = 5 bytes a row, so the file is 3 + 2 * 5 = 13 bytes. The size check is an
    // ASSERT because the loop below indexes by it.
    const size_t n = r.ped.persons.size(), row = (n + 3) / 4;
    ASSERT_EQ(b.size(), 3 + 2 * row);
    // Two bytes of PLINK magic and then 1, which says that the rows are variants and not persons.
    EXPECT_EQ(b.substr(0, 3), std::string("\x6c\x1b\x01", 3));
    for (int c = 0; c < 2; ++c)
        for (size_t p = 0; p < n; ++p) {
            // The first person of a byte sits in its lowest two bits. Person 5 in column 1 is byte
            // 3 + 5 + 1 = 9, shifted right by 2. The cast to unsigned char keeps a byte of 0x80 or
            // more from being sign-extended.
            const unsigned code = (static_cast<unsigned char>(b[3 + c * row + p / 4]) >> (2 * (p % 4))) & 3u;
            const int x = r.ped.allele(static_cast<int>(p), c, 0), y = r.ped.allele(static_cast<int>(p), c, 1);
            // Missing is tested first, because 0 0 would otherwise pass for a homozygote. Then 2
            // is a heterozygote in either order, 0 is two copies of allele 1 and 3 is two copies
            // of allele 2.
            const unsigned want = x == 0 ? 1u : x != y ? 2u : x == 1 ? 0u : 3u;
            EXPECT_EQ(code, want) << "person " << p << " column " << c;
        }
    // The unused bits of the last byte of a row are 0.
    EXPECT_EQ(static_cast<unsigned char>(b[3 + row - 1]) >> (2 * (n % 4 == 0 ? 4 : n % 4)), 0u);

    // A column of one allele has PLINK's missing code 0 as allele 1.
    const run_text one = read_run_text(locus_script("aff", "set loc marker001 marker    0.00\n"),
                                       "     1      1      0      0 m 1 n  2  2\n     1      2      0      0 f 1 n  0  0\n");
    // Allele 2 is the one seen, so it takes the second place and its homozygote keeps code 3. The
    // untyped person adds no allele.
    EXPECT_EQ(kr::column_alleles(one.ped, 0).a1, 0);
    EXPECT_EQ(kr::column_alleles(one.ped, 0).a2, 2);
    std::ostringstream one_bed;
    kr::write_plink_bed(one_bed, one.ped);
    // The first person fills the low bits with 3 and the second adds 1 << 2, which makes 7. The
    // explicit length builds the string from exactly these four bytes.
    EXPECT_EQ(one_bed.str(), std::string("\x6c\x1b\x01\x07", 4));  // 11 for the first person, 01 missing
}

TEST(ToolsMerlin, DataPedigreeAndMapFiles) {
    const run_text r = read_run_text(two_marker_script, aff_pedigree);
    std::ostringstream dat, ped, map;
    kr::write_merlin_dat(dat, r.script);
    kr::write_merlin_ped(ped, r.script, r.ped);
    kr::write_merlin_map(map, r.script);
    // The lines name the columns of the pedigree file in order, so the two writers must agree: A
    // for an affection trait, Z for the twin code, M for each marker. Map positions stay in
    // centimorgans here, 10 and not 0.1.
    EXPECT_EQ(dat.str(), "A trait\nZ zygosity\nM marker001\nM marker002\n");
    EXPECT_EQ(map.str(), "CHROMOSOME MARKER POSITION\n1 marker001 0\n1 marker002 10\n");
    const std::string p = ped.str();
    // The newline in front of "2 1 " ties the match to the start of family 2, since "2 1 " also
    // occurs inside a row of family 1. The zygosity column is 1 for the MZ twins and 0 for others,
    // and the two alleles are joined by a slash.
    EXPECT_EQ(p.substr(0, p.find("\n2 1 ") + 1),
              "1 1 0 0 1 1 0 1/2 2/2\n1 2 0 0 2 2 0 1/1 1/2\n1 3 1 2 2 2 1 0/0 0/0\n1 4 1 2 2 1 1 2/1 2/1\n");
    // An empty text means that the run can be written; otherwise the text is the reason for the
    // refusal.
    EXPECT_EQ(kr::merlin_refusal(r.script), "");

    // Classes as numbers; an X-linked run without polygenes on chromosome X, with them refused.
    const run_text c = read_run_text("# Proportions     =     0.300    0.400    0.300\n" +
                                         locus_script("qua", "set loc marker001 xmarker    0.00\n"
                                                             "set locus qtl xmarker   12.50\n"),
                                     "     1      1      0      0 m 1     3.000000  1  1  2  2\n");
    // A class trait is declared as T, with its number in the pedigree. The trait locus qtl is
    // treated like a marker: it gets an M line, the last allele pair 2/2 and a map line at 12.5.
    std::ostringstream cdat, cped, cmap;
    kr::write_merlin_dat(cdat, c.script);
    kr::write_merlin_ped(cped, c.script, c.ped);
    kr::write_merlin_map(cmap, c.script);
    EXPECT_EQ(cdat.str(), "T trait\nZ zygosity\nM marker001\nM qtl\n");
    EXPECT_EQ(cped.str(), "1 1 0 0 1 3 0 1/1 2/2\n");
    EXPECT_EQ(cmap.str(), "CHROMOSOME MARKER POSITION\nX marker001 0\nX qtl 12.5\n");
    const run_text x = read_run_text(locus_script("qua", "set loc marker001 xmarker    0.00\n"
                                                         "set locus qtl001 marker 1000.00\n"),
                                     "");
    // qtl001 is an autosomal polygene beside an X-linked marker. The match covers the part of the
    // message that has the count.
    EXPECT_NE(kr::merlin_refusal(x.script).find("has 1 autosomal polygene columns"), std::string::npos);
}

TEST(ToolsVcf, AllelesFormsIndexesAndRefusals) {
    const char* const alleles[] = {"A", "C", "G", "T", "<M5>", "<M6>", "<M7>", "<M8>", "<M9>", "<M10>"};
    // Alleles 1 to 4 are written as the four bases. From 5 on there is no base left, so they
    // become symbolic alleles that carry the number.
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(kr::vcf_allele(k), alleles[k - 1]);
    EXPECT_EQ(kr::vcf_form_of("a.vcf.gz"), kr::vcf_form::bgzf);
    EXPECT_EQ(kr::vcf_form_of("a.bcf"), kr::vcf_form::bcf);
    EXPECT_EQ(kr::vcf_form_of("a.vcf"), kr::vcf_form::text);
    // The ending .gz alone does not select compression; it takes the full .vcf.gz.
    EXPECT_EQ(kr::vcf_form_of("a.gz"), kr::vcf_form::text);

    // Tabix reaches 2^29 - 1: 536.870910 cM is the last position it can index.
    for (const auto& [cm, suffix] : {std::pair<const char*, const char*>{"536.87", ".tbi"}, {"536.88", ".csi"}}) {
        const run_text r = read_run_text(locus_script("qua", std::string("set loc marker001 marker ") + cm + "\n"), "");
        // At 536.87 cM the base pair is 536870001, within 2^29 - 1 = 536870911, so .tbi will do.
        // At 536.88 it is 536880001 and needs .csi. BCF gets .csi at either position and plain
        // text gets no index.
        EXPECT_EQ(kr::vcf_index_for(kr::vcf_form::bgzf, r.script).suffix, suffix) << cm;
        EXPECT_EQ(kr::vcf_index_for(kr::vcf_form::bcf, r.script).suffix, ".csi");
        EXPECT_EQ(kr::vcf_index_for(kr::vcf_form::text, r.script).suffix, "");
    }

    // A male with two different copies at an X-linked marker has no one copy to write.
    const std::string x_script = locus_script("qua", "set loc marker001 xmarker    0.00\n");
    // Two equal copies in a male stand for the one he has, so 3 3 is accepted.
    const run_text ok = read_run_text(x_script, "     1      1      0      0 m 1     0.100000  3  3\n");
    EXPECT_EQ(kr::vcf_refusal(ok.script, ok.ped), "");
    // The female in row 1 may carry 3 and 4, as she has two X chromosomes. The refusal must pass
    // over her and name row 2, with the person given as family_person.
    const run_text bad = read_run_text(x_script, "     1      1      0      0 f 1     0.100000  3  4\n"
                                                 "     1      2      0      0 m 1     0.100000  3  4\n");
    EXPECT_EQ(kr::vcf_refusal(bad.script, bad.ped),
              "r.ped:2: the male 1_2 carries 3 and 4 at the X-linked marker001, where a hemizygous male has one copy: "
              "the pedigree file does not match its script");
}

// A fresh directory for the output file tests.
struct scratch_dir {
    // Stays empty when the directory could not be made, so a test must check it before building
    // paths from it.
    std::string path;
    scratch_dir() {
        // A writable array and not a pointer to a literal, because mkdtemp replaces the X
        // characters in place.
        char tmpl[] = "/tmp/kinroll-output-XXXXXX";
        if (mkdtemp(tmpl) != nullptr) path = tmpl;
    }
    ~scratch_dir() {
        // Skipped when no directory was made. Whatever the test left inside goes with the
        // directory.
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    // Joins by text alone and does not need the file to exist. The tests also use it to build
    // whole expected messages that start with a path.
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    // Leaves out "." and ".." but counts a name with one leading dot, so a hidden temporary file
    // would show up. A directory that cannot be opened counts as 0.
    int entries() const {
        int n = 0;
        DIR* d = opendir(path.c_str());
        while (const dirent* e = d ? readdir(d) : nullptr) n += e->d_name[0] != '.' || (e->d_name[1] != '\0' && e->d_name[1] != '.');
        if (d) closedir(d);
        return n;
    }
};

// A missing file gives an empty string, the same as an empty file, so the tests compare with text
// that is not empty.
std::string contents(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Keeps the permission bits and drops the file type. It returns 0 when stat fails, which matches
// none of the modes expected here.
mode_t mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(ToolsOutputFile, RenamedIntoPlaceOnlyWhenCommitted) {
    scratch_dir d;
    ASSERT_FALSE(d.path.empty());
    kr::output_failure fail;
    // Makes a writer callback from a literal. Capturing the pointer is enough, because string
    // literals last for the whole program.
    auto text = [](const char* t) { return [t](std::ostream& o) { o << t; }; };
    {
        // Not committed: the old file stays and the temporary file goes.
        std::ofstream(d / "old.txt") << "old\n";
        // A mode that differs from the usual result of the umask, so that the commit further down
        // can show that it was carried over.
        chmod((d / "old.txt").c_str(), 0600);
        // Declared inside the block because its destruction at the closing brace is what removes
        // the uncommitted temporary file.
        kr::output_set set;
        kr::output_file* f = kr::open_output(set, d / "old.txt", fail);
        ASSERT_NE(f, nullptr) << fail.message();
        EXPECT_NE(f->write_path, d / "old.txt");
        ASSERT_TRUE(kr::write_stream(*f, text("new\n"), fail));
        // The old file and the temporary one. They share a directory, which keeps the later rename
        // within one file system.
        EXPECT_EQ(d.entries(), 2);
        EXPECT_EQ(contents(d / "old.txt"), "old\n");
    }
    EXPECT_EQ(d.entries(), 1);
    EXPECT_EQ(contents(d / "old.txt"), "old\n");
    {
        // Committed: every file in place, the replaced one with its mode, the new one with the umask's.
        kr::output_set set;
        // This pointer is still used after the next open_output, so the set must not move its
        // earlier entries when it takes a new one.
        kr::output_file* a = kr::open_output(set, d / "old.txt", fail);
        kr::output_file* b = kr::open_output(set, d / "new.txt", fail);
        ASSERT_TRUE(a != nullptr && b != nullptr) << fail.message();
        ASSERT_TRUE(kr::write_stream(*a, text("new\n"), fail) && kr::write_stream(*b, text("b\n"), fail));
        // Before the commit the new name does not exist at all, so a reader cannot find a
        // half-written file under it.
        EXPECT_FALSE(std::ifstream(d / "new.txt").good());
        ASSERT_TRUE(kr::commit_outputs(set, fail)) << fail.message();
    }
    EXPECT_EQ(contents(d / "old.txt"), "new\n");
    EXPECT_EQ(contents(d / "new.txt"), "b\n");
    EXPECT_EQ(mode_of(d / "old.txt"), 0600u);
    // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
    // new file must have mode 0644.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(mode_of(d / "new.txt"), 0666u & ~mask);
    // Both temporary files became the final ones, and nothing else is left behind.
    EXPECT_EQ(d.entries(), 2);

    // Refused before anything is written, with the system's reason.
    ASSERT_EQ(symlink("nowhere", (d / "dangling").c_str()), 0);
    // One set serves the three refusals and then the device. A refused name returns null, fills in
    // fail and must leave the set fit for the commit below.
    kr::output_set set;
    EXPECT_EQ(kr::open_output(set, d / "dangling", fail), nullptr);
    // The message starts with the path, so the whole expected text goes through the directory's
    // slash operator.
    EXPECT_EQ(fail.message(), d / "dangling: cannot be written (a symbolic link to a file that does not exist)");
    EXPECT_EQ(kr::open_output(set, d.path, fail), nullptr);
    EXPECT_EQ(fail.message(), d.path + ": cannot be written (Is a directory)");
    EXPECT_EQ(kr::open_output(set, d / "no/file", fail), nullptr);
    EXPECT_EQ(fail.message(), d / "no/file: cannot be written (No such file or directory)");

    // A device is written where it is.
    kr::output_file* null = kr::open_output(set, "/dev/null", fail);
    ASSERT_NE(null, nullptr);
    // direct means that no temporary file is used and the path handed to a library is the name
    // itself. Renaming a file over /dev/null would replace the device, which the S_ISCHR check
    // after the commit would reveal.
    EXPECT_TRUE(null->direct);
    EXPECT_EQ(kr::library_path(*null), "/dev/null");
    ASSERT_TRUE(kr::write_stream(*null, text("x"), fail));
    ASSERT_TRUE(kr::commit_outputs(set, fail));
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // No file named x has been made, so the comparison has to work for outputs that do not exist
    // yet, and it must see through the "." step in the path.
    EXPECT_TRUE(kr::same_file(d / "x", d.path + "/./x"));
    EXPECT_FALSE(kr::same_file(d / "x", d / "y"));
}


// The command line: what each word sets, and the refusals that need more than one word's reading.
TEST(ExportOptions, WordsLandInTheirPlaces) {
    struct options_case {
        // Without the program name, which the loop puts in front as argv[0].
        std::vector<const char*> words;
        kr::tool_request request;
        std::string why;  // of a usage error
        std::string outputs;  // plink|bfile|vcf|merlin|twins|pedigree|with_qtl cotwin_missing, when run
    } const cases[] = {
        {{"r.in", "--plink", "p", "--with-qtl"}, kr::tool_request::run, "", "p|||||| 1 0"},
        {{"--bfile", "b", "r.in", "--vcf", "v.vcf.gz", "--cotwin", "missing"}, kr::tool_request::run, "", "|b|v.vcf.gz|||| 0 1"},
        {{"r.in", "--merlin", "m", "--twins", "-", "--pedigree", "o.ped", "--cotwin", "twin"}, kr::tool_request::run, "",
         "|||m|-|o.ped| 0 0"},
        {{"r.in", "--twins", "t", "--cotwin", "none"}, kr::tool_request::usage, "--cotwin takes twin or missing, not none", ""},
        {{"r.in", "--with-qtl"}, kr::tool_request::usage,
         "nothing to write: give --plink, --bfile, --vcf, --merlin or --twins", ""},
        {{"r.in", "--twins", ""}, kr::tool_request::usage, "--twins needs a name", ""},
        // The first of --help, --version and a usage error ends the reading.
        {{"r.in", "--version", "--bogus"}, kr::tool_request::version, "", ""},
        {{"--bogus", "--help"}, kr::tool_request::usage, "unknown option --bogus", ""},
        {{"-h", "x.in", "y.in"}, kr::tool_request::help, "", ""},
    };
    for (const options_case& c : cases) {
        std::vector<const char*> argv = {"kinroll-export"};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        // A new object for each case, so settings from one command line cannot leak into the next.
        kr::export_options o;
        const kr::tool_words w = kr::parse_export_options(static_cast<int>(argv.size()), argv.data(), o);
        const std::string shown = c.words.empty() ? "" : c.words[0];
        EXPECT_EQ(w.request, c.request) << shown << " " << w.why;
        EXPECT_EQ(w.why, c.why) << shown;
        // After help, version or a usage error the reading has stopped part way, so the options
        // are compared for complete command lines only.
        if (c.request != kr::tool_request::run) continue;
        // The script is the word that belongs to no option, wherever it stands: first in some
        // cases, after "--bfile b" in another.
        EXPECT_EQ(o.script, "r.in");
        // All names go into one string, so a word that lands in the wrong field fails as surely as
        // a missing one. For "--plink p --with-qtl" this gives p, six bars, a space and then 1 0.
        EXPECT_EQ(o.plink + "|" + o.bfile + "|" + o.vcf + "|" + o.merlin + "|" + o.twins + "|" + o.pedigree + "| " +
                      std::to_string(o.choice.with_qtl) + " " + std::to_string(o.choice.cotwin_missing),
                  c.outputs);
    }
}

}  // namespace
