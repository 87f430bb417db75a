// Fuzz target: the whole interpreter run in-process on arbitrary bytes as its console input.
//
// Each input is one session of the command loop, run inside a private temporary
// directory that is emptied after every input. A fatal failure of the text layer
// ends the session through a private exception (the program itself has none), and
// console output is captured and dropped. A "/" in the input is read as "_", so that
// every file the session names lies in the temporary directory: the program runs as
// whoever starts the fuzzer and must not open, overwrite or cut files elsewhere.
// Since the target leaves the starting directory before libFuzzer reads its
// arguments, relative paths among them (corpus directories, artifact prefix,
// dictionary, ...) are made absolute first.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interp/command_loop.h"
#include "interp/job_timer.h"
#include "interp/shell.h"
#include "simulate/family_observer.h"
#include "simulate/simulate_command.h"
#include "text/stream_hooks.h"
#include "text/streams.h"

namespace {

struct fatal_end {};

[[noreturn]] void end_session() { throw fatal_end{}; }

int64_t fixed_clock() { return 1092751509; }   // the same seeds and banner for every input

// Families one input may generate in all, so that it ends well within the time limit
// (the largest families take some 0.5 ms each under the sanitizers).
constexpr int32_t families_per_input = 4000;
// Every input has to end within the fuzzer's time limit: each simulate makes at most 20
// families and gives up after 2000 rejected in a row, and an input's families generated in
// all are bounded; through the simulation's observer.
constexpr int32_t max_families = 20;
constexpr int32_t max_rejected_in_a_row = 2000;
struct families_budget {
    int32_t left;
    int32_t since_accepted;
} budget = {0, 0};
const kr::family_observer bounded_runs = [] {
    kr::family_observer o;
    o.starting = [](kr::model_settings& m, void*) {
        if (m.nfam > max_families) m.nfam = max_families;
    };
    o.accepted = [](const kr::family_block&, const kr::model_settings&, void*) {
        budget.since_accepted = 0;
        return true;
    };
    o.generating = [](void*) { return --budget.left >= 0 && ++budget.since_accepted <= max_rejected_in_a_row; };
    return o;
}();

std::string console;
std::string work_dir;

// Remove what the session left in the temporary directory (the program makes only files).
void empty_work_dir() {
    DIR* d = opendir(".");
    if (!d) return;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        unlink(e->d_name);
    }
    closedir(d);
}

std::string absolute(const std::string& start, const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    return start + "/" + path;
}

// libFuzzer's arguments with every path made absolute, and the artifacts kept in the
// starting directory unless a prefix is given.
void absolute_arguments(int* argc, char*** argv, const std::string& start) {
    static const char* const path_flags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                             "-features_dir=", "-mutation_graph_file=",
                                             "-merge_control_file=", "-data_flow_trace=", "-stop_file="};
    static std::vector<std::string> text;
    static std::vector<char*> ptrs;
    bool prefix_given = false;
    for (int k = 0; k < *argc; ++k) {
        std::string a = (*argv)[k];
        if (k > 0 && !a.empty() && a[0] != '-') {
            a = absolute(start, a);
        } else if (a.rfind("-seed_inputs=", 0) == 0) {
            std::string list = a.substr(13), out;
            size_t pos = 0;
            while (pos <= list.size()) {
                size_t comma = list.find(',', pos);
                if (comma == std::string::npos) comma = list.size();
                if (!out.empty()) out += ",";
                out += absolute(start, list.substr(pos, comma - pos));
                pos = comma + 1;
            }
            a = "-seed_inputs=" + out;
        } else {
            for (const char* f : path_flags) {
                size_t n = std::strlen(f);
                if (a.compare(0, n, f) == 0) {
                    a = f + absolute(start, a.substr(n));
                    if (k > 0 && std::strcmp(f, "-artifact_prefix=") == 0) prefix_given = true;
                }
            }
        }
        text.push_back(a);
    }
    if (!prefix_given) text.push_back("-artifact_prefix=" + start + "/");
    for (std::string& t : text) ptrs.push_back(t.data());
    ptrs.push_back(nullptr);
    *argc = int(text.size());
    *argv = ptrs.data();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    char start[4096];
    if (!getcwd(start, sizeof start)) {
        std::perror("kinroll fuzz: current directory");
        std::abort();
    }
    absolute_arguments(argc, argv, start);
    char tmpl[] = "/tmp/kinroll-fuzz-XXXXXX";
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0) {
        std::perror("kinroll fuzz: temporary directory");
        std::abort();
    }
    work_dir = tmpl;
    // Standard input is never a terminal here, so no prompt unless the input asks for it.
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) {
        dup2(null_fd, 0);
        close(null_fd);
    }
    kr::full_clock = fixed_clock;
    kr::fatal_end_hook = end_session;
    kr::run_shell = [](const char*) {};   // shell escapes are shown, never run
    kr::capture_console(&console);
    kr::observe_simulation(&bounded_runs);
    std::atexit([] {
        empty_work_dir();
        if (chdir("/") == 0) rmdir(work_dir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    for (char& c : input)
        if (c == '/') c = '_';
    kr::feed_console_input(input.data(), input.size());
    budget = {families_per_input, 0};
    try {
        kr::command_loop();
    } catch (const fatal_end&) {
    }
    kr::reset_streams();
    console.clear();
    empty_work_dir();
    return 0;
}
