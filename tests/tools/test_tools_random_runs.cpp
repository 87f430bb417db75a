// Correct runs of varied random models, made by kinroll, that kinroll-check --strict must pass.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr int runs = 200;
constexpr int shards = 10;  // tests of runs / shards runs each, so that ctest -j runs them side by side

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A small generator of its own (splitmix64), so that the models are the same on every platform.
struct draws {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    int between(int low, int high) { return low + static_cast<int>(next() % static_cast<uint64_t>(high - low + 1)); }
    bool chance(int percent) { return between(1, 100) <= percent; }
};

std::string decimal(int thousandths) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%d.%03d", thousandths < 0 ? "-" : "", std::abs(thousandths) / 1000,
                  std::abs(thousandths) % 1000);
    return buf;
}

// The commands of run `n`: a trait of one of three kinds, autosomal or X-linked, at print level
// 0, 1 or 2, with a trait locus given by its variance or by genotype values, polygenes, shared
// and own environment, 1 to 8 markers of 2 to 10 alleles or fully informative, and families of
// 1 to 5 children with MZ and half-sib families. Family counts stay small: the run is a test.
std::string random_model(int n) {
    draws d{0x6b696e726f6c6cULL + static_cast<uint64_t>(n) * 7919};
    std::ostringstream c;
    c << "set seeds " << d.between(1, 30000) << ' ' << d.between(1, 30000) << ' ' << d.between(1, 30000) << '\n';
    const int nsibs = d.between(1, 5), nfam = d.between(40, 600);
    c << "set nfam " << nfam << "\nset nsibs " << nsibs << '\n';
    c << "set mzfam " << (nsibs > 1 && d.chance(60) ? d.between(0, nfam / 2) : 0) << '\n';
    c << "set halfsibs " << (d.chance(40) ? d.between(0, nfam / 4) : 0) << '\n';
    const int markers = d.between(1, 8);
    c << "set map";
    int pos = 0;
    for (int m = 0; m < markers; ++m, pos += d.between(1, 30)) c << ' ' << pos;
    c << '\n';
    if (d.chance(15)) c << "set nall perfect\n";
    else c << "set nall " << d.between(2, 10) << '\n';
    if (d.chance(25)) c << "set xlinked on\n";
    c << "set print " << d.between(0, 2) << '\n';
    c << "set nqtl " << d.between(1, 10) << '\n';
    c << "set va " << decimal(d.between(0, 5) * 100) << '\n';
    c << "set vc " << decimal(d.between(0, 3) * 100) << '\n';
    c << "set ve " << decimal(d.between(1, 8) * 100) << '\n';
    if (d.chance(20)) c << "set mean " << decimal(d.between(-3000, 3000)) << '\n';
    const int kind = d.between(1, 10);  // 1 to 5 quantitative, 6 to 8 two classes, 9 and 10 three to five
    const int rare = d.between(1, 10);
    const std::string p = decimal(rare == 1 ? d.between(1, 19) : rare <= 3 ? d.between(20, 100) : d.between(100, 900));
    c << "set qtl " << d.between(0, pos) << ' ' << p << ' ' << decimal(d.between(0, 5) * 100) << '\n';
    if (d.chance(25))
        c << "set pen " << decimal(d.between(-1000, 0)) << ' ' << decimal(d.between(-500, 500)) << ' '
          << decimal(d.between(0, 1000)) << " 0 0\n";
    if (kind >= 6 && kind <= 8) {
        c << "set prevalence " << decimal(d.chance(15) ? d.between(1, 20) : d.between(20, 500)) << '\n';
    } else if (kind >= 9) {
        const int classes = d.between(3, 5);
        int left = 1000;
        c << "set prevalence";
        for (int k = 1; k < classes; ++k) {
            const int share = d.between(50, left - 50 * (classes - k));
            c << ' ' << decimal(share);
            left -= share;
        }
        c << ' ' << decimal(left) << '\n';
    }
    c << "simulate r.ped\nwrite loc r.in r.ped\n";
    return c.str();
}

// The commands of calibration run `n`: models where the checks are hardest to hold to their rate.
// Half have a rare trait-locus allele (the rarer of frequency 0.001 to 0.02) of up to the whole
// genetic variance, 35% are X-linked, half have 20 to 300 families and half 1000 to 5000, with 1
// to 8 children, and 1 to 20 markers (more rows of markers and intervals); half with the run
// record (exact expected values, the markers' allele table).
std::string calibration_model(int n) {
    draws d{0x63616c6962726174ULL + static_cast<uint64_t>(n) * 104729};
    std::ostringstream c;
    c << "set seeds " << d.between(1, 30000) << ' ' << d.between(1, 30000) << ' ' << d.between(1, 30000) << '\n';
    const int nsibs = d.between(1, 8), nfam = d.chance(50) ? d.between(20, 300) : d.between(1000, 5000);
    c << "set nfam " << nfam << "\nset nsibs " << nsibs << '\n';
    c << "set mzfam " << (nsibs > 1 && d.chance(60) ? d.between(0, nfam / 2) : 0) << '\n';
    c << "set halfsibs " << (nsibs <= 7 && d.chance(40) ? d.between(0, nfam / 4) : 0) << '\n';
    const int markers = d.between(1, 20);
    c << "set map";
    int pos = 0;
    for (int m = 0; m < markers; ++m, pos += d.between(1, 30)) c << ' ' << pos;
    c << '\n';
    if (d.chance(25)) c << "set nall perfect\n";
    else c << "set nall " << d.between(2, 10) << '\n';
    if (d.chance(35)) c << "set xlinked on\n";
    c << "set print " << d.between(0, 2) << '\n';
    c << "set nqtl " << d.between(1, 10) << '\n';
    c << "set va " << decimal(d.between(0, 5) * 100) << '\n';
    c << "set vc " << decimal(d.between(0, 3) * 100) << '\n';
    c << "set ve " << decimal(d.between(1, 8) * 100) << '\n';
    if (d.chance(20)) c << "set mean " << decimal(d.between(-3000, 3000)) << '\n';
    const int kind = d.between(1, 10);  // 1 to 5 quantitative, 6 to 8 two classes, 9 and 10 three to five
    int p = d.chance(50) ? d.between(1, 20) : d.between(20, 980);
    if (d.chance(50)) p = 1000 - p;  // the rare allele is allele 2
    c << "set qtl " << d.between(0, pos) << ' ' << decimal(p) << ' ' << decimal(d.between(0, 10) * 100) << '\n';
    if (d.chance(25))
        c << "set pen " << decimal(d.between(-1000, 0)) << ' ' << decimal(d.between(-500, 500)) << ' '
          << decimal(d.between(0, 1000)) << " 0 0\n";
    if (kind >= 6 && kind <= 8) {
        c << "set prevalence " << decimal(d.chance(15) ? d.between(1, 20) : d.between(20, 500)) << '\n';
    } else if (kind >= 9) {
        const int classes = d.between(3, 5);
        int left = 1000;
        c << "set prevalence";
        for (int k = 1; k < classes; ++k) {
            const int share = d.between(50, left - 50 * (classes - k));
            c << ' ' << decimal(share);
            left -= share;
        }
        c << ' ' << decimal(left) << '\n';
    }
    // Half with the run record, drawn last so that the models are those without it.
    if (d.chance(50)) c << "set record on\n";
    c << "simulate r.ped\nwrite loc r.in r.ped\n";
    return c.str();
}

// The commands of shape calibration run `n`: one of the shipped shapes (examples/shapes), its
// counts drawn anew (100 to 1500 families a shape) into shapes.fam, with a model drawn as above
// (35% X-linked, a rare trait-locus allele in a quarter, dominance in a quarter), always with the
// run record, which tells the check the shapes.
std::string shape_calibration_model(int n, const std::string& dir) {
    draws d{0x7368617065736b69ULL + static_cast<uint64_t>(n) * 15485863};
    const char* files[] = {"extended_twin_family.fam", "three_generations.fam", "nuclear.fam", "mz_twins.fam",
                           "half_sibs.fam"};
    const std::string file = files[d.between(0, 4)];
    {
        std::istringstream in(slurp(std::string(KINROLL_EXAMPLES) + "/shapes/" + file));
        std::ofstream out(dir + "/shapes.fam", std::ios::trunc);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("shape ", 0) == 0) line = line.substr(0, line.rfind(' ')) + " " + std::to_string(d.between(100, 1500));
            out << line << '\n';
        }
    }
    std::ostringstream c;
    c << "# " << file << "\nset seeds " << d.between(1, 30000) << ' ' << d.between(1, 30000) << ' '
      << d.between(1, 30000) << '\n';
    const int markers = d.between(1, 8);
    c << "set map";
    int pos = 0;
    for (int m = 0; m < markers; ++m, pos += d.between(1, 30)) c << ' ' << pos;
    c << '\n';
    if (d.chance(25)) c << "set nall perfect\n";
    else c << "set nall " << d.between(2, 10) << '\n';
    if (d.chance(35)) c << "set xlinked on\n";
    c << "set print " << d.between(0, 2) << '\n';
    c << "set nqtl " << d.between(1, 10) << '\n';
    c << "set va " << decimal(d.between(0, 5) * 100) << '\n';
    c << "set vc " << decimal(d.between(0, 3) * 100) << '\n';
    c << "set ve " << decimal(d.between(1, 8) * 100) << '\n';
    int p = d.chance(25) ? d.between(1, 20) : d.between(20, 980);
    if (d.chance(50)) p = 1000 - p;
    c << "set qtl " << d.between(0, pos) << ' ' << decimal(p) << ' ' << decimal(d.between(0, 10) * 100) << '\n';
    if (d.chance(25))
        c << "set pen " << decimal(d.between(-1000, 0)) << ' ' << decimal(d.between(-500, 500)) << ' '
          << decimal(d.between(0, 1000)) << " 0 0\n";
    if (d.chance(15)) c << "set prevalence " << decimal(d.between(50, 500)) << '\n';
    c << "set record on\nread families shapes.fam\nsimulate r.ped\nwrite loc r.in r.ped\n";
    return c.str();
}

// The commands of map calibration run `n` and its map file m.map: 1 to 4 autosomes of 2 to 60
// markers over 10 to 250 cM, an X in 30% of the runs (the trait locus on it in half of those),
// sex-specific positions in 40%, interference in 40%, each marker's frequencies of 2 to 4
// alleles in the file or the run's allele table (fully informative in a quarter of the runs),
// missing genotypes in 20%, families of 1 to 5 children with MZ and half-sib families; always
// with the run record, which kinroll-check reads in place of a script.
std::string map_calibration_model(int n, const std::string& dir) {
    draws d{0x6d617063616c6962ULL + static_cast<uint64_t>(n) * 7368787};
    std::ostringstream map;
    const bool x = d.chance(30), sexed = d.chance(40), qtl_on_x = x && d.chance(50);
    const double female = 1 + d.between(0, 60) / 100.0, male = 1 - d.between(0, 40) / 100.0;
    const int autosomes = d.between(1, 4);
    for (int c = 1; c <= autosomes + (x ? 1 : 0); ++c) {
        const std::string name = c > autosomes ? "X" : std::to_string(c);
        const int markers = d.between(2, 60), length = d.between(10, 250);
        for (int k = 0; k < markers; ++k) {
            const double cm = length * (k + d.between(0, 900) / 1000.0) / markers;
            map << name << ' ' << name << "_" << k << ' ' << cm << ' ' << 1000 * k + 1;
            if (sexed) map << ' ' << cm * female << ' ' << cm * male;
            else map << " - -";
            if (d.chance(60)) {
                const int alleles = d.between(2, 4);
                int left = 1000;
                for (int a = 1; a < alleles; ++a) {
                    const int f = d.between(20, left - 20 * (alleles - a));
                    map << (a == 1 ? " " : ",") << decimal(f);
                    left -= f;
                }
                map << ',' << decimal(left);
            }
            map << '\n';
        }
        // The trait locus with female and male positions of its own in half the sex-specific maps.
        if (name == "X" && qtl_on_x) {
            map << "X qtl " << length / 2.0 << " -";
            if (sexed && d.chance(50)) map << ' ' << length / 2.0 * female << ' ' << length / 2.0 * male << '\n';
            else map << " - -\n";
        }
    }
    std::ofstream(dir + "/m.map", std::ios::trunc) << map.str();
    std::ostringstream c;
    c << "set seeds " << d.between(1, 30000) << ' ' << d.between(1, 30000) << ' ' << d.between(1, 30000) << '\n';
    const int nsibs = d.between(1, 5), nfam = d.between(100, 2000);
    c << "set nfam " << nfam << "\nset nsibs " << nsibs << '\n';
    c << "set mzfam " << (nsibs > 1 && d.chance(50) ? d.between(0, nfam / 2) : 0) << '\n';
    c << "set halfsibs " << (d.chance(30) ? d.between(0, nfam / 4) : 0) << '\n';
    if (d.chance(25)) c << "set nall perfect\n";
    else c << "set nall " << d.between(2, 6) << '\n';
    c << "read map m.map\n";
    if (d.chance(40)) c << "set interference " << d.between(1, 8) << ' ' << d.between(1, 8) << '\n';
    if (d.chance(20)) c << "set missing 0.0" << d.between(1, 9) << '\n';
    c << "set print " << d.between(0, 2) << '\n';
    c << "set nqtl " << d.between(1, 10) << '\n';
    c << "set va " << decimal(d.between(0, 5) * 100) << '\n';
    c << "set vc " << decimal(d.between(0, 3) * 100) << '\n';
    c << "set ve " << decimal(d.between(1, 8) * 100) << '\n';
    c << "set qtl " << d.between(0, 10) << ' ' << decimal(d.between(50, 950)) << ' ' << decimal(d.between(0, 10) * 100)
      << '\n';
    c << "set record on\nsimulate r.ped\n";
    return c.str();
}

int run_in(const std::string& dir, const std::string& command) {
    const int raw = std::system(("cd '" + dir + "' && " + command).c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

class ToolsRandomRuns : public ::testing::TestWithParam<int> {};

TEST_P(ToolsRandomRuns, StrictCheckFlagsNoCorrectRun) {
    char tmpl[] = "/tmp/kinroll-random-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    bool kept = false;
    for (int n = GetParam(); n < runs; n += shards) {
        const std::string commands = random_model(n);
        {
            std::ofstream out(dir + "/commands.txt", std::ios::trunc);
            out << commands;
        }
        ASSERT_EQ(run_in(dir, std::string("'") + KINROLL_BIN + "' < commands.txt > kinroll.out 2>&1"), 0)
            << commands << slurp(dir + "/kinroll.out");
        const int status = run_in(dir, std::string("'") + KINROLL_CHECK_BIN + "' r.in --strict > check.out 2>&1");
        EXPECT_EQ(status, 0) << "run " << n << ":\n" << commands << slurp(dir + "/check.out");
        if (status != 0 && !kept) {
            kept = true;
            std::cerr << "files of run " << n << " kept in " << dir << '\n';
        }
        if (kept) break;
    }
    if (!kept) std::system(("rm -rf '" + dir + "'").c_str());
}

// Calibration: correct runs of the models `model` draws, KINROLL_CALIBRATION_RUNS of them (200
// unless set), in ten parts (this is part `part`), each checked by kinroll-check --strict; every
// flagged run is listed with its rows to CHECK, and none may be. `must_show`, when given, is a
// row every run's table has.
void calibrate(int part, const char* what, const std::function<std::string(int, const std::string&)>& model,
               const char* must_show, const char* checked = "r.in") {
    const char* env = std::getenv("KINROLL_CALIBRATION_RUNS");
    const int total = env && *env ? std::atoi(env) : 200;
    char tmpl[] = "/tmp/kinroll-calibration-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    int flagged = 0, done = 0;
    for (int n = part; n < total; n += shards, ++done) {
        const std::string commands = model(n, dir);
        std::remove((dir + "/r.run").c_str());  // a record of an earlier run is not this run's
        {
            std::ofstream out(dir + "/commands.txt", std::ios::trunc);
            out << commands;
        }
        ASSERT_EQ(run_in(dir, std::string("'") + KINROLL_BIN + "' < commands.txt > kinroll.out 2>&1"), 0)
            << commands << slurp(dir + "/kinroll.out");
        const int status =
            run_in(dir, std::string("'") + KINROLL_CHECK_BIN + "' " + checked + " --strict > check.out 2>&1");
        ASSERT_TRUE(status == 0 || status == 1) << "run " << n << ":\n" << commands << slurp(dir + "/check.out");
        if (must_show) {
            ASSERT_NE(slurp(dir + "/check.out").find(must_show), std::string::npos) << commands << slurp(dir + "/check.out");
        }
        if (status == 1) {
            ++flagged;
            std::istringstream table(slurp(dir + "/check.out"));
            std::string line, rows;
            while (std::getline(table, line))
                if (line.find("  CHECK") != std::string::npos) rows += "  " + line + "\n";
            std::cout << what << " run " << n << " flagged:\n" << commands << rows;
        }
    }
    std::cout << what << " part " << part << ": " << flagged << " of " << done << " runs flagged\n";
    EXPECT_EQ(flagged, 0);
    std::system(("rm -rf '" + dir + "'").c_str());
}

// Models drawn by calibration_model (1000 runs give the figure of the manual, at most 1 flagged).
class ToolsCalibrationRuns : public ::testing::TestWithParam<int> {};

TEST_P(ToolsCalibrationRuns, FlagsACorrectRunRarely) {
    calibrate(GetParam(), "calibration", [](int n, const std::string&) { return calibration_model(n); }, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ToolsCalibrationRuns, ::testing::Range(0, shards));

// The same over runs of family shapes, whose relatives are held to kinship: every run is checked
// by kinship, so its table has the row of its families' shapes.
class ToolsShapeCalibrationRuns : public ::testing::TestWithParam<int> {};

TEST_P(ToolsShapeCalibrationRuns, FlagsACorrectShapeRunRarely) {
    calibrate(GetParam(), "shape calibration", shape_calibration_model, "families unlike their shape");
}

INSTANTIATE_TEST_SUITE_P(Seeds, ToolsShapeCalibrationRuns, ::testing::Range(0, shards));

// The same over runs of map files, checked from their run record against the map file: every
// table has the rows of its markers' frequencies or recombination.
class ToolsMapCalibrationRuns : public ::testing::TestWithParam<int> {};

TEST_P(ToolsMapCalibrationRuns, FlagsACorrectMapRunRarely) {
    calibrate(GetParam(), "map calibration", map_calibration_model, "map file ", "r.run");
}

INSTANTIATE_TEST_SUITE_P(Seeds, ToolsMapCalibrationRuns, ::testing::Range(0, shards));

// Power: 100 runs of 1000 families whose script or record is wrong, each case flagged in at least
// 90. A map of 0/15/30/45 cM with fully informative markers, declared 0/10/20/30 by its script;
// marker alleles of frequencies 0.35 and 0.65, the record's table edited to 0.30 and 0.70; a
// variance moved in a run of shapes.
TEST(ToolsPower, FlagsAShiftedMapAndShiftedFrequencies) {
    struct power_case {
        const char* what;
        const char* commands;  // after the seeds
        const char* edit;      // run on the files before the check
        const char* row;       // a row that says CHECK
    };
    const power_case cases[] = {
        {"shifted map", "set nall perfect\nset map 0 15 30 45\nsimulate r.ped\nset map 0 10 20 30\nwrite loc r.in r.ped\n",
         "true", "recombination, "},
        {"shifted frequencies",
         "set fre 0.35 0.65\nset record on\nsimulate r.ped\nwrite loc r.in r.ped\n",
         "sed -i 's/^allele_cum .*/allele_cum 0.29999999999999999 1/' r.run", "allele frequencies, "},
        // Extended twin families whose record and script put 0.15 of the polygenes' variance into
        // the own environment: the trait's variance is the same, its correlations are not.
        {"polygenic variance as own environment",
         "set va 0.4\nset vc 0.2\nset ve 0.4\nset record on\nread families " KINROLL_EXAMPLES
         "/shapes/extended_twin_family.fam\nsimulate r.ped\nwrite loc r.in r.ped\n",
         "sed -i 's/^va .*/va 0.55/; s/^ve .*/ve 0.25/' r.run && "
         "sed -i 's/^\\(# VA *= *\\)0.400/\\10.550/; s/^\\(# VE *= *\\)0.400/\\10.250/' r.in",
         "correlation, "},
    };
    char tmpl[] = "/tmp/kinroll-power-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    for (const power_case& c : cases) {
        int flagged = 0;
        for (int n = 0; n < 100; ++n) {
            std::remove((dir + "/r.run").c_str());
            {
                std::ofstream out(dir + "/commands.txt", std::ios::trunc);
                out << "set seeds " << 101 + n << ' ' << 202 + n << ' ' << 303 + n << '\n' << c.commands;
            }
            ASSERT_EQ(run_in(dir, std::string("'") + KINROLL_BIN + "' < commands.txt > kinroll.out 2>&1"), 0)
                << slurp(dir + "/kinroll.out");
            ASSERT_EQ(run_in(dir, c.edit), 0);
            const int status = run_in(dir, std::string("'") + KINROLL_CHECK_BIN + "' r.in --strict > check.out 2>&1");
            ASSERT_TRUE(status == 0 || status == 1) << slurp(dir + "/check.out");
            const std::string table = slurp(dir + "/check.out");
            bool row_flagged = false;
            std::istringstream lines(table);
            std::string line;
            while (std::getline(lines, line))
                if (line.rfind(c.row, 0) == 0 && line.find("  CHECK") != std::string::npos) row_flagged = true;
            if (status == 1 && row_flagged) ++flagged;
        }
        std::cout << c.what << ": flagged in " << flagged << " of 100 runs\n";
        EXPECT_GE(flagged, 90) << c.what;
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

INSTANTIATE_TEST_SUITE_P(Seeds, ToolsRandomRuns, ::testing::Range(0, shards));

}  // namespace
