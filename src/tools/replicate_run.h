// Running replicates: one replicate in its folder (the work of a local process and of a Slurm
// task alike), and many at once on this machine with a progress line.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/replicate_record.h"

namespace kr::replicate {

// What every replicate of one run shares.
struct run_setup {
    std::string dir;        // absolute
    std::string then;       // the --then command; empty: none
    std::string self;       // this program's path, for the replicates' processes
};

// Runs replicate k of the study in dir (its row must be in the run record): kinroll on
// "set seeds a b c" and the study copy in a new, empty folder, then the --then command there.
// Leaves the result in the folder; returns 0 when the replicate succeeded, 1 otherwise.
int run_one(const run_setup& setup, uint32_t k);

// Removes the result a replicate's folder holds from before, ahead of running it again.
void forget_result(const run_setup& setup, const replicate_row& row);

// The replicate's row from its folder's result; without one, failed with `status` and `why`.
replicate_row take_result(const run_setup& setup, const replicate_row& planned, int status, const std::string& why);

// Waits for the process pid (the Slurm submission) while the replicates `todo` leave their
// results, with the progress line at a terminal; its exit status.
int wait_with_progress(const run_setup& setup, pid_t pid, const std::vector<uint32_t>& todo,
                       const std::vector<replicate_row>& rows);

// Runs the replicates `todo` (numbers from 1), at most `jobs` at once, each in its own process,
// updating `rows` and the run record as each ends. Progress goes to standard error when it is
// a terminal.
void run_local(const run_setup& setup, const std::vector<uint32_t>& todo, unsigned jobs,
               std::vector<replicate_row>& rows);

}  // namespace kr::replicate
