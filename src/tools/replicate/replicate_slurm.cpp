// Writing the job array script of a replicate study, submitting it to Slurm and waiting for it.
#include "tools/replicate/replicate_slurm.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

#include "tools/replicate/replicate_process.h"

namespace kr::replicate {

// Between single quotes the shell takes each byte as it stands, so nothing but a quote needs care:
// it closes the word, adds an escaped quote and opens the word again, as in it's -> 'it'\''s'. An
// empty text gives '', which still counts as one argument.
std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// The folder /a%b becomes "/a%%b/slurm-%A_%a.out". The final %A and %a (array job and task number)
// are appended after the loop, so they stay single and Slurm fills them in.
std::string sbatch_output_pattern(const std::string& dir) {
    std::string out = "\"";
    for (const char c : dir) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
        if (c == '%') out += '%';
    }
    return out + "/slurm-%A_%a.out\"";
}

std::string array_ranges(const std::vector<uint32_t>& todo) {
    std::string out;
    for (size_t i = 0; i < todo.size();) {
        // j runs to the last number of the unbroken run that starts at i. A lone number leaves j
        // == i and gets no dash.
        size_t j = i;
        while (j + 1 < todo.size() && todo[j + 1] == todo[j] + 1) ++j;
        if (!out.empty()) out += ",";
        out += std::to_string(todo[i]);
        if (j > i) out += "-" + std::to_string(todo[j]);
        i = j + 1;
    }
    return out;
}

// The inverse of array_ranges, but strict: one bad part makes the whole result empty, so a caller
// never gets half a list.
std::vector<uint32_t> parse_ranges(const std::string& text) {
    std::vector<uint32_t> out;
    size_t from = 0;
    for (;;) {
        // With no comma left, find gives npos and min turns it into the text's end, which is also
        // what ends the loop.
        const size_t comma = std::min(text.find(',', from), text.size());
        const std::string part = text.substr(from, comma - from);
        const size_t dash = part.find('-');
        // A part without a dash is a range from a number to itself. In "1-2-3" b becomes "2-3",
        // which the digit test below refuses.
        const std::string a = part.substr(0, dash), b = dash == std::string::npos ? a : part.substr(dash + 1);
        for (const std::string& n : {a, b})
            if (n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos) return {};
        // At most 9 digits got through, so stoul cannot throw and the value fits 32 bits.
        const uint32_t lo = uint32_t(std::stoul(a)), hi = uint32_t(std::stoul(b));
        // Numbers start at 1 and must rise strictly from part to part, so "5,3" and "4,4" are
        // refused. The last test caps the whole list at 1000000 numbers before anything is
        // allocated for the range; out.size() never passes that cap, so the subtraction cannot
        // wrap.
        if (lo < 1 || hi < lo || (!out.empty() && lo <= out.back()) || hi - lo >= 1000000 - out.size()) return {};
        for (uint32_t k = lo; k <= hi; ++k) out.push_back(k);
        if (comma == text.size()) return out;
        from = comma + 1;
    }
}

std::vector<uint32_t> task_share(const std::vector<uint32_t>& todo, uint32_t per_task, uint32_t t) {
    // t = 0 wraps around here, but the next line returns before the value is used.
    const size_t from = size_t(t - 1) * per_task;
    // Past the end the share is empty. With 10 replicates at 4 a task, task 3 starts at index 8
    // and gets the last 2, and task 4 gets none.
    if (t < 1 || per_task < 1 || from >= todo.size()) return {};
    return std::vector<uint32_t>(todo.begin() + long(from), todo.begin() + long(std::min(todo.size(), from + per_task)));
}

// Rounds up, so the task count stays within the limit: 1000 replicates on 8 cores aim at 32 tasks
// and get 32 replicates each. An unknown core count (0) is taken as 1, and the result is at least
// 1, as sbatch_script divides by it.
uint32_t default_per_task(size_t replicates, unsigned cores) {
    const size_t tasks = std::min<size_t>(1000, 4 * size_t(cores > 0 ? cores : 1));
    return uint32_t(std::max<size_t>(1, (replicates + tasks - 1) / tasks));
}

std::string sbatch_script(const run_setup& setup, const std::string& study_name, const std::vector<uint32_t>& todo,
                          uint32_t per_task, unsigned limit, const std::vector<std::string>& options) {
    // Rounded up so that a shorter last task takes the rest: 10 replicates at 4 a task make 3
    // tasks. per_task must not be 0.
    const size_t tasks = (todo.size() + per_task - 1) / per_task;
    std::string s = "#!/bin/sh\n";
    s += "# kinroll-replicate: the replicates " + array_ranges(todo) + " of " + shell_quoted(study_name) +
         " as a Slurm job array,\n";
    s += "# " + std::to_string(per_task) + (per_task == 1 ? " replicate" : " replicates") +
         " a task, each run exactly as a local run does; the results are in replicates.tsv.\n";
    s += "# kinroll-replicate submits it (sbatch " + std::string(sbatch_name) + ") and waits for the results.\n";
    s += "#SBATCH --job-name=kinroll-replicate\n";
    // 3 tasks with a limit of 2 give "--array=1-3%2"; a single task gives "--array=1".
    s += "#SBATCH --array=1" + (tasks > 1 ? "-" + std::to_string(tasks) : std::string()) +
         (limit > 0 ? "%" + std::to_string(limit) : std::string()) + "\n";
    s += "#SBATCH --ntasks=1\n";
    s += "#SBATCH --output=" + sbatch_output_pattern(setup.dir) + "\n";
    // These must stay above the exec line, since sbatch stops reading #SBATCH lines at the first
    // command.
    for (const std::string& o : options) s += "#SBATCH " + o + "\n";
    // $SLURM_ARRAY_TASK_ID is left for the task's own shell to expand. The list and per_task
    // passed here must be those the array size was computed from, or tasks and shares no longer
    // match. exec makes the program's exit status the task's.
    s += "exec " + shell_quoted(setup.self) + " --run-task \"$SLURM_ARRAY_TASK_ID\" " + std::to_string(per_task) + " " +
         array_ranges(todo) + " " + shell_quoted(setup.dir);
    if (!setup.then.empty()) s += " --then " + shell_quoted(setup.then);
    s += "\n";
    return s;
}

namespace {

// Written by the signal handler and polled by submit_and_wait, hence volatile sig_atomic_t.
volatile sig_atomic_t stop_signal = 0;

void note_stop(int sig) { stop_signal = sig; }

// SIGINT, SIGTERM and SIGHUP noted (the blocked calls not restarted) while the job is ours to
// cancel; one that was ignored when the program started (a background job's SIGINT) stays so.
struct stop_signals {
    struct sigaction before[3];
    static constexpr int which[3] = {SIGINT, SIGTERM, SIGHUP};
    stop_signals() {
        struct sigaction a {};
        a.sa_handler = note_stop;
        sigemptyset(&a.sa_mask);
        for (int i = 0; i < 3; ++i) {
            // The old action is read first without changing it, so the destructor can put back all
            // three, whether or not they were replaced.
            sigaction(which[i], nullptr, &before[i]);
            if (before[i].sa_handler != SIG_IGN) sigaction(which[i], &a, nullptr);
        }
    }
    ~stop_signals() {
        for (int i = 0; i < 3; ++i) sigaction(which[i], &before[i], nullptr);
    }
};

// The first line of a text that is not blank.
std::string first_line(const std::string& text) {
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(from, end - from);
        if (line.find_first_not_of(" \t\r") != std::string::npos) return line;
        from = end + 1;
    }
    return "";
}

// sbatch --parsable prints "ID" or "ID;CLUSTER" on a line of its own (warnings may stand around it).
std::string parsed_job_id(const std::string& output) {
    size_t from = 0;
    while (from < output.size()) {
        size_t end = output.find('\n', from);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(from, end - from);
        // "1234;alpha" gives "1234"; a warning line holds something other than digits before any
        // ';' and is passed over.
        const std::string id = line.substr(0, line.find(';'));
        if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos) return id;
        from = end + 1;
    }
    return "";
}

// unknown means that squeue itself failed, which is no proof that the job has ended, so the wait
// goes on.
enum class queue_state { listed, gone, unknown };

// Whether Slurm still lists the job (pending, running or completing).
queue_state job_in_queue(const std::string& id) {
    child_setup c;
    c.argv = {"/usr/bin/env", "squeue", "--noheader", "--jobs=" + id, "--format=%T"};
    std::string out;
    const int status = run_captured(c, out);
    // With --noheader a listed job prints at least one state, so blank output on success means
    // that none is left.
    if (status == 0) return first_line(out).empty() ? queue_state::gone : queue_state::listed;
    // squeue answers this way, with a failing status, once Slurm has forgotten the job.
    if (out.find("Invalid job id") != std::string::npos) return queue_state::gone;
    return queue_state::unknown;
}

void pause_for(double seconds) {
    // Whole seconds and the rest are split because nanosleep refuses a nanosecond field of 1e9 or
    // more.
    timespec t{time_t(seconds), long((seconds - double(time_t(seconds))) * 1e9)};
    nanosleep(&t, nullptr);   // a stop signal ends it early
}

}  // namespace

slurm_run submit_and_wait(const run_setup& setup, const std::vector<uint32_t>& todo,
                          const std::vector<replicate_row>& rows) {
    slurm_run run;
    // Cleared before the handlers go in, so a signal that comes right after them is not wiped out.
    stop_signal = 0;
    const stop_signals noted;
    child_setup c;
    c.argv = {"/usr/bin/env", "sbatch", "--parsable", sbatch_name};
    c.folder = setup.dir;
    std::string out;
    const int status = run_captured(c, out);
    run.job_id = parsed_job_id(out);
    // run.end is still not_submitted here, its default, so this path sets just the message.
    if (status != 0 || run.job_id.empty()) {
        run.message = "sbatch exited with status " + std::to_string(status);
        if (!first_line(out).empty()) run.message += ": " + first_line(out);
        if (!run.job_id.empty()) {   // submitted after all: not left running unseen
            std::string ignored;
            child_setup cancel;
            cancel.argv = {"/usr/bin/env", "scancel", run.job_id};
            run_captured(cancel, ignored);
        }
        return run;
    }
    std::printf("submitted Slurm job %s\n", run.job_id.c_str());
    std::fflush(stdout);

    // The results are looked for every fifth of a second; the queue, to see a job that ended
    // without leaving them all, at growing intervals up to 10 s.
    const progress_line progress;
    std::vector<char> seen(todo.size(), 0);
    size_t done = 0, failed = 0;
    using steady = std::chrono::steady_clock;
    double queue_wait = 1;
    auto after = [](double seconds) {
        return steady::now() + std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(seconds));
    };
    steady::time_point next_queue = after(queue_wait);
    for (;;) {
        for (size_t i = 0; i < todo.size(); ++i) {
            if (seen[i]) continue;
            const std::optional<replicate_result> r = read_result(setup.dir + "/" + rows[todo[i] - 1].folder);
            // A result that is absent, or that names another replicate, leaves this one open for
            // the next round.
            if (!r || r->row.k != todo[i]) continue;
            seen[i] = 1;
            ++(r->row.succeeded() ? done : failed);
        }
        // Tested before the stop signal and the queue, so a job whose results are all in ends as
        // all_results even if a signal came late.
        if (done + failed == todo.size()) {
            run.end = job_end::all_results;
            break;
        }
        if (stop_signal != 0) {
            run.end = job_end::interrupted;
            run.signal = stop_signal;
            child_setup cancel;
            cancel.argv = {"/usr/bin/env", "scancel", run.job_id};
            std::string cancel_out;
            const int st = run_captured(cancel, cancel_out);
            run.message = st == 0 ? "interrupted; cancelled the Slurm job " + run.job_id + " (scancel " + run.job_id + ")"
                                  : "interrupted; scancel " + run.job_id + " failed (status " + std::to_string(st) +
                                        (first_line(cancel_out).empty() ? "" : ": " + first_line(cancel_out)) +
                                        "): cancel the job by hand";
            break;
        }
        if (steady::now() >= next_queue) {
            if (job_in_queue(run.job_id) == queue_state::gone) {
                // What the last tasks left just before they ended is read once more.
                for (size_t i = 0; i < todo.size(); ++i)
                    if (!seen[i] && read_result(setup.dir + "/" + rows[todo[i] - 1].folder)) seen[i] = 1;
                run.end = job_end::job_gone;
                break;
            }
            // The waits go 1, 2, 4, 8 and then 10 s, which keeps a long job from loading the Slurm
            // controller with queries.
            queue_wait = std::min(10.0, queue_wait * 2);
            next_queue = after(queue_wait);
        }
        progress.show(done, failed, 0, todo.size());
        pause_for(0.2);
    }
    progress.clear();
    return run;
}

}  // namespace kr::replicate
