// The command loop: start-up, banner, reading and dispatching command lines, end of input.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "numeric/random.h"
#include "text/words.h"
#include "model/settings.h"
#include "text/fixed_text.h"

namespace kr {

struct interpreter_state {
    int input_level = 1;
    int32_t line_count = 0;
    bool prompt_on = false;
    bool echo_on = false;
    int32_t job_start = 0;
    fixed_text<max_file_name> command_file_name;
    char command_line[max_line];
};

// Runs the whole program; returns the exit status. Without files the commands come from the
// console and the status is 0 (128 + N after a run stopped by signal N). With files, each is
// read in turn as an include at the console reads it, and then the program ends as at a stop:
// status 2 when a file could not be read, else 1 when a console line began "ERROR:", else 0.
int command_loop(const std::vector<std::string>& files = {});
// The same with the session's generator given: the caller reads it afterwards (its draws).
int command_loop(generator& rng, const std::vector<std::string>& files = {});

}  // namespace kr
