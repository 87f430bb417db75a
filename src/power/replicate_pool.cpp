// Workers that run replicates in process, and the pipes their records come back through.
#include "power/replicate_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <type_traits>

#include "interp/command_loop.h"
#include "model/file_sha256.h"
#include "power/twin_table_rows.h"
#include "simulate/family_observer.h"
#include "text/layout.h"
#include "numeric/seed_jump.h"
#include "text/stream_hooks.h"
#include "text/streams.h"
#include "text/whole_files.h"

namespace kr::power {

namespace {

namespace fs = std::filesystem;

// A record on the pipe: the task's index and its outcome, as bytes (one machine, one build).
struct wire_record {
    uint32_t task = 0;
    replicate_outcome out;
};
// Records are written to the pipe and copied out of the buffer as raw bytes, so replicate_outcome
// can hold no string, vector or other owner of memory; its error text is a fixed array for that
// reason.
static_assert(std::is_trivially_copyable_v<wire_record>);

// The worker's state while one replicate runs.
struct worker_state {
    // Both pointers are borrowed from run_task's caller. A null record means that no replicate is
    // running, which fatal_in_worker relies on.
    const replicate_task* task = nullptr;
    wire_record* record = nullptr;
    std::string twin_rows;   // --files: the twin table's rows
    int fd = -1;
};
// The observer's functions and the fatal hook reach the running replicate through this global.
// Each worker is a forked process with its own copy, so no locking is needed.
worker_state worker;

void set_error(replicate_outcome& out, const std::string& why) {
    // An outcome with an error text never keeps status 0: a positive status stays as it is, and 0
    // or a negative one becomes 1.
    out.status = out.status > 0 ? out.status : 1;
    std::snprintf(out.error, sizeof out.error, "%s", why.c_str());
}


// Changes the settings before the families are made: a study of 200 families with 50 MZ ones, run
// at nfam 1000, gets 250. The check on m.nfam avoids a division by zero.
void on_start(model_settings& m, void*) {
    const int32_t nfam = worker.task->nfam;
    if (nfam > 0 && m.nfam > 0) {
        // The study's fractions of MZ and half-sib families, kept.
        m.mzfam = int32_t(std::llround(double(nfam) * m.mzfam / m.nfam));
        m.halfsibs = int32_t(std::llround(double(nfam) * m.halfsibs / m.nfam));
        // Assigned last, because the two lines above divide by the study's old number.
        m.nfam = nfam;
    }
    study_facts& f = worker.record->out.facts;
    ++f.runs;
    // The copy is taken after the rescaling, so summarise sees the settings the replicate really
    // ran with.
    f.settings = m;
    worker.record->out.stats.classes = m.nclass > 0 ? m.nclass : 0;
}

// Each family is added to the pair statistics as it comes, without the families being kept; its
// text row is built only when the replicate has a folder, which is also what the return value
// says.
bool on_family(const family_block& b, const model_settings& m, void*) {
    add_family(worker.record->out.stats, b, m.nclass > 0 ? m.nclass : 0);
    if (worker.task->folder.empty()) return false;
    append_twin_row(worker.twin_rows, b, m);
    return true;
}

const family_observer observer{on_start, on_family, nullptr};

// A fatal failure of kinroll's text layer ends the worker; its replicate says so.
void fatal_in_worker() {
    // Both are set only while a replicate runs. Its record is sent from here so that the parent
    // gets this reason; the worker's remaining tasks keep the "not run" text.
    if (worker.record && worker.fd >= 0) {
        set_error(worker.record->out, "kinroll's fatal failure (a file could not be opened or written)");
        kr::write_fully(worker.fd, worker.record, sizeof *worker.record);
    }
    // _exit skips the exit handlers and the stdio buffers inherited from the parent, which are the
    // parent's to run and to flush.
    _exit(1);
}

std::string console;

bool write_file(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first so that the file is closed also after a short write; its own result
    // counts because buffered bytes may fail only then.
    return std::fclose(f) == 0 && ok;
}

// The first console line beginning "ERROR:", as kinroll-replicate finds a failed replicate.
std::string first_error(const std::string& text) {
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        // Tested at the start of each line only, so the word inside a line does not count; an
        // empty result means that no such line was found.
        if (text.compare(from, 6, "ERROR:") == 0) {
            std::string line = text.substr(from, end - from);
            while (!line.empty() && line.back() == ' ') line.pop_back();
            return line;
        }
        from = end + 1;
    }
    return "";
}

void run_task(const pool_setup& setup, const replicate_task& task, const std::string& scratch, wire_record& rec) {
    const auto t0 = std::chrono::steady_clock::now();
    worker.task = &task;
    worker.record = &rec;
    worker.twin_rows.clear();
    const std::string& dir = task.folder.empty() ? scratch : task.folder;
    if (!task.folder.empty()) {
        std::error_code ec;
        // Whatever the folder held is deleted. Its path should be absolute, as the working
        // directory changes with each task and the files are written to this path after the chdir.
        fs::remove_all(task.folder, ec);
        fs::create_directories(task.folder, ec);
        if (ec) {
            set_error(rec.out, "the replicate's folder cannot be made: " + ec.message());
            return;
        }
    }
    if (chdir(dir.c_str()) != 0) {
        set_error(rec.out, "cannot enter " + dir);
        return;
    }
    // The seeds depend on the master seeds and k alone, not on the worker, so the number of jobs
    // does not change a replicate's stream.
    const rand_state s = replicate_seeds(setup.master, task.k);
    // The folders of --files are kinroll-replicate's, with the run record on as there; without
    // files there is no record to write.
    const std::string record_line = !task.folder.empty() && sha256_available() ? "set record on\n" : "";
    const std::string input = record_line + "set seeds " + std::to_string(s.seed1) + " " + std::to_string(s.seed2) + " " +
                              std::to_string(s.seed3) + "\n" + setup.study;
    console.clear();
    feed_console_input(input.data(), input.size());
    generator rng;   // the replicate's own stream, read below for its draws
    const int status = command_loop(rng);
    reset_streams();
    // Withdraws the input, which points into a string that ends with this call.
    feed_console_input(nullptr, 0);
    rec.out.status = status;
    const std::string error = first_error(console);
    // The first cause found is the one reported: the loop's status, then a printed error, then too
    // many draws.
    if (status != 0) set_error(rec.out, "kinroll's command loop ended with status " + std::to_string(status));
    else if (!error.empty()) set_error(rec.out, error);
    else if (rng.draws_since_seeding() > stream_draws)
        // Its last draws would be the next replicate's first.
        set_error(rec.out, "used " + std::to_string(rng.draws_since_seeding()) + " draws, more than the 2^32 of its stream");
    // The log and the rows are written for a failed replicate too; a failure to write them does
    // not replace an earlier error.
    if (!task.folder.empty()) {
        const bool ok = write_file(task.folder + "/kinroll.log", console) &&
                        write_file(task.folder + "/twins.tsv", twin_table_header + worker.twin_rows);
        if (!ok && rec.out.status == 0) set_error(rec.out, "the replicate's folder cannot be written");
    }
    // Models are fitted only to a replicate that succeeded, and only those families of models that
    // some chosen test needs.
    if (rec.out.status == 0 && setup.twin_models) {
        for (int m = 0; m < model_count; ++m)
            rec.out.fits[m] = rec.out.stats.classes > 0 ? fit_threshold(rec.out.stats, model_kind(m))
                                                         : fit_normal(rec.out.stats, model_kind(m));
    }
    if (rec.out.status == 0 && setup.sex_models && rec.out.stats.classes == 0)
        fit_sexlim_models(rec.out.stats, rec.out.sex_fits);
    rec.out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The worker: tasks first, first + stride, ... of the list.
[[noreturn]] void work(const pool_setup& setup, const std::vector<replicate_task>& tasks, size_t first, size_t stride,
                       int fd) {
    // With SIGPIPE ignored, writing to a parent that has gone returns an error, and the loop below
    // ends the worker in order, its scratch folder removed.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGINT, SIG_DFL);
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) {
        dup2(null_fd, 0);   // not a terminal: no prompts in the console
        close(null_fd);
    }
    char tmpl[] = "/tmp/kinroll-power-XXXXXX";
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kinroll-power-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const char* scratch = mkdtemp(name.data());
    if (!scratch) scratch = mkdtemp(tmpl);
    worker.fd = fd;
    capture_console(&console);
    fatal_end_hook = fatal_in_worker;
    observe_simulation(&observer);
    // A record's settings are made once: a model_settings is costly to construct (its map).
    static const wire_record blank;
    static wire_record rec;
    for (size_t i = first; i < tasks.size(); i += stride) {
        // Starts from a blank record, so that no count or fit of the previous replicate carries
        // over; the pair statistics are accumulated and would otherwise mix two replicates.
        rec = blank;
        rec.task = uint32_t(i);
        if (!scratch) set_error(rec.out, "no scratch folder for the replicates");
        else run_task(setup, tasks[i], scratch, rec);
        // Cleared before the record is sent, so that a fatal failure after this point does not
        // send it a second time.
        worker.record = nullptr;
        if (!kr::write_fully(fd, &rec, sizeof rec)) break;
    }
    if (scratch) {
        std::error_code ec;
        // The worker leaves the scratch folder before removing it, since it may still be its
        // working directory.
        if (chdir("/") == 0) fs::remove_all(scratch, ec);
    }
    close(fd);
    _exit(0);
}

}  // namespace

// The result has one outcome a task, in the tasks' order whatever order the records arrive in.
// Each starts as "not run", so the tasks of a worker that ended early or was never started are
// still accounted for.
std::vector<replicate_outcome> run_replicates(const pool_setup& setup, const std::vector<replicate_task>& tasks) {
    static replicate_outcome not_run;
    set_error(not_run, "not run: its worker ended first");
    std::vector<replicate_outcome> out(tasks.size(), not_run);
    if (tasks.empty()) return out;
    const size_t jobs = std::min<size_t>(setup.jobs < 1 ? 1 : setup.jobs, tasks.size());
    // Flushed before the fork, as text still buffered would be copied into each worker and could
    // come out more than once.
    std::fflush(nullptr);
    struct reader {
        pid_t pid = -1;
        int fd = -1;
        std::string buffer;
    };
    std::vector<reader> readers(jobs);
    for (size_t w = 0; w < jobs; ++w) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) break;
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            // The read ends of earlier workers are inherited too; left open here, they would keep
            // those workers from noticing that the parent has gone.
            for (size_t j = 0; j < w; ++j) close(readers[j].fd);
            // Tasks are dealt out by stride: with 3 jobs and 8 tasks, worker 1 runs 1, 4 and 7.
            // The call does not return, so the child never goes on with the parent's loop.
            work(setup, tasks, w, jobs, fds[1]);
        }
        // The parent must not keep the write end: a pipe reports its end only when no writer is
        // left, and the reading loop waits for that.
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            break;
        }
        readers[w].pid = pid;
        readers[w].fd = fds[0];
    }
    size_t open_pipes = 0;
    for (const reader& r : readers) open_pipes += r.fd >= 0;
    std::vector<pollfd> fds;
    char chunk[65536];
    while (open_pipes > 0) {
        fds.clear();
        for (const reader& r : readers)
            if (r.fd >= 0) fds.push_back(pollfd{r.fd, POLLIN, 0});
        if (poll(fds.data(), nfds_t(fds.size()), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (reader& r : readers) {
            if (r.fd < 0) continue;
            bool ready = false;
            // Any event counts, not only readable data, since a closed pipe may report a hang-up
            // alone and still has to be read to its end.
            for (const pollfd& p : fds)
                if (p.fd == r.fd && p.revents != 0) ready = true;
            if (!ready) continue;
            const ssize_t n = ::read(r.fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                close(r.fd);
                r.fd = -1;
                --open_pipes;
                continue;
            }
            r.buffer.append(chunk, size_t(n));
            // A read can bring part of a record or several at once; whole ones are taken from the
            // front and the rest waits for the next read.
            while (r.buffer.size() >= sizeof(wire_record)) {
                static wire_record rec;
                std::memcpy(&rec, r.buffer.data(), sizeof rec);
                r.buffer.erase(0, sizeof rec);
                if (rec.task < out.size()) out[rec.task] = rec.out;
            }
        }
    }
    for (const reader& r : readers) {
        if (r.pid < 0) continue;
        int st = 0;
        // Waiting is retried after a signal so that no worker is left as a zombie. The exit status
        // is not used: a task without a record already says that it was not run.
        while (waitpid(r.pid, &st, 0) < 0 && errno == EINTR) {
        }
    }
    return out;
}

}  // namespace kr::power
