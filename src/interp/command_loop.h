// The command loop: start-up, banner, reading and dispatching command lines, end of input.
#pragma once
#include <cstdint>

#include "support/words.h"
#include "model/settings.h"
#include "support/fixed_text.h"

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

// Runs the whole program; returns the exit status.
int command_loop();

}  // namespace kr
