// Running replicates: one replicate in its folder (the work of a local process and of a Slurm
// task alike), and many at once on this machine with a progress line.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/replicate/replicate_record.h"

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

// Runs the replicates one after another (a Slurm task's share); 0 when every one succeeded.
int run_task(const run_setup& setup, const std::vector<uint32_t>& replicates);

// The progress line on standard error, shown only when it is a terminal.
struct progress_line {
    bool on;
    std::chrono::steady_clock::time_point t0;
    progress_line();
    void show(size_t done, size_t failed, size_t running, size_t total) const;
    void clear() const;
};

// Runs the replicates `todo` (numbers from 1), at most `jobs` at once, each in its own process,
// updating `rows` and the run record as each ends, with the progress line. `record_failure`
// is the system's reason when the run record could not be written at the end, else empty.
void run_local(const run_setup& setup, const std::vector<uint32_t>& todo, unsigned jobs,
               std::vector<replicate_row>& rows, std::string& record_failure);

}  // namespace kr::replicate
