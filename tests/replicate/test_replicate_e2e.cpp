// End-to-end runs of kinroll-replicate: the replicates' seeds and files, parallel and serial runs,
// failures, reruns, refusals, and the Slurm job array script run by a stand-in for sbatch.
#include <gtest/gtest.h>

#include "test_support.h"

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

using kr_test::slurp;
using kr_test::spit;
using kr_test::split;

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

    // A failing --then fails the replicate with its status and its first error line (of its error
    // stream, else of its output), the others unaffected.
    const result t = replicate("small.cmd -n 4 --seeds 5 6 7 --out then --then 'case $KINROLL_REPLICATE in "
                               "2) echo working; echo no good >&2; echo \"usage: x\" >&2; exit 3;; "
                               "3) echo; echo first; echo last; exit 4;; esac'");
    EXPECT_EQ(t.status, 1) << t.out;
    EXPECT_NE(t.out.find("4 replicates: 2 succeeded, 2 failed"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("failed: then/r0002: --then exited with status 3: no good\n"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("failed: then/r0003: --then exited with status 4: first\n"), std::string::npos) << t.out;
    EXPECT_EQ(record_rows(dir / "then")[1][5], "3");
    EXPECT_EQ(slurp(dir / "then/r0002/then.log"), "working\n");
    EXPECT_EQ(slurp(dir / "then/r0002/then.err"), "no good\nusage: x\n");
    EXPECT_FALSE(fs::exists(dir / "then/r0003/then.err"));   // nothing written to it
}

// A replicate that uses more draws than its stream of 2^32 would share its last draws with the next
// replicate's first: the study of 6500 families selected for two affected children (prevalence
// 0.01) draws 4,496,071,500 from the seeds 1 2 3 (the count of the issue that found the overlap)
// and fails. No smaller study shows it: the time goes into the draws themselves (12 s).
TEST_F(Replicate, UsingMoreThanItsStreamFails) {
#ifdef KINROLL_SANITIZED_BUILD
    GTEST_SKIP() << "4.5 x 10^9 draws take a minute under the sanitizers; the plain build runs this test";
#endif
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
    // Past 1024 characters kinroll cuts a line, so a " \" there continues nothing.
    spit(dir / "long.cmd", "set nfam 10\n# " + std::string(1030, 'x') + " \\\nset seeds 4 5 6\n" + small_study);
    spit(dir / "noend.cmd", std::string(small_study) + "simulate last.ped");
    fs::create_directory(dir / "folder.cmd");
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
        {"long.cmd -n 2 --out s", "long.cmd:3: the study sets its own seeds", 1},
        {"noend.cmd -n 2 --out s", "noend.cmd:8: the last line has no line end, so kinroll would never run it", 1},
        {"folder.cmd -n 2 --out s", "folder.cmd: a folder, not a study file", 2},
        {"/dev/null -n 2 --out s", "/dev/null: not a regular file", 2},
        {"gone.cmd -n 2 --out s", "gone.cmd: No such file or directory", 2},
        {"small.cmd -n 2 --out full", "full: exists and holds no replicates of kinroll-replicate", 1},
        {"small.cmd -n 2 --out norecord", "norecord has no run record replicates.tsv; give the master seeds", 1},
        {"small.cmd -n 1620 --seeds 1 2 3 --out s", "give at most 1619 replicates of 2^32 draws each", 2},
        {"small.cmd -n 2 --seeds 0 2 3 --out s", "the master seeds 0 2 3 give at most 1 replicates", 2},
        {"small.cmd -n 2 --seeds 30269 1 1 --out s", "--seeds needs three seeds", 2},
        {"small.cmd -n 2 --seeds 0 0 0 --out s", "must not all be 0", 2},
        {"small.cmd --out s", "-n N is needed", 2},
        {"small.cmd -n 2 --dry-run", "--sbatch, --per-task and --dry-run go with --slurm", 2},
        {"small.cmd -n 2 --per-task 3", "--sbatch, --per-task and --dry-run go with --slurm", 2},
        {"small.cmd -n 2 --slurm --dry-run --out 'back\\slash'", "holds a backslash", 2},
        {"small.cmd -n 2 --slurm --dry-run --out \"$(printf 'tab\\there')\"", "the folder's path holds a line end or another control character", 2},
        {"small.cmd -n 2 --slurm --dry-run --out s --sbatch \"$(printf -- '--x\\033')\"", "--sbatch holds a line end", 2},
    };
    for (const refusal& c : cases) {
        const result r = replicate(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.arguments << "\n" << r.out;
    }
    EXPECT_FALSE(fs::exists(dir / "s"));   // made for the lock and removed again
    EXPECT_FALSE(fs::exists(dir / "back\\slash"));
    EXPECT_EQ(slurp(dir / "full/notes.txt"), "mine\n");
    EXPECT_EQ(record_rows(dir / "reps").size(), 2u);
}

// Stand-ins for sbatch, squeue and scancel in bin/: sbatch runs every task of the array in turn
// (SLURM_SUBMIT_LATER=1: none, the job staying queued) and prints its job number; squeue lists the
// job while it is queued; scancel notes what it was asked to cancel.
void slurm_stand_ins(const fs::path& dir) {
    fs::create_directory(dir / "bin");
    const std::string queued = "'" + (dir / "queued").string() + "'";
    spit(dir / "bin/sbatch",
         "#!/bin/sh\n"
         "[ \"$1\" = --parsable ] || exit 9\n"
         "if [ -n \"$SLURM_SUBMIT_LATER\" ]; then touch " + queued + "; echo 4242; exit 0; fi\n"
         "array=$(sed -n 's/^#SBATCH --array=\\([0-9,-]*\\).*/\\1/p' \"$2\")\n"
         "for part in $(echo \"$array\" | tr , ' '); do\n"
         "  i=${part%-*}\n"
         "  while [ \"$i\" -le \"${part#*-}\" ]; do SLURM_ARRAY_TASK_ID=$i sh \"$2\"; i=$((i + 1)); done\n"
         "done\n"
         "echo 4241\n");
    spit(dir / "bin/squeue", "#!/bin/sh\n[ -f " + queued + " ] && echo PENDING\nexit 0\n");
    spit(dir / "bin/scancel", "#!/bin/sh\necho \"$@\" >> '" + (dir / "scancel.log").string() + "'\nrm -f " + queued + "\n");
    for (const char* p : {"bin/sbatch", "bin/squeue", "bin/scancel"}) fs::permissions(dir / p, fs::perms::owner_all);
}

// The job array script, run by the stand-in for sbatch, into a folder whose name needs quoting
// in the shell and in Slurm's output pattern, gives the files of the local run, a few replicates
// to a task.
TEST_F(Replicate, SlurmScriptGivesTheLocalFiles) {
    slurm_stand_ins(dir);
    const std::string then = "--then 'kinroll-export small.in --twins \"it'\\''s.tsv\"'";
    ASSERT_EQ(replicate("small.cmd -n 5 --seeds 9 8 7 --out local " + then).status, 0);

    const std::string out = "\"it's 50% here\"";
    const result dry = replicate("small.cmd -n 5 --seeds 9 8 7 --out " + out + " --jobs 2 --slurm --dry-run "
                                 "--per-task 2 --sbatch '--time=5 --mem 100M' " + then);
    ASSERT_EQ(dry.status, 0) << dry.out;
    const std::string script = slurp(dir / "it's 50% here/replicates.sbatch");
    for (const std::string& line : std::vector<std::string>{
             "# kinroll-replicate: the replicates 1-5 of 'small.cmd' as a Slurm job array,\n",
             "#SBATCH --array=1-3%2\n",
             "#SBATCH --output=\"" + fs::canonical(dir).string() + "/it's 50%% here/slurm-%A_%a.out\"\n",
             "#SBATCH --time=5\n#SBATCH --mem 100M\n",
             " --run-task \"$SLURM_ARRAY_TASK_ID\" 2 1-5 '" + fs::canonical(dir).string() + "/it'\\''s 50% here' --then ",
         })
        EXPECT_NE(script.find(line), std::string::npos) << line << "\nin\n" << script;
    EXPECT_FALSE(fs::exists(dir / "it's 50% here/r0001"));

    const std::string slurm = "PATH=\"$PWD/bin:$PATH\" '" + replicate_bin + "' small.cmd -n 5 --out " + out + " --slurm ";
    const result r = run(slurm + "--per-task 2 " + then);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("submitted Slurm job 4241\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("5 replicates: 5 succeeded, 0 failed; 5 run"), std::string::npos) << r.out;
    const auto local = all_files(dir / "local");
    ASSERT_EQ(local.at("r0005").count("it's.tsv"), 1u);
    EXPECT_TRUE(all_files(dir / "it's 50% here") == local);

    // A rerun after losing one file submits that replicate alone, one task by default.
    fs::remove(dir / "it's 50% here/r0003/small.ped");
    ASSERT_EQ(run(slurm + then).status, 0);
    const std::string rerun = slurp(dir / "it's 50% here/replicates.sbatch");
    EXPECT_NE(rerun.find("#SBATCH --array=1\n"), std::string::npos) << rerun;
    EXPECT_NE(rerun.find("\"$SLURM_ARRAY_TASK_ID\" 1 3 '"), std::string::npos) << rerun;
    EXPECT_TRUE(all_files(dir / "it's 50% here") == local);
}

// A study's name goes into the job script's comment: a line end there would make the rest of the
// name a command of every task. Such a name is refused before anything is written.
TEST_F(Replicate, SlurmRefusesALineEndInTheStudyName) {
    slurm_stand_ins(dir);
    const std::string name = "a\ntouch PWNED\n.cmd";
    spit(dir / name, small_study);
    const result r = run("PATH=\"$PWD/bin:$PATH\" '" + replicate_bin + "' \"$(printf 'a\\ntouch PWNED\\n.cmd')\" "
                         "-n 2 --seeds 1 2 3 --out reps --slurm");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("the study's name holds a line end or another control character"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "reps"));
    EXPECT_FALSE(fs::exists(dir / "reps/PWNED"));
}

// A stop signal while the job is queued cancels it with scancel, says so, and leaves its
// replicates not run in the record, for the next run to do.
TEST_F(Replicate, SlurmStopSignalCancelsTheJob) {
    slurm_stand_ins(dir);
    for (const char* sig : {"INT", "TERM"}) {
        SCOPED_TRACE(sig);
        std::error_code ec;
        fs::remove_all(dir / "reps", ec);
        fs::remove(dir / "scancel.log", ec);
        // Started as from a terminal's shell: a background job of sh would ignore SIGINT.
        const result r = run("PATH=\"$PWD/bin:$PATH\" SLURM_SUBMIT_LATER=1 env --default-signal=INT '" + replicate_bin +
                             "' small.cmd -n 3 --seeds 1 2 3 --out reps --slurm > log 2>&1 & pid=$!; "
                             "i=0; until grep -q 'submitted Slurm job' log || [ $i -gt 100 ]; do sleep 0.1; i=$((i+1)); done; "
                             "sleep 0.3; kill -" + std::string(sig) + " $pid; wait $pid; st=$?; cat log; exit $st");
        EXPECT_EQ(r.status, std::string(sig) == "INT" ? 130 : 143) << r.out;
        EXPECT_NE(r.out.find("kinroll-replicate: interrupted; cancelled the Slurm job 4242 (scancel 4242)\n"),
                  std::string::npos) << r.out;
        EXPECT_EQ(slurp(dir / "scancel.log"), "4242\n");
        for (const auto& row : record_rows(dir / "reps")) EXPECT_EQ(row[5], "-") << row[0];
    }
}

// One run at a time in a folder. The same study started twice: the second run is refused while
// the first works (it would redo the first one's replicates under it). And two different studies
// started at once into one new folder, four such pairs: one runs, the other is refused, and the
// folder holds the winner's study and files alone.
TEST_F(Replicate, OneStudyPerFolder) {
    const std::string twice = "'" + replicate_bin + "' small.cmd -n 3 --seeds 1 2 3 --out twice --then 'sleep 1'";
    const result r = run(twice + " > first.log 2>&1 & i=0; until [ -f twice/replicates.tsv ] || [ $i -gt 100 ]; do "
                         "sleep 0.05; i=$((i+1)); done; " + twice + "; st=$?; wait; cat first.log; exit $st");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("twice is in use by another run of kinroll-replicate (twice/replicates.lock is locked)"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 replicates: 3 succeeded, 0 failed; 3 run"), std::string::npos) << r.out;

    spit(dir / "other.cmd", std::string(small_study) + "set nfam 7\nsimulate other.ped\n");
    std::string both;
    for (int i = 0; i < 4; ++i)
        for (const char* study : {"small", "other"})
            both += "'" + replicate_bin + "' " + study + ".cmd -n 3 --seeds 1 2 3 --out race" + std::to_string(i) +
                    " --then 'sleep 0.2' > " + study + std::to_string(i) + ".log 2>&1; echo $? > " + study +
                    std::to_string(i) + ".status & ";
    ASSERT_EQ(run(both + "wait").status, 0);
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        SCOPED_TRACE("race" + n);
        const int small = std::stoi(slurp(dir / ("small" + n + ".status")));
        const int other = std::stoi(slurp(dir / ("other" + n + ".status")));
        ASSERT_EQ(small + other, 1) << slurp(dir / ("small" + n + ".log")) << slurp(dir / ("other" + n + ".log"));
        const std::string loser = slurp(dir / ((small == 1 ? "small" : "other") + n + ".log"));
        EXPECT_TRUE(loser.find("race" + n + " is in use by another run of kinroll-replicate") != std::string::npos ||
                    loser.find("race" + n + " holds the replicates of another study") != std::string::npos)
            << loser;
        const std::string winner = small == 0 ? small_study : slurp(dir / "other.cmd");
        EXPECT_EQ(slurp(dir / ("race" + n) / "replicates.cmd"), winner);
        EXPECT_EQ(fs::exists(dir / ("race" + n) / "r0003/other.ped"), other == 0);
        for (const auto& row : record_rows(dir / ("race" + n))) EXPECT_EQ(row[5], "0");
    }
}

// The run record that cannot be written (here a file-size limit, the process ignoring SIGXFSZ as a
// full disk would leave it) fails the study with the system's reason. The record grows as
// replicates end ("-" fields become a status and seconds), so a limit between its first size and
// its last is met part-way.
TEST_F(Replicate, RecordThatCannotBeWrittenFailsTheStudy) {
    spit(dir / "tiny.cmd", "set nfam 1\nsimulate tiny.ped\n");
    ASSERT_EQ(replicate("tiny.cmd -n 200 --seeds 1 2 3 --out free").status, 0);
    const uintmax_t full = fs::file_size(dir / "free/replicates.tsv");
    const std::string first = slurp(dir / "free/replicates.tsv");
    uintmax_t start = full;
    for (const auto& row : record_rows(dir / "free")) start -= row[5].size() + row[6].size() - 2;
    const uintmax_t blocks = (full - 1) / 512;   // the shell's limit counts blocks of 512 bytes
    ASSERT_GE(blocks * 512, start) << "no limit between " << start << " and " << full << " bytes";
    const result r = run("trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; '" + replicate_bin +
                         "' tiny.cmd -n 200 --seeds 1 2 3 --out limited");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("200 replicates: 200 succeeded, 0 failed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("limited/replicates.tsv: cannot be written (File too large)"), std::string::npos) << r.out;
    // Nothing is left half-written: the record is the last one that could be written whole.
    const std::string left = slurp(dir / "limited/replicates.tsv");
    EXPECT_LE(left.size(), blocks * 512);
    EXPECT_EQ(left.back(), '\n');
    for (const fs::directory_entry& e : fs::directory_iterator(dir / "limited"))
        EXPECT_EQ(e.path().filename().string().find(".XXX"), std::string::npos);
    (void)first;
}

}  // namespace
