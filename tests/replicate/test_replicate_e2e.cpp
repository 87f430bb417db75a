// End-to-end runs of kinroll-replicate: the replicates' seeds and files, parallel and serial runs,
// failures, reruns, refusals, and the Slurm job array script run by a stand-in for sbatch.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string replicate_bin = KINROLL_REPLICATE_BIN;
const std::string kinroll_bin = KINROLL_BIN;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::string f;
    std::istringstream in(text);
    while (std::getline(in, f, sep)) out.push_back(f);
    return out;
}

// The files a replicate's study made (name to bytes): its console logs and result left out,
// since they hold the date and the times.
std::map<std::string, std::string> study_files(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name == "kinroll.log" || name == "then.log" || name == ".replicate") continue;
        out[name] = slurp(e.path());
    }
    return out;
}

// The replicates' folders r0001 ... of a study folder, with their study files.
std::map<std::string, std::map<std::string, std::string>> all_files(const fs::path& dir) {
    std::map<std::string, std::map<std::string, std::string>> out;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        if (e.is_directory()) out[e.path().filename().string()] = study_files(e.path());
    return out;
}

// The run record's rows, fields split at tabs, the header left out.
std::vector<std::vector<std::string>> record_rows(const fs::path& dir) {
    std::vector<std::vector<std::string>> rows;
    const std::vector<std::string> lines = split(slurp(dir / "replicates.tsv"), '\n');
    EXPECT_FALSE(lines.empty());
    for (size_t i = 1; i < lines.size(); ++i) rows.push_back(split(lines[i] + "\t", '\t'));
    return rows;
}

// Replicate k's seeds computed by stepping each seed on its own cycle: the generator's rule
// (a x seed) mod m, 2^32 x (k - 1) times, which on a cycle of m - 1 seeds is that many mod m - 1.
std::vector<int64_t> stepped_seeds(const std::vector<int64_t>& master, uint64_t k) {
    const int64_t m[3] = {30269, 30307, 30323}, a[3] = {171, 172, 170};
    std::vector<int64_t> s = master;
    for (int c = 0; c < 3; ++c) {
        const uint64_t steps = ((uint64_t(1) << 32) * (k - 1)) % uint64_t(m[c] - 1);
        for (uint64_t i = 0; i < steps; ++i) s[size_t(c)] = a[c] * s[size_t(c)] % m[c];
    }
    return s;
}

const char* small_study =
    "# A small twin study\n"
    "set nfam 40\n"
    "set nsibs 2\n"
    "set mzfam 20\n"
    "set va 0.3 0.2 0.1 0.4\n"
    "simulate small.ped\n"
    "write loc small.in small.ped\n";

struct result {
    int status = -1;
    std::string out;
};

class Replicate : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kinroll-replicate-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        spit(dir / "small.cmd", small_study);
    }
    void TearDown() override {
        std::error_code ec;
        if (!HasFailure())
            fs::remove_all(dir, ec);
        else
            std::cerr << "files kept in " << dir << '\n';
    }

    // kinroll-replicate with the given arguments (shell words), in the test's folder.
    result replicate(const std::string& arguments) { return run("'" + replicate_bin + "' " + arguments); }

    result run(const std::string& command) {
        const std::string full = "cd '" + dir.string() + "' && ( " + command + " ) > .out 2>&1 < /dev/null";
        const int raw = std::system(full.c_str());
        result r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = slurp(dir / ".out");
        return r;
    }
};

TEST_F(Replicate, SeedsAreJumpsAndFilesDoNotDependOnJobs) {
    const result r = replicate("small.cmd -n 20 --seeds 1 2 3 --jobs 8 --out par");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("20 replicates: 20 succeeded, 0 failed"), std::string::npos) << r.out;

    const auto rows = record_rows(dir / "par");
    ASSERT_EQ(rows.size(), 20u);
    for (uint64_t k = 1; k <= 20; ++k) {
        const auto& row = rows[k - 1];
        SCOPED_TRACE("replicate " + std::to_string(k));
        char folder[8];
        std::snprintf(folder, sizeof folder, "r%04u", unsigned(k));
        EXPECT_EQ(row[0], std::to_string(k));
        EXPECT_EQ(row[1], folder);
        const std::vector<int64_t> want = stepped_seeds({1, 2, 3}, k);
        EXPECT_EQ(std::stoll(row[2]), want[0]);
        EXPECT_EQ(std::stoll(row[3]), want[1]);
        EXPECT_EQ(std::stoll(row[4]), want[2]);
        EXPECT_EQ(row[5], "0");
        EXPECT_EQ(row[7], "");
    }

    // Replicate 7's pedigree file is kinroll's own on its seeds before the study.
    const std::vector<int64_t> s7 = stepped_seeds({1, 2, 3}, 7);
    fs::create_directory(dir / "by_hand");
    spit(dir / "by_hand" / "in.cmd", "set seeds " + std::to_string(s7[0]) + " " + std::to_string(s7[1]) + " " +
                                         std::to_string(s7[2]) + "\n" + small_study);
    ASSERT_EQ(run("cd by_hand && '" + kinroll_bin + "' < in.cmd").status, 0);
    EXPECT_EQ(slurp(dir / "par/r0007/small.ped"), slurp(dir / "by_hand/small.ped"));

    // Every replicate draws its own families.
    const auto par = all_files(dir / "par");
    ASSERT_EQ(par.size(), 20u);
    std::set<std::string> peds;
    for (const auto& [folder, files] : par) {
        ASSERT_EQ(files.count("small.ped"), 1u) << folder;
        peds.insert(files.at("small.ped"));
    }
    EXPECT_EQ(peds.size(), 20u);

    // One at a time gives the same files, byte for byte.
    ASSERT_EQ(replicate("small.cmd -n 20 --seeds 1 2 3 --jobs 1 --out serial").status, 0);
    EXPECT_TRUE(all_files(dir / "serial") == par);
    EXPECT_EQ(slurp(dir / "serial/replicates.cmd"), small_study);
}

TEST_F(Replicate, RefusedSettingFailsEveryReplicate) {
    spit(dir / "bad.cmd", std::string(small_study) + "set nsibs 30\nsimulate more.ped\n");
    const result r = replicate("bad.cmd -n 4 --seeds 5 6 7 --out bad");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("4 replicates: 0 succeeded, 4 failed"), std::string::npos) << r.out;
    const std::string error = "ERROR: children per family must be 0 to 18 (17 with half-sibs).";
    for (const char* f : {"r0001", "r0002", "r0003", "r0004"})
        EXPECT_NE(r.out.find("failed: bad/" + std::string(f) + ": " + error), std::string::npos) << r.out;
    for (const auto& row : record_rows(dir / "bad")) {
        EXPECT_EQ(row[5], "0");   // kinroll itself ends with status 0
        EXPECT_EQ(row[7], error);
    }
    // A fatal failure (a pedigree file in a folder that is not there) names its first line.
    spit(dir / "fatal.cmd", "set nfam 5\nsimulate nowhere/x.ped\n");
    const result f = replicate("fatal.cmd -n 2 --seeds 5 6 7 --out fatal");
    EXPECT_EQ(f.status, 1) << f.out;
    EXPECT_NE(f.out.find("failed: fatal/r0002: kinroll exited with status "), std::string::npos) << f.out;
    EXPECT_NE(f.out.find(": open: No such file or directory"), std::string::npos) << f.out;

    // A failing --then fails the replicate with its status, the others unaffected.
    const result t = replicate("small.cmd -n 3 --seeds 5 6 7 --out then --then 'test \"$KINROLL_REPLICATE\" != 2 || { echo no good; exit 3; }'");
    EXPECT_EQ(t.status, 1) << t.out;
    EXPECT_NE(t.out.find("3 replicates: 2 succeeded, 1 failed"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("failed: then/r0002: --then exited with status 3: no good"), std::string::npos) << t.out;
    EXPECT_EQ(record_rows(dir / "then")[1][5], "3");
}

// A replicate that uses more draws than its stream of 2^32 would share its last draws with the next
// replicate's first: the study of 6500 families selected for two affected children (prevalence
// 0.01) draws 4,496,071,500 from the seeds 1 2 3 (the count of the issue that found the overlap)
// and fails. No smaller study shows it: the time goes into the draws themselves (12 s).
TEST_F(Replicate, UsingMoreThanItsStreamFails) {
    spit(dir / "over.cmd", "set prevalence 0.01\nset high 2\nsimulate over.ped 6500\n");
    const result r = replicate("over.cmd -n 1 --seeds 1 2 3 --out over");
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string error = "used 4496071500 draws, more than the 2^32 of its stream";
    EXPECT_NE(r.out.find("1 replicates: 0 succeeded, 1 failed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("failed: over/r0001: " + error), std::string::npos) << r.out;
    const auto rows = record_rows(dir / "over");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][7], error);
    EXPECT_NE(slurp(dir / "over/r0001/over.run").find("\ndraws_since_seeds 4496071500\n"), std::string::npos);
}

TEST_F(Replicate, RerunRedoesOnlyWhatIsMissing) {
    ASSERT_EQ(replicate("small.cmd -n 6 --seeds 11 12 13 --out reps --then 'kinroll-export small.in --twins twins.tsv'").status, 0);
    const auto first = all_files(dir / "reps");
    ASSERT_EQ(first.at("r0003").count("twins.tsv"), 1u);
    std::map<std::string, std::string> results;
    for (const auto& [folder, files] : first) results[folder] = slurp(dir / "reps" / folder / ".replicate");

    // Nothing to do: no replicate is run again (their results, with their times, stay).
    const std::string again = "small.cmd -n 6 --out reps --then 'kinroll-export small.in --twins twins.tsv'";
    result r = replicate(again);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("master seeds 11 12 13 (from the run record); 0 to run, 6 already done"), std::string::npos) << r.out;
    for (const auto& [folder, text] : results) EXPECT_EQ(slurp(dir / "reps" / folder / ".replicate"), text) << folder;

    // One file gone: that replicate alone is run again, and makes the same file.
    fs::remove(dir / "reps/r0004/twins.tsv");
    r = replicate(again);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("1 to run, 5 already done"), std::string::npos) << r.out;
    for (const auto& [folder, text] : results) {
        if (folder == "r0004") continue;
        EXPECT_EQ(slurp(dir / "reps" / folder / ".replicate"), text) << folder;
    }
    EXPECT_TRUE(all_files(dir / "reps") == first);

    // A failed replicate is run again; a larger N adds replicates and keeps the first ones.
    spit(dir / "reps/replicates.tsv", [&] {
        std::string t = slurp(dir / "reps/replicates.tsv");
        const size_t row2 = t.find("\n2\t");
        const size_t end = t.find('\n', row2 + 1);
        std::string row = t.substr(row2 + 1, end - row2 - 1);
        row.replace(row.rfind('\t'), std::string::npos, "\tERROR: made up");
        return t.substr(0, row2 + 1) + row + t.substr(end);
    }());
    r = replicate("small.cmd -n 8 --out reps --then 'kinroll-export small.in --twins twins.tsv'");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("3 to run, 5 already done"), std::string::npos) << r.out;
    EXPECT_EQ(record_rows(dir / "reps").size(), 8u);
    const auto more = all_files(dir / "reps");
    for (const auto& [folder, files] : first) EXPECT_TRUE(more.at(folder) == files) << folder;
}

TEST_F(Replicate, Refusals) {
    ASSERT_EQ(replicate("small.cmd -n 2 --seeds 1 2 3 --out reps").status, 0);
    spit(dir / "other.cmd", std::string(small_study) + "# changed\n");
    spit(dir / "seeds.cmd", std::string(small_study) + "set seeds 4 5 6\n");
    spit(dir / "seeds2.cmd", std::string("set nfam 10\nsettings \\\n  seeds 4 5 6\n") + small_study);
    fs::create_directory(dir / "full");
    spit(dir / "full/notes.txt", "mine\n");
    fs::create_directory(dir / "norecord");
    spit(dir / "norecord/replicates.cmd", small_study);
    struct refusal {
        std::string arguments, message;
        int status;
    } cases[] = {
        {"other.cmd -n 2 --out reps", "reps holds the replicates of another study", 1},
        {"small.cmd -n 2 --seeds 1 2 4 --out reps", "reps holds replicates of the master seeds 1 2 3, not 1 2 4", 1},
        {"seeds.cmd -n 2 --out s", "seeds.cmd:8: the study sets its own seeds", 1},
        {"seeds2.cmd -n 2 --out s", "seeds2.cmd:2: the study sets its own seeds", 1},
        {"small.cmd -n 2 --out full", "full: exists and holds no replicates of kinroll-replicate", 1},
        {"small.cmd -n 2 --out norecord", "norecord has no run record replicates.tsv; give the master seeds", 1},
        {"small.cmd -n 1620 --seeds 1 2 3 --out s", "give at most 1619 replicates of 2^32 draws each", 2},
        {"small.cmd -n 2 --seeds 0 2 3 --out s", "the master seeds 0 2 3 give at most 1 replicates", 2},
        {"small.cmd -n 2 --seeds 30269 1 1 --out s", "--seeds needs three seeds", 2},
        {"small.cmd -n 2 --seeds 0 0 0 --out s", "must not all be 0", 2},
        {"small.cmd --out s", "-n N is needed", 2},
        {"small.cmd -n 2 --dry-run", "--sbatch and --dry-run go with --slurm", 2},
    };
    for (const refusal& c : cases) {
        const result r = replicate(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.arguments << "\n" << r.out;
    }
    EXPECT_FALSE(fs::exists(dir / "s"));
    EXPECT_EQ(slurp(dir / "full/notes.txt"), "mine\n");
    EXPECT_EQ(record_rows(dir / "reps").size(), 2u);
}

// The job array script, run by a stand-in for sbatch that runs each task of the array in turn,
// into a folder whose name needs quoting, gives the files of the local run.
TEST_F(Replicate, SlurmScriptGivesTheLocalFiles) {
    fs::create_directory(dir / "bin");
    spit(dir / "bin/sbatch",
         "#!/bin/sh\n"
         "[ \"$1\" = --wait ] || exit 9\n"
         "array=$(sed -n 's/^#SBATCH --array=\\([0-9,-]*\\).*/\\1/p' \"$2\")\n"
         "st=0\n"
         "for part in $(echo \"$array\" | tr , ' '); do\n"
         "  i=${part%-*}\n"
         "  while [ \"$i\" -le \"${part#*-}\" ]; do SLURM_ARRAY_TASK_ID=$i sh \"$2\" || st=1; i=$((i + 1)); done\n"
         "done\n"
         "exit $st\n");
    fs::permissions(dir / "bin/sbatch", fs::perms::owner_all);
    const std::string then = "--then 'kinroll-export small.in --twins \"it'\\''s.tsv\"'";
    ASSERT_EQ(replicate("small.cmd -n 5 --seeds 9 8 7 --out local " + then).status, 0);

    const result dry = replicate("small.cmd -n 5 --seeds 9 8 7 --out \"it's here\" --jobs 2 --slurm --dry-run "
                                 "--sbatch '--time=5 --mem 100M' " + then);
    ASSERT_EQ(dry.status, 0) << dry.out;
    const std::string script = slurp(dir / "it's here/replicates.sbatch");
    EXPECT_NE(script.find("#SBATCH --array=1-5%2\n"), std::string::npos) << script;
    EXPECT_NE(script.find("#SBATCH --time=5\n#SBATCH --mem 100M\n"), std::string::npos) << script;
    EXPECT_FALSE(fs::exists(dir / "it's here/r0001"));

    const result r = run("PATH=\"$PWD/bin:$PATH\" '" + replicate_bin + "' small.cmd -n 5 --out \"it's here\" --slurm " + then);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("5 replicates: 5 succeeded, 0 failed; 5 run"), std::string::npos) << r.out;
    const auto local = all_files(dir / "local");
    ASSERT_EQ(local.at("r0005").count("it's.tsv"), 1u);
    EXPECT_TRUE(all_files(dir / "it's here") == local);

    // A rerun after losing one file submits that replicate alone.
    fs::remove(dir / "it's here/r0003/small.ped");
    ASSERT_EQ(run("PATH=\"$PWD/bin:$PATH\" '" + replicate_bin + "' small.cmd -n 5 --out \"it's here\" --slurm " + then).status, 0);
    EXPECT_NE(slurp(dir / "it's here/replicates.sbatch").find("#SBATCH --array=3\n"), std::string::npos);
    EXPECT_TRUE(all_files(dir / "it's here") == local);
}

}  // namespace
