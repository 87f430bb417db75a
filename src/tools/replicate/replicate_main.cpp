// kinroll-replicate: many replicates of one kinroll study, each with its own stream of draws, run
// on this machine's cores or as a Slurm job array, with a run record and reruns of what is missing.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "text/command_lines.h"
#include "numeric/seeds.h"
#include "numeric/seed_jump.h"
#include "text/number_words.h"
#include "text/words.h"
#include "tools/reader/standard_output.h"
#include "tools/reader/tool_version.h"
#include "tools/replicate/replicate_options.h"
#include "tools/replicate/replicate_process.h"
#include "tools/replicate/replicate_record.h"
#include "tools/replicate/replicate_run.h"
#include "tools/replicate/replicate_slurm.h"

namespace {

namespace fs = std::filesystem;
using kr::whole_number;
using namespace kr::replicate;

// Runs a study N times, each time in a folder and with seeds of its own, and keeps a table of
// results from which a later run can go on. Two inner modes, --run-one and --run-task, run single
// replicates or a task's share of them; other command lines go through the option parser to
// run_study. That function checks the study, locks the folder, compares it with its record, lists
// what is still to do, hands the list to the local pool or to Slurm, and reports from the same
// rows. The lock must come before the record is read, and it lasts until run_study returns.
constexpr const char* usage_text =
    "usage: kinroll-replicate STUDY -n N [--out DIR] [--seeds A B C] [--jobs J] [--then COMMAND]\n"
    "                         [--slurm [--per-task K] [--sbatch \"OPTIONS\"] [--dry-run]]\n";

// The marks @STREAMS@ and @SEED RANGES@ are filled in by main when the help is shown. Both must
// stay in the text: a search that finds nothing gives npos, and replacing at that place throws.
constexpr const char* help_text =
    "kinroll-replicate: run N replicates of one kinroll study, each with a stream of random draws\n"
    "of its own, on this machine's cores or as a Slurm job array.\n"
    "\n"
    "usage: kinroll-replicate STUDY -n N [--out DIR] [--seeds A B C] [--jobs J] [--then COMMAND]\n"
    "                         [--slurm [--per-task K] [--sbatch \"OPTIONS\"] [--dry-run]]\n"
    "\n"
    "STUDY is a kinroll command file. Replicate k runs the kinroll beside this program in its own,\n"
    "new folder DIR/r0001, DIR/r0002, ..., on the line \"set seeds a b c\" followed by the study's\n"
    "lines, so relative file names in the study land in the replicate's folder; kinroll's console\n"
    "output goes to kinroll.log there (a fatal report to kinroll.err). The study reads as console\n"
    "input: an `include` works as at the console, its name taken from the replicate's folder (give\n"
    "an absolute name). STUDY is read as kinroll reads it (lines of 1024 characters, a line ending\n"
    "in a blank and a backslash continued): a study that sets its own seeds is refused, since every\n"
    "replicate would then draw the same numbers, and so is one whose last line has no line end\n"
    "(kinroll would never run that line). STUDY must be a regular file.\n"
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
    "                 replicates' folders. One run at a time works in DIR: it is locked\n"
    "                 (DIR/replicates.lock) for the whole run, and a second run into it is refused.\n"
    "  --seeds A B C  the master seeds (@SEED RANGES@, not all 0);\n"
    "                 default: taken from the clock as kinroll does, and printed.\n"
    "  --jobs J       at most J replicates at once (default: the number of cores); with --slurm,\n"
    "                 the limit of the job array's tasks at once (default: none).\n"
    "  --then COMMAND run by /bin/sh in the replicate's folder after kinroll, for example an export\n"
    "                 and an analysis; its output goes to then.log, its error stream to then.err\n"
    "                 (kept when not empty). It finds kinroll's tools first on its PATH and the\n"
    "                 replicate in KINROLL_REPLICATE (its number),\n"
    "                 KINROLL_REPLICATE_FOLDER (r0001 ...) and KINROLL_REPLICATE_SEEDS (\"a b c\").\n"
    "  --slurm        write DIR/replicates.sbatch, a job array of K replicates a task, submit it\n"
    "                 with sbatch from DIR, wait for the replicates' results, and report from the\n"
    "                 run record. A stop signal (Ctrl-C) cancels the job with scancel.\n"
    "  --per-task K   with --slurm: K replicates one after another in each task (default: enough\n"
    "                 for about 4 tasks per core of this machine, or 4 per task that --jobs lets\n"
    "                 run at once, and at most 1000 tasks). Slurm starts an array's tasks in\n"
    "                 waves some seconds apart: short replicates gain from fewer, longer tasks.\n"
    "  --sbatch \"OPTIONS\"  sbatch options, one #SBATCH line each (\"--time=10 --mem 1G\").\n"
    "  --dry-run      with --slurm: write the script and submit nothing.\n"
    "  --help, --version\n"
    "\n"
    "A replicate fails when kinroll exits with a status other than 0 or writes a console line that\n"
    "begins \"ERROR:\", or when the --then command fails; the others still run. Failures are listed\n"
    "at the end with the replicate's folder and its first error (of a --then command: the first\n"
    "line of its error stream, else of its output).\n"
    "\n"
    "Running again into an existing DIR redoes only the replicates that are missing or failed, or\n"
    "one of whose files is gone (a redone replicate starts from an empty folder); a larger N adds\n"
    "replicates. A DIR of another study (a different study file) or of other master seeds is\n"
    "refused.\n"
    "\n"
    "Exit status: 0 every replicate succeeded, 1 one or more failed or the run (or its record) could\n"
    "not be made, 2 a usage error, 3 this text or the version could not be written, 128 + the signal\n"
    "when a stop signal ended a --slurm run.\n";

int usage(const std::string& why) {
    std::cerr << "kinroll-replicate: " << why << '\n' << usage_text;
    return 2;
}

// For a command line that was understood but cannot be carried out: status 1 and no usage text,
// where usage gives 2.
int refuse(const std::string& why) {
    std::cerr << "kinroll-replicate: " << why << '\n';
    return 1;
}

std::string seeds_text(const kr::rand_state& s) {
    return std::to_string(s.seed1) + " " + std::to_string(s.seed2) + " " + std::to_string(s.seed3);
}

bool same_seeds(const kr::rand_state& a, const kr::rand_state& b) {
    return a.seed1 == b.seed1 && a.seed2 == b.seed2 && a.seed3 == b.seed3;
}

// The first physical line of the study's first command that kinroll would take for `set seeds`,
// its lines read as kinroll reads them (1024 characters, continuation lines joined); 0 when none.
int seeds_line(const std::string& study) {
    // The buffers below are static, which keeps them off the stack but means that two threads must
    // not be in here together.
    kr::text_lines lines{study};
    static char line[kr::max_line];
    static kr::command_words w;
    int32_t count = 0;
    for (;;) {
        const int first = count + 1;
        if (!kr::read_command_line({kr::read_text_line, &lines}, line, count)) return 0;
        // Blanked for every command, so that a short one cannot be judged by words left over from
        // the one before.
        std::memset(w.w, ' ', sizeof w.w);
        w.count = kr::max_words;
        kr::args(std::string_view(line, kr::max_line), w.count, &w.w[0][0], kr::word_width, 1);
        // Compared with the beginnings and not the full words, so that a shortened `set see 1 2 3`
        // is caught as well as `set seeds 1 2 3`.
        if (kr::begins(w.word(1), "set") && kr::begins(w.word(2), "see")) return first;
    }
}

// The study's text, from a regular file that can be read; nothing, with the reason, otherwise.
std::optional<std::string> read_study(const std::string& path, std::string& why) {
    // O_NONBLOCK matters for a named pipe: a plain open for reading would wait until some writer
    // came, while this one returns at once and lets the file type be checked.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        // The reason is read before close, which may set errno itself.
        why = std::strerror(errno);
        if (fd >= 0) close(fd);
        return std::nullopt;
    }
    // The descriptor served only to learn the kind of file; the text is read by name below.
    close(fd);
    if (!S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? "a folder, not a study file" : "not a regular file";
        return std::nullopt;
    }
    std::optional<std::string> text = read_text(path);
    if (!text) why = "cannot be read";
    return text;
}

// A control character (a line end, a tab, ...) in a text that goes into the job script.
bool has_control(const std::string& s) {
    // Where char is signed, the bytes of a non-ASCII name are negative and would pass for control
    // characters: 0xC3 is -61, below 0x20. The cast makes it 195, so such names are accepted.
    return std::any_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7f; });
}

// The study's folder, locked for this run from its making to the end of the program. A folder
// this run made and left with nothing but the lock in it is removed again.
struct folder_lock {
    std::string dir;
    // -1 while no lock file is open, and then the destructor does nothing. The lock belongs to
    // this open file and ends when it is closed.
    int fd = -1;
    // True when the folder did not exist at the start of lock_folder; a folder that was already
    // there is not removed, even if it is empty but for the lock.
    bool made = false;
    ~folder_lock() {
        if (fd < 0) return;
        if (made) {
            std::error_code ec;
            bool only_lock = true;
            for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
                if (e.path().filename() != lock_name) only_lock = false;
            // A folder that cannot be listed gives a loop without entries and leaves only_lock
            // true, so ec has to be clear as well before anything is deleted.
            if (only_lock && !ec) {
                unlink((dir + "/" + lock_name).c_str());
                // rmdir refuses a folder that is not empty, so a file that appeared after the
                // listing keeps the folder in place.
                rmdir(dir.c_str());
            }
        }
        // Closing gives up the lock, so it comes after the removal.
        close(fd);
    }
};

// Makes and locks the folder; an empty text, or why it cannot be had.
std::string lock_folder(folder_lock& lock, const std::string& dir, const std::string& shown) {
    std::error_code ec;
    lock.dir = dir;
    lock.made = !fs::exists(dir, ec);
    // create_directories also returns false, without an error, when the folder has come into being
    // since the test above. Only a false with ec set is a failure.
    if (lock.made && !fs::create_directories(dir, ec) && ec) return shown + ": cannot be made (" + ec.message() + ")";
    if (!fs::is_directory(dir, ec)) return shown + ": exists and is not a folder";
    const std::string path = dir + "/" + lock_name;
    // A run that gives up removes the folder it made, lock file and all: a lock taken on a file
    // removed meanwhile is taken again on the folder's own.
    for (int attempt = 0;; ++attempt) {
        // Opened anew on each attempt, since the path may name another file by then. O_CLOEXEC
        // keeps the descriptor out of the programs this one starts, which could otherwise hold the
        // lock after this run has ended.
        lock.fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock.fd < 0) return shown + "/" + lock_name + ": cannot be opened (" + std::strerror(errno) + ")";
        // LOCK_NB makes a taken lock an immediate EWOULDBLOCK instead of a wait for the other run
        // to finish.
        if (flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                return shown + " is in use by another run of kinroll-replicate (" + shown + "/" + lock_name +
                       " is locked); wait for it to end, or choose another --out";
            return shown + "/" + lock_name + ": cannot be locked (" + std::strerror(errno) + ")";
        }
        struct stat held, named;
        // The open file must be the one the path names now. If another run unlinked it between the
        // open and the flock here, stat fails or finds a different inode, and a lock on the
        // nameless file would keep nobody out.
        if (fstat(lock.fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev)
            return "";
        close(lock.fd);
        // Reset because of the returns below: the destructor would otherwise close the same number
        // a second time.
        lock.fd = -1;
        // attempt starts at 0, so the eleventh lost file ends the tries.
        if (attempt == 10) return shown + "/" + lock_name + ": removed again and again while it was locked";
        // The other run may have removed the folder along with its lock file, and the next open
        // needs it back.
        if (!fs::exists(dir, ec) && !fs::create_directories(dir, ec) && ec)
            return shown + ": cannot be made (" + ec.message() + ")";
    }
}

// An unset PATH counts as an empty one. Empty entries, which a shell takes for the current folder,
// are passed over.
bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty() && access((d + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// --run-one K DIR [--then COMMAND]: one replicate, for the local pool; --run-task T K RANGES DIR
// [--then COMMAND]: the T-th K of the replicates RANGES ("1-300", "3,7,12-20"), for a Slurm task.
int run_one_main(int argc, char** argv) {
    const bool task = std::string(argv[1]) == "--run-task";
    // The words are --run-one K DIR, with the folder at argv[3], or --run-task T K RANGES DIR,
    // with the folder at argv[5]. The tests of argc against this index come first in their
    // conditions, so that no missing word is read.
    const int at = task ? 5 : 3;   // the folder's argument
    // k is the replicate with --run-one but the task's number with --run-task, where per is the
    // number of replicates a task.
    int64_t k = 0, per = 1;
    std::vector<uint32_t> share;
    if (task) {
        const std::vector<uint32_t> all = argc > 4 ? parse_ranges(argv[4]) : std::vector<uint32_t>();
        if (argc <= at || !whole_number(argv[2], 1, 1 << 30, k) || !whole_number(argv[3], 1, 1 << 30, per) || all.empty())
            return usage("--run-task needs a task number, replicates a task, the replicates and a folder");
        // With the ranges 3,7,12-20 and 4 a task there are 11 replicates: task 1 has 3, 7, 12 and
        // 13, task 3 has the last three, 18 to 20, and task 4 gets an empty share, which is
        // refused.
        share = task_share(all, uint32_t(per), uint32_t(k));
        if (share.empty()) return usage("--run-task: task " + std::to_string(k) + " has no replicates");
    } else {
        if (argc <= at || !whole_number(argv[2], 1, 1 << 30, k)) return usage("--run-one needs a replicate number and a folder");
        share = {uint32_t(k)};
    }
    run_setup setup;
    // Made absolute here, while the current folder is still the one the argument was meant for.
    setup.dir = fs::absolute(argv[at]).lexically_normal().string();
    setup.self = program_folder() + "/kinroll-replicate";
    for (int i = at + 1; i < argc; ++i) {
        // A --then without a command after it fails this test and is reported as an unknown
        // argument.
        if (std::string(argv[i]) == "--then" && i + 1 < argc)
            setup.then = argv[++i];
        else
            return usage(std::string(argv[1]) + ": unknown argument " + argv[i]);
    }
    return run_task(setup, share);
}

// The study's replicates as `o` asks, after its checks; the exit status.
int run_study(kr::replicate_options& o) {
    std::string why;
    const std::optional<std::string> study = read_study(o.study, why);
    if (!study) return usage(o.study + ": " + why);
    if (!study->empty() && study->back() != '\n')
        return refuse(o.study + ":" + std::to_string(std::count(study->begin(), study->end(), '\n') + 1) +
                      ": the last line has no line end, so kinroll would never run it; end the line");
    if (const int line = seeds_line(*study))
        return refuse(o.study + ":" + std::to_string(line) +
                      ": the study sets its own seeds, so every replicate would draw the same numbers; "
                      "remove the line (kinroll-replicate gives each replicate its seeds)");

    // Only the file's name counts, so data/fam.cmd gives fam_replicates in the current folder and
    // not in data. From here on o.out is the name shown in messages, and setup.dir, its absolute
    // form, is the one worked with.
    if (o.out.empty()) o.out = fs::path(o.study).stem().string() + "_replicates";
    run_setup setup;
    // Normalizing keeps a final slash, which the loop below takes off; its size test spares the
    // root folder, whose whole name is that slash.
    setup.dir = fs::absolute(o.out).lexically_normal().string();
    while (setup.dir.size() > 1 && setup.dir.back() == '/') setup.dir.pop_back();
    setup.self = program_folder() + "/kinroll-replicate";
    setup.then = o.then;
    // Tested before the folder is made, as are the texts for the job script below, so that these
    // refusals leave nothing behind on disk.
    if (access((program_folder() + "/kinroll").c_str(), X_OK) != 0)
        return refuse("no kinroll beside this program (" + program_folder() + "/kinroll)");

    // What goes into the job script is quoted there; what quoting cannot carry is refused.
    std::vector<std::string> sbatch_options;
    if (o.slurm) {
        struct named {
            const char* what;
            const std::string& text;
        } const names[] = {{"the study's name", o.study}, {"the folder's path", setup.dir},
                           {"this program's path", setup.self}, {"--sbatch", o.sbatch}};
        for (const named& n : names)
            if (has_control(n.text))
                return usage(std::string(n.what) + " holds a line end or another control character, which a job script "
                             "cannot carry; rename it");
        if (setup.dir.find('\\') != std::string::npos)
            return usage("the folder's path " + setup.dir + " holds a backslash, which would turn off the patterns of "
                         "Slurm's output names; choose another --out");
        std::istringstream words(o.sbatch);
        // An option's value given as a word of its own stays on the option's line.
        for (std::string w; words >> w;) {
            // For "--time=10 --mem 1G" the words --time=10 and --mem start entries of their own,
            // and 1G, having no dash, joins the last one as "--mem 1G". A first word without a
            // dash has nothing to join and becomes an entry itself.
            if (w[0] != '-' && !sbatch_options.empty())
                sbatch_options.back() += " " + w;
            else
                sbatch_options.push_back(w);
        }
    }

    // The folder is this run's alone from here to the end; an existing one holds the same study
    // and master seeds, or nothing of kinroll-replicate yet.
    folder_lock lock;
    // The lock object lives until this function returns, so each return below releases the folder,
    // and removes it if this run made it and put nothing else in it.
    if (const std::string bad = lock_folder(lock, setup.dir, o.out); !bad.empty()) return refuse(bad);
    std::error_code ec;
    const std::string copy = setup.dir + "/" + study_copy_name;
    std::vector<replicate_row> rows;
    const char* seeds_from = o.seeds ? "given" : "from the clock";
    {
        // The copy of the study marks a folder as this program's. With an equal copy the run goes
        // on from the record, with a different one it is refused; without a copy the folder must
        // hold nothing but the lock, which is the case for one just made.
        const std::optional<std::string> old = read_text(copy);
        bool only_lock = true;
        for (const fs::directory_entry& e : fs::directory_iterator(setup.dir, ec))
            if (e.path().filename() != lock_name) only_lock = false;
        if (old) {
            if (*old != *study)
                return refuse(o.out + " holds the replicates of another study (" + o.out + "/" + study_copy_name +
                              " differs from " + o.study + "); choose another --out");
        } else if (!only_lock) {
            return refuse(o.out + ": exists and holds no replicates of kinroll-replicate; choose another --out");
        }
        std::string bad;
        rows = read_record(setup.dir, bad);
        if (!bad.empty()) return refuse(bad);
        // Without its record, the folder's replicates would be made again from other seeds.
        if (old && rows.empty() && !o.seeds)
            return refuse(o.out + " has no run record " + record_name + "; give the master seeds with --seeds");
        if (!rows.empty()) {
            // The first row is taken as replicate 1, which starts 2^32 x 0 draws after the master
            // seeds and so has the master seeds themselves.
            const kr::rand_state master = rows[0].seeds;
            if (o.seeds && !same_seeds(*o.seeds, master))
                return refuse(o.out + " holds replicates of the master seeds " + seeds_text(master) + ", not " +
                              seeds_text(*o.seeds) + "; choose another --out");
            // Folder and seeds follow from the master seeds and the number alone, so every row can
            // be worked out again. One that disagrees would mix streams of different masters in
            // one folder.
            for (const replicate_row& r : rows)
                if (r.folder != folder_name(r.k) || !same_seeds(r.seeds, kr::replicate_seeds(master, r.k)))
                    return refuse(o.out + "/" + record_name + ": replicate " + std::to_string(r.k) +
                                  " does not follow from the master seeds " + seeds_text(master));
            // The recorded master replaces an absent --seeds, so that replicates added now
            // continue the same series as the old ones.
            o.seeds = master;
            seeds_from = "from the run record";
        }
    }
    if (!o.seeds) {
        o.seeds = kr::seeds_from_clock(int32_t(std::time(nullptr)));
        if (kr::seeds_all_zero(*o.seeds)) return refuse("the clock gave seeds that are all 0; give --seeds");
    }
    const uint64_t streams = kr::stream_count(*o.seeds);
    // This waits until the seeds are settled, since the number of streams depends on them; the
    // option parser can only hold N to a fixed limit.
    if (uint64_t(o.n) > streams)
        return usage("-n " + std::to_string(o.n) + ": the master seeds " + seeds_text(*o.seeds) + " give at most " +
                     std::to_string(streams) + " replicates of 2^32 draws each");

    // Written before the record: a folder with a record but no copy would be turned away by the
    // next run as not this program's. A copy already there was found equal above.
    if (!read_text(copy) && !write_whole(copy, *study, why)) return refuse(copy + ": cannot be written (" + why + ")");
    // Rows from the record stay and the missing ones are added with status -1, not run. With 5
    // rows and N = 8 this adds 6 to 8; with N = 3 it adds nothing, and rows 4 and 5 stay in the
    // record but are neither run nor counted. Row k is at index k - 1 throughout.
    for (uint32_t k = uint32_t(rows.size()) + 1; k <= uint32_t(o.n); ++k)
        rows.push_back(replicate_row{k, folder_name(k), kr::replicate_seeds(*o.seeds, k), -1, 0, ""});
    std::vector<uint32_t> todo;
    for (uint32_t k = 1; k <= uint32_t(o.n); ++k)
        if (!still_done(setup.dir, rows[k - 1])) todo.push_back(k);
    const std::string record_path = setup.dir + "/" + record_name;
    // Written before any replicate starts, so that a run cut short leaves its master seeds for the
    // next one to go on with.
    if (!write_record(setup.dir, rows, why)) return refuse(record_path + ": cannot be written (" + why + ")");

    std::cout << "kinroll-replicate: " << o.n << " replicates of " << o.study << " in " << o.out << ", master seeds "
              << seeds_text(*o.seeds) << " (" << seeds_from << "); " << todo.size() << " to run";
    if (todo.size() < size_t(o.n)) std::cout << ", " << (size_t(o.n) - todo.size()) << " already done";
    std::cout << std::endl;

    const auto t0 = std::chrono::steady_clock::now();
    // sysconf gives -1 when the number is not known; the uses below then count one core.
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    // record_failure stays empty unless the record could not be written during the run. It is
    // reported after the summary, so that the results are still shown.
    std::string record_failure, stopped;
    int stop_status = 0;
    if (o.slurm) {
        const uint32_t per_task =
            o.per_task > 0 ? o.per_task : default_per_task(todo.size(), o.jobs_given ? o.jobs : unsigned(cores > 0 ? cores : 1));
        const std::string script_path = setup.dir + "/" + sbatch_name;
        if (todo.empty()) {
            std::remove(script_path.c_str());   // a script of an earlier run would run nothing of this one
        } else {
            const std::string script = sbatch_script(setup, fs::path(o.study).filename().string(), todo, per_task,
                                                     o.jobs_given ? o.jobs : 0, sbatch_options);
            if (!write_whole(script_path, script, why)) return refuse(script_path + ": cannot be written (" + why + ")");
        }
        if (o.dry_run) {
            if (todo.empty())
                std::cout << "nothing to run: no " << sbatch_name << " written" << std::endl;
            else
                std::cout << "wrote " << o.out << "/" << sbatch_name << " (not submitted)" << std::endl;
            return 0;
        }
        if (!todo.empty()) {
            for (const char* program : {"sbatch", "squeue"})
                if (!on_path(program))
                    return refuse(std::string(program) + " is not on the PATH (--dry-run writes the script alone)");
            // Done before the submission, since a result left by an earlier try could be taken for
            // one of this job.
            for (const uint32_t k : todo) forget_result(setup, rows[k - 1]);
            const slurm_run job = submit_and_wait(setup, todo, rows);
            const std::string missing =
                job.end == job_end::not_submitted
                    ? "not submitted: " + job.message
                    : "no result from its Slurm task (job " + job.job_id + " left the queue without it)";
            for (const uint32_t k : todo) {
                // After a stop signal, a replicate that had finished keeps its result through
                // take_result below. One without a result is set back to not run, because the stop
                // and not the replicate is the cause.
                if (job.end == job_end::interrupted && !read_result(setup.dir + "/" + rows[k - 1].folder)) {
                    rows[k - 1].status = -1;   // not run: the next run does it
                    rows[k - 1].error.clear();
                    continue;
                }
                rows[k - 1] = take_result(setup, rows[k - 1], 1, missing);
            }
            if (job.end == job_end::interrupted) {
                stopped = job.message;
                // The shell's convention for a death by signal: SIGINT is 2, so Ctrl-C gives 130.
                stop_status = 128 + job.signal;
            }
            if (job.end == job_end::not_submitted) std::cerr << "kinroll-replicate: " << missing << '\n';
            write_record(setup.dir, rows, record_failure);
            // The tasks' own output files, when empty, say nothing.
            for (const fs::directory_entry& e : fs::directory_iterator(setup.dir, ec)) {
                const std::string name = e.path().filename().string();
                // rfind with position 0 can match only at the start of the name, so this is a test
                // for the prefix.
                if (name.rfind("slurm-", 0) == 0 && e.is_regular_file(ec) && e.file_size(ec) == 0) fs::remove(e.path(), ec);
            }
        }
    } else {
        run_local(setup, todo, o.jobs > 0 ? o.jobs : unsigned(cores > 0 ? cores : 1), rows, record_failure);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    size_t ok = 0;
    // Pointers into rows, valid because rows no longer grows from here on.
    std::vector<const replicate_row*> failed;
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
    // An empty error is what an interrupted replicate was left with, hence the words "not run".
    for (const replicate_row* r : failed)
        std::cout << "failed: " << o.out << "/" << r->folder << ": " << (r->error.empty() ? "not run" : r->error) << '\n';
    std::cout.flush();
    if (!record_failure.empty()) {
        std::cerr << "kinroll-replicate: " << record_path << ": cannot be written (" << record_failure
                  << "); a later run redoes what it does not hold\n";
        // A lost record turns even a full success into status 1, but after a stop signal the
        // signal's status goes first.
        if (stop_status == 0) return 1;
    }
    if (stop_status != 0) {
        std::cerr << "kinroll-replicate: " << stopped << '\n';
        return stop_status;
    }
    return failed.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit makes a failing write, which is reported, not a silent end.
    signal(SIGXFSZ, SIG_IGN);
    // Recognized before the option parser, which does not know these two words and would refuse
    // them as unknown options.
    if (argc >= 2 && (std::string(argv[1]) == "--run-one" || std::string(argv[1]) == "--run-task"))
        return run_one_main(argc, argv);
    kr::replicate_options o;
    const kr::tool_words w = kr::parse_replicate_options(argc, argv, o);
    switch (w.request) {
        case kr::tool_request::help: {
            std::string help = help_text;
            // 9 and 13 are the lengths of the two marks and must change with them. The seeds 1 1 1
            // stand for any three without a 0, the case the help text names.
            help.replace(help.find("@STREAMS@"), 9, std::to_string(kr::stream_count({1, 1, 1})));
            help.replace(help.find("@SEED RANGES@"), 13, kr::seed_ranges_text());
            return kr::write_standard_output(help, "kinroll-replicate") ? 0 : 3;
        }
        case kr::tool_request::version:
            return kr::write_standard_output(kr::version_line("kinroll-replicate"), "kinroll-replicate") ? 0 : 3;
        case kr::tool_request::usage:
            return usage(w.why);
        case kr::tool_request::run:
            break;
    }
    return run_study(o);
}
