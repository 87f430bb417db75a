// kinroll-power run end to end: its replicate folders against kinroll-replicate's and
// kinroll-export's, its statistics against the model's truth, the refusals, and the options.
#include <gtest/gtest.h>

#include "test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string bin = KINROLL_PROGRAMS_DIR;
const std::string examples = KINROLL_EXAMPLES;

using kr_test::slurp;
using kr_test::spit;
using kr_test::split;

struct run_result {
    int status = -1;
    std::string out, err;
};

// A shell command in `dir`, its exit status and both outputs.
run_result run(const fs::path& dir, const std::string& command) {
    const std::string o = (dir / ".out").string(), e = (dir / ".err").string();
    const int st = std::system(("cd '" + dir.string() + "' && " + command + " >'" + o + "' 2>'" + e + "'").c_str());
    run_result r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = slurp(o);
    r.err = slurp(e);
    fs::remove(o);
    fs::remove(e);
    return r;
}

struct scratch {
    fs::path dir;
    scratch() {
        char tmpl[] = "/tmp/kinroll-power-test-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~scratch() { fs::remove_all(dir); }
};

// The per-replicate table by column name.
std::vector<std::map<std::string, std::string>> tsv_rows(const fs::path& path) {
    const std::vector<std::string> lines = split(slurp(path), '\n');
    std::vector<std::map<std::string, std::string>> rows;
    if (lines.empty()) return rows;
    const std::vector<std::string> head = split(lines[0], '\t');
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = split(lines[i] + "\t", '\t');
        std::map<std::string, std::string> row;
        for (size_t j = 0; j < head.size() && j < f.size(); ++j) row[head[j]] = f[j];
        rows.push_back(row);
    }
    return rows;
}

const char* const power_study = "examples/power";

// Studies whose replicate folders must be kinroll-replicate's: the power example, a three-class
// trait with half-sib families and three children (the pair is then the first two children, and
// half-sib families give none), and a two-class trait over a major gene, X-linked.
struct folder_case {
    const char* name;
    const char* study;
};
const folder_case folder_cases[] = {
    {"power example", power_study},
    {"three classes, half-sibs, three children",
     "set nfam 120\nset nsibs 3\nset mzfam 40\nset halfsibs 20\nset nqtl 4\nset va 0.5 0.0 0.2 0.3\n"
     "set prevalence 0.2 0.5 0.3\nsimulate three.ped\nwrite loc three.in three.ped\n"},
    {"two classes, major gene, X-linked",
     "set nfam 90\nset mzfam 30\nset xlinked\nset vq 0.3\nset va 0.2 0.3 0.1 0.4\nset prevalence 0.25\n"
     "simulate two.ped\nwrite loc two.in two.ped\n"},
};

TEST(PowerFiles, FoldersAreKinrollReplicatesAndTheTwinTableKinrollExports) {
    for (const folder_case& c : folder_cases) {
        scratch s;
        const std::string study = c.study == power_study ? slurp(examples + "/power/power.cmd") : c.study;
        spit(s.dir / "study.cmd", study);
        // The script's name, for kinroll-export: the word after "write loc".
        const size_t at = study.find("write loc ");
        ASSERT_NE(at, std::string::npos);
        const std::string script = split(study.substr(at + 10), ' ')[0];
        const run_result p = run(s.dir, bin + "/kinroll-power study.cmd -n 4 --seeds 301 7 12 --files --out pw --tsv pw.tsv --jobs 3");
        ASSERT_EQ(p.status, 0) << c.name << p.err;
        const run_result r = run(s.dir, bin + "/kinroll-replicate study.cmd -n 4 --seeds 301 7 12 --out rep --then 'kinroll-export " +
                                            script + " --twins twins.tsv'");
        ASSERT_EQ(r.status, 0) << c.name << r.err;
        const std::vector<std::map<std::string, std::string>> rows = tsv_rows(s.dir / "pw.tsv");
        ASSERT_EQ(rows.size(), 4u);
        for (int k = 1; k <= 4; ++k) {
            char folder[8];
            std::snprintf(folder, sizeof folder, "r%04d", k);
            std::vector<std::string> names;
            for (const fs::directory_entry& e : fs::directory_iterator(s.dir / "rep" / folder)) {
                const std::string name = e.path().filename().string();
                if (name == "then.log" || name == ".replicate") continue;
                names.push_back(name);
                // kinroll.log too: the same console, banner and job time of the same second aside.
                if (name == "kinroll.log") continue;
                EXPECT_EQ(slurp(s.dir / "pw" / folder / name), slurp(e.path())) << c.name << " " << folder << "/" << name;
            }
            // The study's two files and its run record, kinroll.log and twins.tsv, the same in both.
            EXPECT_GE(names.size(), 4u) << c.name;
            EXPECT_EQ(size_t(std::distance(fs::directory_iterator(s.dir / "pw" / folder), fs::directory_iterator())),
                      names.size()) << c.name;
            // The statistics are the pairs of the twin table.
            const std::vector<std::string> lines = split(slurp(s.dir / "rep" / folder / "twins.tsv"), '\n');
            // The pairs in the table's order: an opposite-sex pair's male first.
            std::map<std::string, double> n, sum1;
            for (size_t i = 1; i < lines.size(); ++i) {
                const std::vector<std::string> f = split(lines[i], '\t');
                const std::string g = f[1] == "MZ" ? "mz" : "dz";
                ++n[g];
                sum1[g] += std::stod(f[3]);
            }
            const std::map<std::string, std::string>& row = rows[size_t(k - 1)];
            for (const char* g : {"mz", "dz"}) {
                EXPECT_EQ(std::stod(row.at(std::string(g) + "_n")), n[g]) << c.name;
                if (study.find("prevalence") == std::string::npos) {
                    EXPECT_NEAR(std::stod(row.at(std::string(g) + "_mean1")), sum1[g] / n[g], 1e-6) << c.name;
                }
            }
        }
        // The run records agree but for the times.
        const std::vector<std::string> ours = split(slurp(s.dir / "pw/replicates.tsv"), '\n'),
                                       theirs = split(slurp(s.dir / "rep/replicates.tsv"), '\n');
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            std::vector<std::string> a = split(ours[i], '\t'), b = split(theirs[i], '\t');
            ASSERT_GE(a.size(), 7u);
            ASSERT_GE(b.size(), 7u);
            a.resize(6);
            b.resize(6);
            EXPECT_EQ(a, b) << c.name << " row " << i;
        }
    }
}

// The study's truth (VA 0.3, VC 0.2, VE 0.5) within 4 standard errors of the ACE estimates' means,
// and the simulated power of dropping C within 4 standard errors of the analytic power, over 1000
// replicates of examples/power; the same table whatever the number of workers.
TEST(PowerStatistics, EstimatesFindTheTruthAndPowerTheAnalyticPower) {
    scratch s;
    fs::copy_file(examples + "/power/power.cmd", s.dir / "power.cmd");
    const run_result r = run(s.dir, bin + "/kinroll-power power.cmd -n 1000 --seeds 5 6 7 --tsv all.tsv");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::map<std::string, std::string>> rows = tsv_rows(s.dir / "all.tsv");
    ASSERT_EQ(rows.size(), 1000u);
    const char* names[3] = {"ACE_A", "ACE_C", "ACE_E"};
    const double truth[3] = {0.3, 0.2, 0.5};
    for (int j = 0; j < 3; ++j) {
        double sum = 0, ss = 0;
        for (const auto& row : rows) sum += std::stod(row.at(names[j]));
        const double mean = sum / 1000;
        for (const auto& row : rows) ss += (std::stod(row.at(names[j])) - mean) * (std::stod(row.at(names[j])) - mean);
        EXPECT_NEAR(mean, truth[j], 4 * std::sqrt(ss / 999 / 1000)) << names[j];
    }
    // The analytic power (as power.R finds it): 0.455 by chi2(1), 0.580 by the mixture.
    int hits1 = 0, hits_mix = 0;
    for (const auto& row : rows) {
        hits1 += std::stod(row.at("C_p_chisq1")) < 0.05;
        hits_mix += std::stod(row.at("C_p_mixture")) < 0.05;
    }
    EXPECT_NEAR(hits1 / 1000.0, 0.455, 4 * std::sqrt(0.455 * 0.545 / 1000));
    EXPECT_NEAR(hits_mix / 1000.0, 0.580, 4 * std::sqrt(0.580 * 0.420 / 1000));
    EXPECT_NE(r.out.find("analytic power"), std::string::npos);
    EXPECT_NE(r.out.find("0.455    0.580    3.41"), std::string::npos) << r.out;
    // One worker, and seven, make the same replicates.
    const run_result one = run(s.dir, bin + "/kinroll-power power.cmd -n 60 --seeds 5 6 7 --jobs 1 --tsv one.tsv");
    const run_result seven = run(s.dir, bin + "/kinroll-power power.cmd -n 60 --seeds 5 6 7 --jobs 7 --tsv seven.tsv");
    ASSERT_EQ(one.status, 0);
    ASSERT_EQ(seven.status, 0);
    EXPECT_EQ(slurp(s.dir / "one.tsv"), slurp(s.dir / "seven.tsv"));
    const std::vector<std::string> all = split(slurp(s.dir / "all.tsv"), '\n'), first = split(slurp(s.dir / "one.tsv"), '\n');
    EXPECT_TRUE(std::equal(first.begin(), first.end(), all.begin()));   // the first 60 of 1000 the same
}

// The sex-limitation models over 1000 replicates of 7500 families, a third with an MZ pair:
// examples/sexlim's study (women A 0.5, C 0.2, E 0.3; men mean 0.3, A 0.3, C 0.3, E 0.4; rg 0.5),
// whose estimates' means must lie within 4 standard errors of the simulated values, and the power
// of the test of rg = 1 within 4 standard errors of its analytic power; and a study without sex
// in the model, on which the tests rg and sex reject at their level by the boundary mixture.
TEST(PowerStatistics, SexLimitationEstimatesFindTheTruthAndTheTestsTheirPower) {
    struct rate {
        const char* column;
        double expected;
    };
    struct sex_case {
        const char* model;
        std::vector<std::pair<const char*, double>> truth;   // column of the per-replicate table, value
        std::vector<rate> rates;
    };
    // The rg test's power: OpenMx's non-centrality of 1250 pairs of each same-sex group and 2500
    // opposite-sex pairs is 2.5 x 3.80828 = 9.5207 (test_power_models), so P(chi2(1, 9.5207) >
    // 3.8415) = Phi(sqrt(9.5207) - 1.95996) + Phi(-sqrt(9.5207) - 1.95996) = 0.870.
    const sex_case cases[] = {
        {"set va 0.5 0 0.2 0.3\nset males 0.3 0.3 0.3 0.4\nset rg 0.5\n",
         {{"bysex_Af", 0.5}, {"bysex_Cf", 0.2}, {"bysex_Ef", 0.3}, {"bysex_Am", 0.3}, {"bysex_Cm", 0.3}, {"bysex_Em", 0.4},
          {"bysex_rg", 0.5}, {"bysex_mean_f", 0}, {"bysex_mean_m", 0.3}},
         {{"rg_p_chisq1", 0.870}}},
        {"set va 0.5 0 0.2 0.3\n", {{"nosex_Af", 0.5}, {"nosex_Cf", 0.2}, {"nosex_Ef", 0.3}},
         {{"rg_p_mixture", 0.05}, {"sex_p_mixture", 0.05}}},
    };
    for (const sex_case& c : cases) {
        scratch s;
        spit(s.dir / "sexlim.cmd", std::string("set nfam 7500\nset nsibs 2\nset mzfam 2500\nset nqtl 10\n") + c.model +
                                       "simulate sexlim.ped\n");
        const run_result r = run(s.dir, bin + "/kinroll-power sexlim.cmd -n 1000 --seeds 5 6 7 --test rg sex --tsv all.tsv");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::map<std::string, std::string>> rows = tsv_rows(s.dir / "all.tsv");
        ASSERT_EQ(rows.size(), 1000u);
        for (const auto& [name, value] : c.truth) {
            double sum = 0, ss = 0;
            for (const auto& row : rows) sum += std::stod(row.at(name));
            const double mean = sum / 1000;
            for (const auto& row : rows) ss += (std::stod(row.at(name)) - mean) * (std::stod(row.at(name)) - mean);
            EXPECT_NEAR(mean, value, 4 * std::sqrt(ss / 999 / 1000)) << c.model << name;
        }
        for (const rate& x : c.rates) {
            int hits = 0;
            for (const auto& row : rows) hits += std::stod(row.at(x.column)) < 0.05;
            EXPECT_NEAR(hits / 1000.0, x.expected, 4 * std::sqrt(x.expected * (1 - x.expected) / 1000)) << c.model << x.column;
        }
        EXPECT_NE(r.out.find("  not converged      0               0               0               0\n"), std::string::npos) << r.out;
    }
}

TEST(PowerOptions, NfamKeepsTheMzFractionAndThePlotIsAPng) {
    scratch s;
    fs::copy_file(examples + "/power/power.cmd", s.dir / "power.cmd");
    const run_result r = run(s.dir, bin + "/kinroll-power power.cmd -n 20 --seeds 5 6 7 --nfam 100,250 --test C A D "
                                          "--plot curve.png --files --out f");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("nfam 100: 50 MZ and 50 DZ pairs a replicate; 20 replicates, 0 failed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("nfam 250: 125 MZ and 125 DZ pairs a replicate"), std::string::npos) << r.out;
    for (const char* t : {"  C     ACE to AE", "  A     ACE to CE", "  D     ADE to AE"}) EXPECT_NE(r.out.find(t), std::string::npos) << t;
    EXPECT_EQ(slurp(s.dir / "curve.png").substr(0, 8), std::string("\x89PNG\r\n\x1a\n"));
    // 250 families of 4 lines, 125 of them MZ.
    const std::vector<std::string> ped = split(slurp(s.dir / "f/nfam_250/r0020/power.ped"), '\n');
    EXPECT_EQ(ped.size(), 1000u);
    EXPECT_EQ(ped.back().substr(0, 6), "   250");
    const std::string twins = slurp(s.dir / "f/nfam_250/r0020/twins.tsv");
    size_t mz = 0;
    for (size_t at = twins.find("\tMZ\t"); at != std::string::npos; at = twins.find("\tMZ\t", at + 1)) ++mz;
    EXPECT_EQ(mz, 125u);
}

// What kinroll-power refuses: the exit status and the words of its message.
TEST(PowerRefusals, StudiesItCannotFitAndWrongUse) {
    struct refusal {
        const char* study;
        const char* options;
        int status;
        const char* says;
    };
    const refusal cases[] = {
        {"set nfam 100\nset mzfam 50\nset prevalence 0.2\nset high 1 1.5\nsimulate a.ped\n", "-n 3", 1,
         "selects its families through probands"},
        {"set nfam 100\nset mzfam 0\nsimulate a.ped\n", "-n 3", 1, "has no MZ pairs"},
        {"set nfam 100\nset mzfam 100\nsimulate a.ped\n", "-n 3", 1, "has no DZ pairs"},
        {"set nfam 100\nset nsibs 1\nset mzfam 0\nsimulate a.ped\n", "-n 3", 1, "has no twin pairs"},
        {"set nfam 100\n", "-n 3", 1, "simulates no families"},
        {"read families " KINROLL_EXAMPLES "/shapes/mz_twins.fam\nsimulate a.ped\n", "-n 3", 1,
         "simulates the family shapes of read families"},
        {"set seeds 1 2 3\nsimulate a.ped\n", "-n 3", 1, "study.cmd:1: the study sets its own seeds"},
        {"set nfam 100\nbogus line\nsimulate a.ped\n", "-n 3", 1, "replicate 1 failed: ERROR: problematic input at line"},
        {"set prevalence 0.2\nsimulate a.ped\n", "-n 3 --test rg", 1,
         "has a trait of classes, for which kinroll-power has no sex-limitation models"},
        {"set males 0.5 0.3 0.2 0.5\nsimulate a.ped\n", "-n 3 --test C", 1,
         "has sex in the model (set males, set rg or set rc), which the twin models of the tests C, A and D leave out"},
        {"set nfam 4\nset mzfam 2\nset rg 0.5\nsimulate a.ped\n", "-n 3", 1, "pairs in its first replicate, which the sex-limitation models need"},
        {"simulate a.ped\n", "-n 3 --test X", 2,
         "the tests are C (ACE to AE), A (ACE to CE), D (ADE to AE), rg (rg free to rg = 1) and sex (to no sex difference)"},
        {"simulate a.ped\n", "", 2, "-n N is needed"},
        {"simulate a.ped\n", "-n 3 --out d", 2, "--out goes with --files"},
        {"simulate a.ped\n", "-n 3 --files --out .", 1, ".: exists and holds no replicates of study.cmd; choose another --out"},
        {"simulate a.ped\n", "-n 3 --nfam 0", 2, "--nfam needs numbers of families"},
        {"simulate a.ped\n", "-n 3 --alpha 0.7", 2, "--alpha needs a level"},
        {"simulate a.ped\n", "-n 2000 --seeds 11 22 33", 2, "give at most 1619 replicates"},
        {"simulate a.ped\n", "-n 3 --seeds 1 2 30323", 2, "--seeds needs three seeds: A in 0..30268, B in 0..30306, C in 0..30322"},
        {"simulate a.ped\n", "-n 3 --seeds 0 0 0", 2, "--seeds: the seeds must not all be 0"},
    };
    for (const refusal& c : cases) {
        scratch s;
        spit(s.dir / "study.cmd", c.study);
        const run_result r = run(s.dir, bin + "/kinroll-power study.cmd --seeds 1 2 3 " + c.options);
        EXPECT_EQ(r.status, c.status) << c.study << c.options << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.study << c.options << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.options;
        if (c.status == 1 && std::string(c.says).find("probands") != std::string::npos) {
            EXPECT_NE(r.err.find("kinroll-power fits studies of unselected families with MZ pairs and pairs of full sibs"),
                      std::string::npos);
            EXPECT_NE(r.err.find("the sex-limitation models of a quantitative trait (tests rg, sex)"), std::string::npos);
        }
    }
    scratch s;
    const run_result v = run(s.dir, bin + "/kinroll-power --version");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out.rfind("kinroll-power (kinroll) ", 0), 0u);
    const run_result h = run(s.dir, bin + "/kinroll-power --help");
    EXPECT_EQ(h.status, 0);
    EXPECT_NE(h.out.find("Exit status: 0 every replicate succeeded"), std::string::npos);
}

}  // namespace
