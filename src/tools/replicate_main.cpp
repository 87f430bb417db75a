// kinroll-replicate: many replicates of one kinroll study, each with its own stream of draws, run
// on this machine's cores or as a Slurm job array, with a run record and reruns of what is missing.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/message_text.h"
#include "support/seeds.h"
#include "support/seed_jump.h"
#include "support/words.h"
#include "tools/replicate_process.h"
#include "tools/replicate_record.h"
#include "tools/replicate_run.h"
#include "tools/replicate_slurm.h"
#include "tools/standard_output.h"
#include "tools/tool_version.h"

namespace {

namespace fs = std::filesystem;
using namespace kr::replicate;

// Printed by usage() after each usage error. The same two lines stand in help_text, so a change to
// the options belongs in both.
constexpr const char* usage_text =
    "usage: kinroll-replicate STUDY -n N [--out DIR] [--seeds A B C] [--jobs J] [--then COMMAND]\n"
    "                         [--slurm [--sbatch \"OPTIONS\"] [--dry-run]]\n";

// @STREAMS@ and @SEED RANGES@ are filled in by main at --help. Each must stay in the text exactly
// once: the replacement handles one occurrence, and string::replace throws if find comes back with
// npos.
constexpr const char* help_text =
    "kinroll-replicate: run N replicates of one kinroll study, each with a stream of random draws\n"
    "of its own, on this machine's cores or as a Slurm job array.\n"
    "\n"
    "usage: kinroll-replicate STUDY -n N [--out DIR] [--seeds A B C] [--jobs J] [--then COMMAND]\n"
    "                         [--slurm [--sbatch \"OPTIONS\"] [--dry-run]]\n"
    "\n"
    "STUDY is a kinroll command file. Replicate k runs the kinroll beside this program in its own,\n"
    "new folder DIR/r0001, DIR/r0002, ..., on the line \"set seeds a b c\" followed by the study's\n"
    "lines, so relative file names in the study land in the replicate's folder; kinroll's console\n"
    "output goes to kinroll.log there (a fatal report to kinroll.err). The study reads as console\n"
    "input: an `include` works as at the console, its name taken from the replicate's folder (give\n"
    "an absolute name). A study that sets its own seeds is refused, since every replicate would\n"
    "then draw the same numbers.\n"
    "\n"
    "Replicate k's seeds are the generator's state 2^32 x (k - 1) draws after the master seeds, so\n"
    "every replicate has 2^32 draws of its own and the first N replicates are the same whatever N\n"
    "is. N is at most the number of such streams in the generator's period (@STREAMS@ when no seed is 0).\n"
    "\n"
    "A replicate may use at most 2^32 = 4294967296 draws, its simulate commands together; one that\n"
    "uses more fails with \"used N draws, more than the 2^32 of its stream\" (its last draws would be\n"
    "the next replicate's first). Every replicate runs with `set record on`, whose run records\n"
    "(PREFIX.run) count the draws. To estimate a study's, run it once with `set record on` and\n"
    "read draws_since_seeds in its last record: the draws grow with the families drawn\n"
    "(families_drawn), so a rare selection costs most. The default family of 2 children and 4\n"
    "markers takes about 81 draws; 6500 families with 2 affected children at prevalence 0.01 draw\n"
    "49 million families and 4.5 x 10^9 draws, more than a stream.\n"
    "\n"
    "  -n N           the number of replicates.\n"
    "  --out DIR      the study's folder (default: STUDY's name without its extension, and\n"
    "                 \"_replicates\"). It holds the run record replicates.tsv (replicate, folder,\n"
    "                 seed1, seed2, seed3, status, seconds, error; the error is empty for a\n"
    "                 replicate that succeeded), a copy of the study (replicates.cmd), and the\n"
    "                 replicates' folders.\n"
    "  --seeds A B C  the master seeds (@SEED RANGES@, not all 0);\n"
    "                 default: taken from the clock as kinroll does, and printed.\n"
    "  --jobs J       at most J replicates at once (default: the number of cores); with --slurm,\n"
    "                 the limit of the job array's tasks at once (default: none).\n"
    "  --then COMMAND run by /bin/sh in the replicate's folder after kinroll, for example an export\n"
    "                 and an analysis; its output goes to then.log. It finds kinroll's tools first\n"
    "                 on its PATH and the replicate in KINROLL_REPLICATE (its number),\n"
    "                 KINROLL_REPLICATE_FOLDER (r0001 ...) and KINROLL_REPLICATE_SEEDS (\"a b c\").\n"
    "  --slurm        write DIR/replicates.sbatch, a job array of one task a replicate, submit it\n"
    "                 with sbatch --wait from DIR, and report from the run record.\n"
    "  --sbatch \"OPTIONS\"  sbatch options, one #SBATCH line each (\"--time=10 --mem 1G\").\n"
    "  --dry-run      with --slurm: write the script and submit nothing.\n"
    "  --help, --version\n"
    "\n"
    "A replicate fails when kinroll exits with a status other than 0 or writes a console line that\n"
    "begins \"ERROR:\", or when the --then command fails; the others still run. Failures are listed\n"
    "at the end with the replicate's folder and its first error.\n"
    "\n"
    "Running again into an existing DIR redoes only the replicates that are missing or failed, or\n"
    "one of whose files is gone (a redone replicate starts from an empty folder); a larger N adds\n"
    "replicates. A DIR of another study (a different study file) or of other master seeds is\n"
    "refused.\n"
    "\n"
    "Exit status: 0 every replicate succeeded, 1 one or more failed or the run could not be made,\n"
    "2 a usage error, 3 this text or the version could not be written.\n";

// "A in 0..30268, B in 0..30306, C in 0..30322": each seed's range, from its modulus.
constexpr auto seed_ranges =
    kr::join(kr::message_text("A in 0.."), kr::decimal<kr::modulus1 - 1>(), kr::message_text(", B in 0.."),
             kr::decimal<kr::modulus2 - 1>(), kr::message_text(", C in 0.."), kr::decimal<kr::modulus3 - 1>());

// Returns the exit status of a usage error, so callers can report and leave in one statement.
int usage(const std::string& why) {
    std::cerr << "kinroll-replicate: " << why << '\n' << usage_text;
    return 2;
}

// For a well-formed command that cannot be carried out: status 1, and no usage text to bury the
// reason.
int refuse(const std::string& why) {
    std::cerr << "kinroll-replicate: " << why << '\n';
    return 1;
}

// v is written even when the answer is false, so callers must not use it then. The range test also
// turns down negative numbers where lo is 0 or more.
bool whole_number(const std::string& s, long long lo, long long hi, long long& v) {
    // 18 characters keep strtoll within long long, so an overflow needs no check of its own.
    if (s.empty() || s.size() > 18) return false;
    char* end = nullptr;
    v = std::strtoll(s.c_str(), &end, 10);
    // The whole text must have been consumed: "12x" stops at 'x' and is refused, as is a text with
    // no digits at all.
    return *end == '\0' && v >= lo && v <= hi;
}

std::string seeds_text(const kr::rand_state& s) {
    return std::to_string(s.seed1) + " " + std::to_string(s.seed2) + " " + std::to_string(s.seed3);
}

bool same_seeds(const kr::rand_state& a, const kr::rand_state& b) {
    return a.seed1 == b.seed1 && a.seed2 == b.seed2 && a.seed3 == b.seed3;
}

// The first line of the study that kinroll would take for `set seeds` (its own word splitting and
// matching, continuation lines joined); 0 when there is none.
int seeds_line(const std::string& study) {
    std::istringstream in(study);
    std::string physical, line;
    int number = 0, first = 0;
    while (std::getline(in, physical)) {
        ++number;
        // An empty buffer means that no continuation is pending, so a new command starts here.
        if (line.empty()) first = number;
        line += physical;
        const int e = kr::eow(line);
        // The backslash continues the line only when a blank stands before it; one attached to a
        // word, as in "name\", is part of that word.
        if (e > 1 && line[size_t(e) - 1] == '\\' && line[size_t(e) - 2] == ' ') {
            // Cuts the backslash and whatever follows it but keeps the blank, so "set \" and
            // "seeds 1 2 3" join as "set seeds 1 2 3" and not as "setseeds 1 2 3".
            line.resize(size_t(e) - 1);
            continue;
        }
        // Words beyond max_line are cut off before the splitting and cannot count as a match.
        if (line.size() > size_t(kr::max_line)) line.resize(size_t(kr::max_line));
        // One buffer serves all lines and calls, so this function must not run in two threads at
        // once. The count is set again before each split.
        static kr::command_words w;
        w.count = kr::max_words;
        kr::args(line, w.count, &w.w[0][0], kr::word_width, 1);
        // Just the first two words decide. "see" is compared instead of the full word so that
        // shortened forms of `seeds` are found too.
        if (kr::begins(w.word(1), "set") && kr::begins(w.word(2), "see")) return first;
        line.clear();
    }
    return 0;
}

// An unset PATH is treated as an empty one and finds nothing. Empty entries, which a shell reads
// as the current folder, are skipped.
bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty() && access((d + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// What the command line asked for, before any of it is checked against the study or the folder.
// Empty texts and zeros mean "not given".
struct options {
    std::string study, out, then, sbatch;
    long long n = 0;
    // Empty until the master seeds are known: from --seeds, else from the run record, else from
    // the clock. Everything after that choice in main relies on it being set.
    std::optional<kr::rand_state> seeds;
    unsigned jobs = 0;
    bool slurm = false, dry_run = false;
};

int run_one_main(int argc, char** argv) {
    // --run-one K DIR [--then COMMAND]: one replicate, for the local pool and the Slurm tasks.
    long long k = 0;
    // The argument count is tested first, as argv[2] and argv[3] are read next. The upper limit of
    // 2^30 covers the 10^9 that -n accepts and fits the 32-bit replicate number.
    if (argc < 4 || !whole_number(argv[2], 1, 1 << 30, k)) return usage("--run-one needs a replicate number and a folder");
    run_setup setup;
    // Made absolute so that the path keeps its meaning if the current folder changes later.
    setup.dir = fs::absolute(argv[3]).lexically_normal().string();
    setup.self = program_folder() + "/kinroll-replicate";
    for (int i = 4; i < argc; ++i) {
        // A --then at the very end has no value and so falls through to the unknown argument
        // message.
        if (std::string(argv[i]) == "--then" && i + 1 < argc)
            setup.then = argv[++i];
        else
            return usage(std::string("--run-one: unknown argument ") + argv[i]);
    }
    return run_one(setup, uint32_t(k));
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the option loop, which does not know --run-one and would refuse it.
    if (argc >= 2 && std::string(argv[1]) == "--run-one") return run_one_main(argc, argv);
    options o;
    bool n_given = false, jobs_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value and moves i past it; false, with v
        // unchanged, when there is none. The word may begin with '-', which --sbatch "--time=10"
        // depends on, but it also means that "--out --slurm" names a folder "--slurm".
        auto value = [&](std::string& v) {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        std::string v;
        // Acts as soon as it is met, so options after it are not looked at, while an error before
        // it is still reported.
        if (a == "--help" || a == "-h") {
            std::string help = help_text;
            // Seeds of 1 1 1 stand for the case "no seed is 0" that the help text describes. The 9
            // and the 13 below are the lengths of the placeholders and must change with them.
            help.replace(help.find("@STREAMS@"), 9, std::to_string(kr::stream_count({1, 1, 1})));
            help.replace(help.find("@SEED RANGES@"), 13, seed_ranges.c_str());
            return kr::write_standard_output(help, "kinroll-replicate") ? 0 : 3;
        }
        if (a == "--version") {
            return kr::write_standard_output(kr::version_line("kinroll-replicate"), "kinroll-replicate") ? 0 : 3;
        }
        if (a == "-n") {
            // The limit of 10^9 lets the later casts of o.n to uint32_t keep their value, and
            // leaves room for loops that count one past it.
            if (!value(v) || !whole_number(v, 1, 1000000000, o.n)) return usage("-n needs a number of replicates, 1 or more");
            n_given = true;
        } else if (a == "--out") {
            if (!value(o.out) || o.out.empty()) return usage("--out needs a folder");
        } else if (a == "--seeds") {
            // Each seed has its own range, from 0 to one less than the modulus of its generator
            // component, so the order of the three matters.
            long long s[3];
            for (int j = 0; j < 3; ++j)
                if (!value(v) || !whole_number(v, 0, kr::generator_components[j].m - 1, s[j]))
                    return usage(std::string("--seeds needs three seeds: ") + seed_ranges.c_str());
            o.seeds = kr::rand_state{int32_t(s[0]), int32_t(s[1]), int32_t(s[2])};
            // A single 0 is within range, so this has to be tested on the three together.
            if (kr::seeds_all_zero(*o.seeds)) return usage("--seeds: the seeds must not all be 0");
        } else if (a == "--jobs") {
            long long j;
            if (!value(v) || !whole_number(v, 1, 100000, j)) return usage("--jobs needs a number, 1 or more");
            o.jobs = unsigned(j);
            jobs_given = true;
        } else if (a == "--then") {
            // An empty command is refused because an empty o.then means further on that there is
            // none.
            if (!value(o.then) || o.then.empty()) return usage("--then needs a command");
        } else if (a == "--sbatch") {
            // An empty value is let through and counts as no options, so it does not demand
            // --slurm in the test after the loop.
            if (!value(o.sbatch)) return usage("--sbatch needs options");
        } else if (a == "--slurm") {
            o.slurm = true;
        } else if (a == "--dry-run") {
            o.dry_run = true;
        } else if (!a.empty() && a[0] == '-') {
            // A study file whose name begins with '-' has to be given with a path, as in ./-name.
            return usage("unknown option " + a);
        } else if (o.study.empty()) {
            o.study = a;
        } else {
            return usage("one study only: " + a);
        }
    }
    // These tests wait for the end of the loop so that the options may come in any order.
    if (o.study.empty()) return usage("no study given");
    if (!n_given) return usage("-n N is needed");
    if ((o.dry_run || !o.sbatch.empty()) && !o.slurm) return usage("--sbatch and --dry-run go with --slurm");

    // Read once: the seeds check, the comparison with an earlier copy and the new copy all work on
    // these same bytes.
    const std::optional<std::string> study = read_text(o.study);
    if (!study) return refuse(o.study + ": cannot be read");
    // Line numbers start at 1, so 0 can mean that the study sets no seeds.
    if (const int line = seeds_line(*study))
        return refuse(o.study + ":" + std::to_string(line) +
                      ": the study sets its own seeds, so every replicate would draw the same numbers; "
                      "remove the line (kinroll-replicate gives each replicate its seeds)");

    // The default lands in the current folder, not beside the study: "work/fam.cmd" gives
    // "fam_replicates".
    if (o.out.empty()) o.out = fs::path(o.study).stem().string() + "_replicates";
    run_setup setup;
    // lexically_normal keeps a final slash, so "out/" would leave one in the path; the loop after
    // it strips it but leaves the root folder "/" as it is.
    setup.dir = fs::absolute(o.out).lexically_normal().string();
    while (setup.dir.size() > 1 && setup.dir.back() == '/') setup.dir.pop_back();
    setup.self = program_folder() + "/kinroll-replicate";
    setup.then = o.then;
    // Checked before any folder is made, so a program set up without kinroll leaves nothing
    // behind.
    if (access((program_folder() + "/kinroll").c_str(), X_OK) != 0)
        return refuse("no kinroll beside this program (" + program_folder() + "/kinroll)");

    // An existing folder: the same study and master seeds, or nothing of kinroll-replicate yet.
    std::error_code ec;
    // Besides keeping the study, this copy marks the folder as one of kinroll-replicate: without
    // it, a folder that is not empty is refused below.
    const std::string copy = setup.dir + "/" + study_copy_name;
    std::vector<replicate_row> rows;
    // Settled here, while o.seeds still holds just what --seeds gave; later it is filled from
    // other sources.
    const char* seeds_from = o.seeds ? "given" : "from the clock";
    if (fs::exists(setup.dir, ec)) {
        if (!fs::is_directory(setup.dir, ec)) return refuse(o.out + ": exists and is not a folder");
        const std::optional<std::string> old = read_text(copy);
        if (old) {
            // Compared byte for byte, so even a changed blank or comment makes it another study.
            // Otherwise old results and new ones could come from different commands.
            if (*old != *study)
                return refuse(o.out + " holds the replicates of another study (" + o.out + "/" + study_copy_name +
                              " differs from " + o.study + "); choose another --out");
        } else if (!fs::is_empty(setup.dir, ec)) {
            // An empty folder passes, since there is nothing in it to mix with.
            return refuse(o.out + ": exists and holds no replicates of kinroll-replicate; choose another --out");
        }
        // An unusable record is reported through bad; a folder that yields no rows is handled by
        // the next test.
        std::string bad;
        rows = read_record(setup.dir, bad);
        if (!bad.empty()) return refuse(bad);
        // Without its record, the folder's replicates would be made again from other seeds.
        if (old && rows.empty() && !o.seeds)
            return refuse(o.out + " has no run record " + record_name + "; give the master seeds with --seeds");
        if (!rows.empty()) {
            // Replicate 1 starts 2^32 x 0 draws after the master seeds, so its seeds are the
            // master seeds themselves.
            const kr::rand_state master = rows[0].seeds;
            if (o.seeds && !same_seeds(*o.seeds, master))
                return refuse(o.out + " holds replicates of the master seeds " + seeds_text(master) + ", not " +
                              seeds_text(*o.seeds) + "; choose another --out");
            // Folder name and seeds of each row are worked out again from the master, so an
            // altered row stops the run before its replicate is mixed with the others.
            for (const replicate_row& r : rows)
                if (r.folder != folder_name(r.k) || !same_seeds(r.seeds, kr::replicate_seeds(master, r.k)))
                    return refuse(o.out + "/" + record_name + ": replicate " + std::to_string(r.k) +
                                  " does not follow from the master seeds " + seeds_text(master));
            // From here on the recorded seeds count, so new replicates continue the same series
            // even when --seeds was left out.
            o.seeds = master;
            seeds_from = "from the run record";
        }
    }
    if (!o.seeds) {
        o.seeds = kr::seeds_from_clock(int32_t(std::time(nullptr)));
        if (kr::seeds_all_zero(*o.seeds)) return refuse("the clock gave seeds that are all 0; give --seeds");
    }
    // The number of streams depends on the seeds, so the limit on -n can be tested no earlier than
    // here.
    const uint64_t streams = kr::stream_count(*o.seeds);
    if (uint64_t(o.n) > streams)
        return usage("-n " + std::to_string(o.n) + ": the master seeds " + seeds_text(*o.seeds) + " give at most " +
                     std::to_string(streams) + " replicates of 2^32 draws each");

    // A failure is not examined here; it shows at the next step, when the copy cannot be opened.
    fs::create_directories(setup.dir, ec);
    // An existing copy was found equal to the study above and is left alone. A new one is written
    // under another name and renamed when complete, so a write that breaks off cannot leave a
    // partial copy that a later run would take for another study.
    if (!read_text(copy)) {
        const std::string tmp = copy + ".tmp";
        FILE* f = std::fopen(tmp.c_str(), "wb");
        const bool ok = f && std::fwrite(study->data(), 1, study->size(), f) == study->size();
        // The order counts: fclose must not get a null pointer, it can report a write error that
        // fwrite did not see, and the rename has to wait until both went well.
        if (!f || std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), copy.c_str()) != 0)
            return refuse(copy + ": cannot be written");
    }
    // Continues after the recorded rows: 5 rows and -n 8 add 6, 7 and 8. This relies on replicate
    // k standing at rows[k - 1]. With an -n below the recorded number nothing is added and the
    // surplus rows stay in the record.
    for (uint32_t k = uint32_t(rows.size()) + 1; k <= uint32_t(o.n); ++k)
        rows.push_back(replicate_row{k, folder_name(k), kr::replicate_seeds(*o.seeds, k), -1, 0, ""});
    std::vector<uint32_t> todo;
    for (uint32_t k = 1; k <= uint32_t(o.n); ++k)
        if (!still_done(setup.dir, rows[k - 1])) todo.push_back(k);
    // Written before anything runs, so that a run broken off leaves its master seeds behind,
    // without which a rerun would need --seeds.
    if (!write_record(setup.dir, rows)) return refuse(setup.dir + "/" + record_name + ": cannot be written");

    std::cout << "kinroll-replicate: " << o.n << " replicates of " << o.study << " in " << o.out << ", master seeds "
              << seeds_text(*o.seeds) << " (" << seeds_from << "); " << todo.size() << " to run";
    // With 10 replicates asked for and 3 to run, this says that 7 are done.
    if (todo.size() < size_t(o.n)) std::cout << ", " << (size_t(o.n) - todo.size()) << " already done";
    std::cout << std::endl;

    // A steady clock, so that setting the system time during a long run does not distort the
    // seconds reported.
    const auto t0 = std::chrono::steady_clock::now();
    if (o.slurm) {
        // "--time=10 --mem 1G" becomes the two entries "--time=10" and "--mem 1G". The splitting
        // knows no quotes, but a quoted value with a blank is put together again, as its second
        // word does not begin with '-'.
        std::vector<std::string> sbatch_options;
        std::istringstream words(o.sbatch);
        // An option's value given as a word of its own stays on the option's line.
        for (std::string w; words >> w;) {
            if (w[0] != '-' && !sbatch_options.empty())
                sbatch_options.back() += " " + w;
            else
                sbatch_options.push_back(w);
        }
        const std::string script_path = setup.dir + "/" + sbatch_name;
        const std::string script =
            sbatch_script(setup, fs::path(o.study).filename().string(), todo, jobs_given ? o.jobs : 0, sbatch_options);
        FILE* f = std::fopen(script_path.c_str(), "wb");
        const bool ok = f && std::fwrite(script.data(), 1, script.size(), f) == script.size();
        if (!f || std::fclose(f) != 0 || !ok) return refuse(script_path + ": cannot be written");
        // By now the folder, the study's copy, the record and the script exist, so a later run
        // without --dry-run goes on from them.
        if (o.dry_run) {
            std::cout << "wrote " << o.out << "/" << sbatch_name << " (not submitted)" << std::endl;
            return 0;
        }
        // With nothing to run, sbatch is not needed and the summary below reports the recorded
        // results.
        if (!todo.empty()) {
            // Tested before the old results are dropped, so a machine without sbatch leaves the
            // folder's results as they were.
            if (!on_path("sbatch")) return refuse("sbatch is not on the PATH (--dry-run writes the script alone)");
            // Has to come before the submission: the wait counts each result it finds, and one
            // left by an earlier failed run would pass for the new one.
            for (const uint32_t k : todo) forget_result(setup, rows[k - 1]);
            const int status = submit_and_wait(setup, todo, rows);
            for (const uint32_t k : todo)
                rows[k - 1] = take_result(setup, rows[k - 1], status,
                                          "no result from its Slurm task (sbatch --wait exited with status " +
                                              std::to_string(status) + ")");
            write_record(setup.dir, rows);
            // The tasks' own output files, when empty, say nothing.
            for (const fs::directory_entry& e : fs::directory_iterator(setup.dir, ec)) {
                // rfind with position 0 tests whether the name begins with "slurm-", the start of
                // the names that sbatch_output_pattern asks for. Files with something in them are
                // kept for reading.
                const std::string name = e.path().filename().string();
                if (name.rfind("slurm-", 0) == 0 && e.is_regular_file(ec) && e.file_size(ec) == 0) fs::remove(e.path(), ec);
            }
        }
    } else {
        // sysconf gives -1 when it cannot tell the number of cores; the run then goes one
        // replicate at a time.
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        run_local(setup, todo, o.jobs > 0 ? o.jobs : unsigned(cores > 0 ? cores : 1), rows);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    size_t ok = 0;
    // Points into rows, so rows must not grow or be reassigned from here to the end.
    std::vector<const replicate_row*> failed;
    // Counts the first o.n rows alone: failures among surplus rows from an earlier, larger run do
    // not affect this run's exit status. Replicates done before are counted along with the new
    // ones.
    for (uint32_t k = 1; k <= uint32_t(o.n); ++k) {
        if (rows[k - 1].succeeded())
            ++ok;
        else
            failed.push_back(&rows[k - 1]);
    }
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.1f", wall);
    std::cout << o.n << " replicates: " << ok << " succeeded, " << failed.size() << " failed; " << todo.size()
              << " run in " << secs << " s" << (o.slurm ? " on Slurm" : "") << "; record " << o.out << "/" << record_name
              << std::endl;
    // A row that did not succeed and has no error text is reported as not run.
    for (const replicate_row* r : failed)
        std::cout << "failed: " << o.out << "/" << r->folder << ": " << (r->error.empty() ? "not run" : r->error) << '\n';
    // One failed replicate is enough for status 1, so a calling script can tell that a rerun is
    // due.
    return failed.empty() ? 0 : 1;
}
