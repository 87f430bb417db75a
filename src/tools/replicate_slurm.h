// The Slurm path of kinroll-replicate: a job array script whose every task runs one replicate
// exactly as the local run does, and its submission with sbatch --wait.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/replicate_run.h"

namespace kr::replicate {

// A word for the POSIX shell that stands for exactly the given text.
std::string shell_quoted(const std::string& text);

// The array indices: "1-8" or "3,7,12-20".
std::string array_ranges(const std::vector<uint32_t>& todo);

// The job array script for the replicates `todo`; `limit` > 0 caps the tasks run at once,
// `options` are the words of --sbatch, one #SBATCH line each.
std::string sbatch_script(const run_setup& setup, const std::string& study_name, const std::vector<uint32_t>& todo,
                          unsigned limit, const std::vector<std::string>& options);

// Submits DIR/replicates.sbatch with sbatch --wait from DIR and waits for the job, showing
// progress at a terminal; the status of sbatch.
int submit_and_wait(const run_setup& setup, const std::vector<uint32_t>& todo, const std::vector<replicate_row>& rows);

}  // namespace kr::replicate
