// The Slurm path of kinroll-replicate: a job array script whose tasks run the replicates exactly
// as the local run does, a few to a task, its submission, and the wait for the tasks' results.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/replicate/replicate_run.h"

namespace kr::replicate {

// A word for the POSIX shell that stands for exactly the given text.
std::string shell_quoted(const std::string& text);

// The tasks' output files in the folder dir, as the value of an #SBATCH line that Slurm takes as
// a file name pattern: in double quotes, '"' escaped and the folder's '%' doubled. (A backslash
// would turn every pattern of the line off: such a folder is refused before.)
std::string sbatch_output_pattern(const std::string& dir);

// The array indices: "1-8" or "3,7,12-20"; and the numbers such a text stands for (empty when it
// is not one).
std::string array_ranges(const std::vector<uint32_t>& todo);
std::vector<uint32_t> parse_ranges(const std::string& text);

// The replicates of task t (from 1) when each task runs `per_task` of `todo` in order.
std::vector<uint32_t> task_share(const std::vector<uint32_t>& todo, uint32_t per_task, uint32_t t);

// The replicates a task by default: about 4 tasks per core, at most 1000 tasks.
uint32_t default_per_task(size_t replicates, unsigned cores);

// The job array script for the replicates `todo`, `per_task` to a task; `limit` > 0 caps the
// tasks run at once, `options` are the words of --sbatch, one #SBATCH line each.
std::string sbatch_script(const run_setup& setup, const std::string& study_name, const std::vector<uint32_t>& todo,
                          uint32_t per_task, unsigned limit, const std::vector<std::string>& options);

// How a wait for a submitted array ended.
enum class job_end { all_results, job_gone, not_submitted, interrupted };

struct slurm_run {
    job_end end = job_end::not_submitted;
    std::string job_id;      // as sbatch gave it
    std::string message;     // why it was not submitted, or what an interruption did
    int signal = 0;          // the stop signal, for interrupted
};

// Submits DIR/replicates.sbatch with sbatch from DIR and waits until the replicates `todo` have all
// left their results or the job has left the queue, with the progress line. A stop signal
// (SIGINT, SIGTERM, SIGHUP) cancels the job with scancel.
slurm_run submit_and_wait(const run_setup& setup, const std::vector<uint32_t>& todo,
                          const std::vector<replicate_row>& rows);

}  // namespace kr::replicate
