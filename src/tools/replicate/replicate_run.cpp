// One replicate in its folder, and the local pool of replicate processes with its progress line.
#include "tools/replicate/replicate_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "model/file_sha256.h"
#include "numeric/seed_jump.h"
#include "tools/reader/run_record_reader.h"
#include "tools/replicate/replicate_process.h"
#include "text/whole_files.h"

namespace kr::replicate {

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// The first console line beginning "ERROR:", and the first and last lines that are not blank.
struct log_lines {
    std::string first_error, first, last;
};

log_lines scan_log(const std::string& path) {
    log_lines out;
    const std::optional<std::string> text = read_text(path);
    if (!text) return out;
    size_t from = 0;
    while (from < text->size()) {
        size_t end = text->find('\n', from);
        if (end == std::string::npos) end = text->size();
        std::string line = text->substr(from, end - from);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        if (out.first_error.empty() && line.compare(0, 6, "ERROR:") == 0) out.first_error = line;
        if (line.find_first_not_of(" \t") != std::string::npos) {
            if (out.first.empty()) out.first = line;
            out.last = line;
        }
        from = end + 1;
    }
    return out;
}

std::string with_last(std::string what, const std::string& last) {
    if (!last.empty()) what += ": " + last;
    return what;
}


int open_log(const std::string& path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

// A child's two logs in the folder, and with `input` a pipe for its standard input, all or none:
// false, the row failed, when one cannot be made.
bool open_logs(const std::string& folder, const char* out_name, const char* err_name, int& out, int& err, int* input,
               replicate_row& row) {
    out = open_log(folder + "/" + out_name);
    err = open_log(folder + "/" + err_name);
    if (out >= 0 && err >= 0 && (!input || pipe2(input, O_CLOEXEC) == 0)) return true;
    if (out >= 0) close(out);
    if (err >= 0) close(err);
    row.status = 1;
    row.error = "the replicate's folder cannot be written";
    return false;
}

// kinroll on the seeds line and the study, in the folder; the status and the first error.
void run_kinroll(const std::string& kinroll, const std::string& folder, const std::string& input, replicate_row& row) {
    int log = -1, err = -1, fds[2];
    if (!open_logs(folder, console_name, error_name, log, err, fds, row)) return;
    child_setup setup;
    setup.argv = {kinroll};
    setup.folder = folder;
    setup.stdin_fd = fds[0];
    setup.stdout_fd = log;
    setup.stderr_fd = err;
    const pid_t pid = start_child(setup);
    close(fds[0]);
    close(log);
    close(err);
    if (pid < 0) {
        close(fds[1]);
        row.status = 127;
        row.error = "kinroll cannot be started: " + kinroll;
        return;
    }
    // kinroll may stop before it has read everything (a stop word): the rest is not needed.
    write_fully(fds[1], input.data(), input.size());
    close(fds[1]);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    row.status = exit_code(st);
    const log_lines lines = scan_log(folder + "/" + console_name);
    // A fatal failure is reported on the error stream, its first line naming it.
    const std::string err_path = folder + "/" + error_name;
    const log_lines errors = scan_log(err_path);
    std::error_code ec;
    if (errors.first.empty()) fs::remove(err_path, ec);
    if (!lines.first_error.empty())
        row.error = lines.first_error;
    else if (row.status != 0)
        row.error = with_last("kinroll exited with status " + std::to_string(row.status),
                              errors.first.empty() ? lines.last : errors.first);
}

// The --then command by the shell, in the folder, with the replicate named in its environment.
void run_then(const run_setup& setup, const std::string& folder, replicate_row& row) {
    int log = -1, err = -1;
    if (!open_logs(folder, then_log_name, then_error_name, log, err, nullptr, row)) return;
    child_setup c;
    c.argv = {"/bin/sh", "-c", setup.then};
    c.folder = folder;
    c.stdout_fd = log;
    c.stderr_fd = err;
    const char* path = std::getenv("PATH");
    const std::string tools = fs::path(setup.self).parent_path().string();
    c.env = {"KINROLL_REPLICATE=" + std::to_string(row.k), "KINROLL_REPLICATE_FOLDER=" + row.folder,
             "KINROLL_REPLICATE_SEEDS=" + std::to_string(row.seeds.seed1) + " " + std::to_string(row.seeds.seed2) +
                 " " + std::to_string(row.seeds.seed3),
             "PATH=" + tools + (path && *path ? ":" + std::string(path) : std::string(":/usr/bin:/bin"))};
    const int status = run_child(c);
    close(log);
    close(err);
    // Its first error line: the first of its error stream, else the first of its output.
    const std::string err_path = folder + "/" + then_error_name;
    const log_lines errors = scan_log(err_path);
    std::error_code ec;
    if (errors.first.empty()) fs::remove(err_path, ec);
    if (status != 0) {
        row.status = status;
        row.error = with_last("--then exited with status " + std::to_string(status),
                              errors.first.empty() ? scan_log(folder + "/" + then_log_name).first : errors.first);
    }
}

// The replicate's draws, from the run records its simulate commands left in its folder and the
// folders below (each counts the draws since the replicate's seeds, its own included): more than
// its stream of 2^32 draws overlaps the next replicate's stream, and fails it.
void check_draws(const std::string& folder, replicate_row& row) {
    uint64_t most = 0;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder, ec)) {
        const std::string path = e.path().string();
        if (e.path().extension() != ".run" || !e.is_regular_file(ec) || !looks_like_run_record(path)) continue;
        run_record r;
        read_failure fail;
        if (!read_run_record(path, r, fail)) {
            row.status = 1;
            row.error = "its run record cannot be read: " + describe(fail);
            return;
        }
        if (r.facts.draws_since_seeds > most) most = r.facts.draws_since_seeds;
    }
    if (most > stream_draws) {
        row.status = 1;
        row.error = "used " + std::to_string(most) + " draws, more than the 2^32 of its stream";
    }
}

// The names in the folder (sorted), the result file left out.
std::vector<std::string> folder_files(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(result_name, 0) != 0) names.push_back(name);   // the result and its temporary files
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

int run_one(const run_setup& setup, uint32_t k) {
    signal(SIGPIPE, SIG_IGN);
    const clock_type::time_point t0 = clock_type::now();
    std::string bad;
    const std::vector<replicate_row> rows = read_record(setup.dir, bad);
    if (k < 1 || k > rows.size()) {
        std::fprintf(stderr, "kinroll-replicate: replicate %u is not in %s/%s\n", unsigned(k), setup.dir.c_str(),
                     record_name);
        return 2;
    }
    replicate_row row = rows[k - 1];
    row.error.clear();
    if (row.folder != folder_name(k)) {
        std::fprintf(stderr, "kinroll-replicate: %s/%s: replicate %u's folder is not %s\n", setup.dir.c_str(),
                     record_name, unsigned(k), folder_name(k).c_str());
        return 2;
    }
    const std::string folder = setup.dir + "/" + row.folder;
    const std::optional<std::string> study = read_text(setup.dir + "/" + study_copy_name);

    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    if (!study) {
        row.status = 1;
        row.error = "the study copy " + std::string(study_copy_name) + " cannot be read";
    } else if (ec) {
        row.status = 1;
        row.error = "the replicate's folder cannot be made: " + ec.message();
    } else {
        const std::string seeds_line = "set seeds " + std::to_string(row.seeds.seed1) + " " +
                                       std::to_string(row.seeds.seed2) + " " + std::to_string(row.seeds.seed3) + "\n";
        // The run record counts the draws (a build without SHA-256 writes none, and cannot check them).
        const std::string record_line = sha256_available() ? "set record on\n" : "";
        run_kinroll(fs::path(setup.self).parent_path().string() + "/kinroll", folder, record_line + seeds_line + *study,
                    row);
        if (row.succeeded()) check_draws(folder, row);
        if (row.succeeded() && !setup.then.empty()) run_then(setup, folder, row);
    }
    row.seconds = seconds_since(t0);
    std::string why;
    if (!write_result(folder, replicate_result{row, folder_files(folder)}, why)) {
        std::fprintf(stderr, "kinroll-replicate: %s/%s: cannot be written (%s)\n", folder.c_str(), result_name,
                     why.c_str());
        return 1;
    }
    return row.succeeded() ? 0 : 1;
}

int run_task(const run_setup& setup, const std::vector<uint32_t>& replicates) {
    int status = 0;
    for (const uint32_t k : replicates) {
        const int st = run_one(setup, k);
        if (st > status) status = st;
    }
    return status;
}

void forget_result(const run_setup& setup, const replicate_row& row) {
    std::remove((setup.dir + "/" + row.folder + "/" + result_name).c_str());
}

replicate_row take_result(const run_setup& setup, const replicate_row& planned, int status, const std::string& why) {
    const std::optional<replicate_result> r = read_result(setup.dir + "/" + planned.folder);
    if (r && r->row.k == planned.k) return r->row;
    replicate_row row = planned;
    row.status = status == 0 ? 1 : status;
    row.error = why;
    return row;
}

namespace {

std::string duration_text(double s) {
    char buf[32];
    const long t = long(s + 0.5);
    if (t >= 3600)
        std::snprintf(buf, sizeof buf, "%ldh%02ldm", t / 3600, t / 60 % 60);
    else if (t >= 60)
        std::snprintf(buf, sizeof buf, "%ldm%02lds", t / 60, t % 60);
    else
        std::snprintf(buf, sizeof buf, "%lds", t);
    return buf;
}

}  // namespace

progress_line::progress_line() : on(isatty(2) != 0), t0(clock_type::now()) {}

void progress_line::show(size_t done, size_t failed, size_t running, size_t total) const {
    if (!on) return;
    std::string left = "";
    const size_t finished = done + failed;
    if (finished > 0 && finished < total)
        left = ", about " + duration_text(seconds_since(t0) * double(total - finished) / double(finished)) + " left";
    std::string now = running > 0 ? ", " + std::to_string(running) + " running" : std::string();
    std::fprintf(stderr, "\r\033[Kreplicates: %zu of %zu done, %zu failed%s%s", done, total, failed, now.c_str(),
                 left.c_str());
    std::fflush(stderr);
}

void progress_line::clear() const {
    if (!on) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
}

void run_local(const run_setup& setup, const std::vector<uint32_t>& todo, unsigned jobs,
               std::vector<replicate_row>& rows, std::string& record_failure) {
    if (jobs < 1) jobs = 1;
    std::map<pid_t, uint32_t> running;
    size_t next = 0, done = 0, failed = 0;
    const progress_line progress;
    sigset_t child_ended, before;
    sigemptyset(&child_ended);
    sigaddset(&child_ended, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child_ended, &before);
    progress.show(0, 0, 0, todo.size());
    while (next < todo.size() || !running.empty()) {
        while (next < todo.size() && running.size() < jobs) {
            const uint32_t k = todo[next++];
            forget_result(setup, rows[k - 1]);
            child_setup c;
            c.argv = {setup.self, "--run-one", std::to_string(k), setup.dir};
            if (!setup.then.empty()) {
                c.argv.push_back("--then");
                c.argv.push_back(setup.then);
            }
            const pid_t pid = start_child(c);
            if (pid < 0) {
                rows[k - 1] = take_result(setup, rows[k - 1], 127, "the replicate's process cannot be started");
                ++failed;
                continue;
            }
            running[pid] = k;
        }
        progress.show(done, failed, running.size(), todo.size());
        if (running.empty()) continue;
        int st = 0;
        // At a terminal the line is shown again every half second, for the time left: the wait
        // for the next child's end (SIGCHLD, held pending) gives up after that long.
        const pid_t pid = waitpid(-1, &st, progress.on ? WNOHANG : 0);
        if (pid == 0) {
            const timespec half{0, 500000000};
            sigtimedwait(&child_ended, nullptr, &half);
            continue;
        }
        if (pid < 0) {
            if (errno == EINTR) continue;
            break;
        }
        const auto it = running.find(pid);
        if (it == running.end()) continue;
        const uint32_t k = it->second;
        running.erase(it);
        const int status = exit_code(st);
        rows[k - 1] = take_result(setup, rows[k - 1], status,
                                  "the replicate's process ended without a result (status " + std::to_string(status) + ")");
        if (rows[k - 1].succeeded())
            ++done;
        else
            ++failed;
        // A record that cannot be written now may be written at the end: the last write decides.
        std::string why;
        write_record(setup.dir, rows, why);
    }
    progress.clear();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    record_failure.clear();
    write_record(setup.dir, rows, record_failure);
}

}  // namespace kr::replicate
