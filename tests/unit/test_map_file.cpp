// The map file: refused files with their file, line and column; the columns of a kept file; a map of
// a million markers read in its room.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "model/map_file.h"
#include "model/map_loci.h"

namespace {

TEST(MapFile, RefusedWithLineAndColumn) {
    struct refused {
        const char* text;
        const char* error;
    };
    const refused cases[] = {
        {"1 a\n", "ERROR: m.map, line 1, column 3: the position in cM is missing."},
        {"# head\n1\n", "ERROR: m.map, line 2, column 2: the marker's name is missing."},
        {"1 a 0 1 2 3 0.5,0.5 x\n", "ERROR: m.map, line 1, column 8: a line has at most 7 columns: chromosome, name, "
                                    "cM, bp, female cM, male cM, allele frequencies."},
        {"- a 0\n", "ERROR: m.map, line 1, column 1: the chromosome is not given."},
        {"1 - 0\n", "ERROR: m.map, line 1, column 2: the marker's name is not given."},
        {"1 a x\n", "ERROR: m.map, line 1, column 3: the position in cM is a number, at least 0."},
        {"1 a -1\n", "ERROR: m.map, line 1, column 3: the position in cM is a number, at least 0."},
        {"1 a 1e999\n", "ERROR: m.map, line 1, column 3: the position in cM is a number, at least 0."},
        {"1 a -\n", "ERROR: m.map, line 1, column 3: the position in cM is a number, at least 0."},
        {"1 a 1 2.5\n", "ERROR: m.map, line 1, column 4: the base-pair position is a whole number, at least 0."},
        {"1 a 1 - 2\n", "ERROR: m.map, line 1, column 6: the female and male positions are given together."},
        {"1 a 1 - - 2\n", "ERROR: m.map, line 1, column 5: the female and male positions are given together."},
        {"1 a 1 - y 2\n", "ERROR: m.map, line 1, column 5: the female position in cM is a number, at least 0."},
        {"1 a 1 - 2 z\n", "ERROR: m.map, line 1, column 6: the male position in cM is a number, at least 0."},
        {"1 a 1 - - - 0.5,0.6\n", "ERROR: m.map, line 1, column 7: the allele frequencies sum to 1.1, not 1."},
        {"1 a 1 - - - 1\n", "ERROR: m.map, line 1, column 7: a marker lists the frequencies of at least 2 alleles."},
        {"1 a 1 - - - 0.5,,0.5\n", "ERROR: m.map, line 1, column 7: an allele frequency is a number above 0 and at "
                                   "most 1 (frequencies are separated by commas)."},
        {"1 a 1 - - - 0,1\n", "ERROR: m.map, line 1, column 7: an allele frequency is a number above 0 and at most 1 "
                              "(frequencies are separated by commas)."},
        {"1 qtl 1 - - - 0.5,0.5\n", "ERROR: m.map, line 1, column 7: the trait locus takes its allele frequencies from "
                                    "set qtl."},
        {"1 a 5\n1 b 4\n", "ERROR: m.map, line 2, column 3: the position in cM is below the one of the marker before "
                           "it (line 1)."},
        {"1 a 5 - 5 5\n1 b 6 - 4 6\n", "ERROR: m.map, line 2, column 5: the female position is below the one of the "
                                       "marker before it (line 1)."},
        {"1 a 5 - 5 5\n1 b 6 - 6 4\n", "ERROR: m.map, line 2, column 6: the male position is below the one of the "
                                       "marker before it (line 1)."},
        {"1 a 5 100\n1 b 6 -\n1 c 7 99\n", "ERROR: m.map, line 3, column 4: the base-pair position is below the one "
                                           "of the marker before it (line 1)."},
        {"1 a 5\n2 b 6\n1 c 7\n", "ERROR: m.map, line 3, column 1: the markers of chromosome 1 come together (it ended "
                                  "at line 1)."},
        {"1 a 5 - 5 6\n1 b 6\n", "ERROR: m.map, line 2, column 5: every marker gives its female and male positions, "
                                 "as the first does (line 1)."},
        {"1 a 5\n1 b 6 - 5 6\n", "ERROR: m.map, line 2, column 5: no marker gives female and male positions, as the "
                                 "first gives none (line 1)."},
        {"1 qtl 5\n1 a 6\nX qtl 2\n", "ERROR: m.map, line 3, column 2: a second trait locus (the first is at line 1)."},
        {"# nothing\n\n1 qtl 3\n", "ERROR: m.map holds no marker."},
    };
    for (const refused& c : cases) {
        kr::map_file_data kept;
        kept.file = "before";
        std::string error;
        EXPECT_FALSE(kr::parse_map_file(c.text, "m.map", kept, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(kept.file, "before");
        EXPECT_EQ(kept.markers(), 0);
    }
    kr::map_file_data kept;
    std::string error;
    EXPECT_FALSE(kr::read_map_file("/nonexistent/no.map", kept, error));
    EXPECT_EQ(error, "ERROR: /nonexistent/no.map cannot be read.");
}

TEST(MapFile, ColumnsOfAKeptFile) {
    const char* text =
        "# chromosome name cM bp female male frequencies\n"
        "1\trs1\t0.0\t1000\t0\t0\t0.2,0.8\n"
        "1 rs2 10 - 12 8 -   # a comment\n"
        "1 qtl 12 5000 14 9\n"
        "\n"
        "1 rs3 30.5 9000 35 25 0.1,0.2,0.7\n"
        "X rs4 0 10 0 0\n"
        "X rs5 40 20 60 0\n";
    kr::map_file_data m;
    std::string error;
    ASSERT_TRUE(kr::parse_map_file(text, "m.map", m, error)) << error;
    ASSERT_EQ(m.markers(), 5);
    ASSERT_EQ(m.chromosomes.size(), 2u);
    EXPECT_EQ(m.chromosomes[0].name, "1");
    EXPECT_FALSE(m.chromosomes[0].x);
    EXPECT_EQ(m.chromosomes[0].count, 3);
    EXPECT_EQ(m.chromosomes[0].line, 2);
    EXPECT_EQ(m.chromosomes[1].name, "X");
    EXPECT_TRUE(m.chromosomes[1].x);
    EXPECT_EQ(m.chromosomes[1].first, 3);
    EXPECT_EQ(m.chromosomes[1].count, 2);
    EXPECT_TRUE(m.sex_specific);
    EXPECT_EQ(m.name(0), "rs1");
    EXPECT_EQ(m.name(2), "rs3");
    EXPECT_EQ(m.name(4), "rs5");
    EXPECT_EQ(m.cm[2], 30.5);
    EXPECT_EQ(m.female_cm[1], 12);
    EXPECT_EQ(m.male_cm[1], 8);
    EXPECT_EQ(m.bp[0], 1000);
    EXPECT_EQ(m.bp[1], -1);
    EXPECT_EQ(m.length_cm(0, false), 35);
    EXPECT_EQ(m.length_cm(0, true), 25);
    EXPECT_EQ(m.length_cm(1, false), 60);
    EXPECT_EQ(m.length_cm(1, true), 0);
    ASSERT_EQ(m.freq_end.size(), 5u);
    EXPECT_EQ(m.freq_end[0], 2u);
    EXPECT_EQ(m.freq_end[1], 2u);   // none: the settings' table
    EXPECT_EQ(m.freq_end[2], 5u);
    EXPECT_EQ(m.freqs[4], 0.7);
    EXPECT_TRUE(m.has_qtl);
    EXPECT_EQ(m.qtl_chromosome, 0);
    EXPECT_EQ(m.qtl_cm, 12);
    EXPECT_EQ(m.qtl_female_cm, 14);
    EXPECT_EQ(m.qtl_male_cm, 9);
    EXPECT_EQ(m.qtl_bp, 5000);

    // The three-column form: one map for both sexes, no frequencies.
    ASSERT_TRUE(kr::parse_map_file("chr7 a 1\nchr7 b 3.25\nchrX c 2\n", "t.map", m, error)) << error;
    EXPECT_FALSE(m.sex_specific);
    EXPECT_FALSE(m.has_qtl);
    EXPECT_TRUE(m.freq_end.empty());
    EXPECT_EQ(m.length_cm(0, true), 2.25);
    EXPECT_EQ(m.length_cm(0, false), 2.25);
    EXPECT_TRUE(m.chromosomes[1].x);
    EXPECT_EQ(m.file, "t.map");
}

// A million markers on 23 chromosomes, read in its room: the columns sized once from the file
// (about 50 bytes a marker) and the read well inside a second or two on this machine.
TEST(MapFile, AMillionMarkers) {
    std::string text;
    text.reserve(40u << 20);
    const int n = 1000000;
    for (int k = 0; k < n; ++k) {
        const int c = k / 45000;   // 23 chromosomes, the last one short
        const int i = k % 45000;
        text += c == 22 ? "X" : std::to_string(c + 1);
        text += "\trs" + std::to_string(k) + '\t' + std::to_string(i * 0.004) + '\t' + std::to_string(i * 5000 + 1) +
                "\n";
    }
    kr::map_file_data m;
    std::string error;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(kr::parse_map_file(text, "big.map", m, error)) << error;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(m.markers(), n);
    ASSERT_EQ(m.chromosomes.size(), 23u);
    EXPECT_TRUE(m.chromosomes[22].x);
    EXPECT_EQ(m.chromosomes[22].count, n - 22 * 45000);
    EXPECT_EQ(m.name(n - 1), "rs999999");
    EXPECT_EQ(m.bp[size_t(n - 1)], int64_t(n - 1 - 22 * 45000) * 5000 + 1);
    EXPECT_EQ(m.cm.capacity(), size_t(n));
    EXPECT_EQ(m.names.capacity() >= m.names.size() && m.names.capacity() < m.names.size() + 32, true);
    EXPECT_LT(m.storage_bytes(), size_t(n) * 60);
    EXPECT_LT(seconds, 20.0);   // about 0.3 s in a release build; sanitizers slow it several times
    RecordProperty("seconds", std::to_string(seconds));
}

}  // namespace

// The trait locus on a sex-specific map lies between its neighbours on the female and the male
// map too (crossovers are placed among the loci by their positions): a position of its own that
// does, stays; one that does not, or none, is put in proportion to its sex-averaged place, and
// beyond the last marker as far from it. Markers at 0, 10, 20 cM; female 0, 15, 30; male 0, 5, 10.
TEST(MapFile, TraitLocusInOrderOnTheSexMaps) {
    const std::string chromosome_1 = "1 a 0 - 0 0\n1 b 10 - 15 5\n1 c 20 - 30 10\n", chromosome_2 = "2 d 0 - 0 0\n";
    struct place_case {
        const char* qtl_line;
        double qtl_pos, female, male;
        int locus;
    } cases[] = {
        {"", 5, 7.5, 2.5, 1},                // no qtl line: set qtl's 5 cM, half way from a to b
        {"1 qtl 12 - 16 6\n", 0, 16, 6, 2},  // its own positions, in order: kept
        {"1 qtl 12\n", 0, 18, 6, 2},         // none: a fifth of the way from b to c
        {"1 qtl 12 - 40 2\n", 0, 18, 6, 2},  // out of order on both maps
        {"", 25, 35, 15, 3},                 // beyond c: 5 cM on
    };
    for (const place_case& c : cases) {
        kr::map_file_data m;
        std::string error;
        ASSERT_TRUE(kr::parse_map_file(chromosome_1 + c.qtl_line + chromosome_2, "s.map", m, error)) << error;
        const kr::map_loci l = kr::loci_of(m, c.qtl_pos);
        ASSERT_EQ(l.qtl, c.locus) << c.qtl_line;
        EXPECT_DOUBLE_EQ(l.loci.female_cm[size_t(l.qtl)], c.female) << c.qtl_line << c.qtl_pos;
        EXPECT_DOUBLE_EQ(l.loci.male_cm[size_t(l.qtl)], c.male) << c.qtl_line << c.qtl_pos;
    }
    // A map of one position per marker keeps the trait locus where it is.
    kr::map_file_data m;
    std::string error;
    ASSERT_TRUE(kr::parse_map_file("1 a 0\n1 b 10\n", "a.map", m, error)) << error;
    const kr::map_loci l = kr::loci_of(m, 4);
    EXPECT_DOUBLE_EQ(l.loci.female_cm[1], 4);
    EXPECT_DOUBLE_EQ(l.loci.male_cm[1], 4);
}
