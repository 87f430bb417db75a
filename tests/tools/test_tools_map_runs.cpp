// kinroll-check on runs of `read map` through their run record: a correct run passes, a map or
// frequencies other than the run's are flagged by the rows against the map file, and a map file
// that is missing or changed is said so.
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

}  // namespace
