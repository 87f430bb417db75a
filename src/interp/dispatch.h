// The dispatch table: which command a line's first words name, and its handler.
#pragma once
#include "interp/command_loop.h"

namespace kr {

struct loop_context {
    interpreter_state& st;
    command_words& words;
    model_settings& settings;
    generator& rng;        // the session's generator: set seeds sets it, simulate draws from it
    int stop_signal = 0;   // the signal that stopped a simulate run
};

// interrupted: a run was stopped by a signal; the program ends with status 128 + stop_signal.
enum class after_row { next_line, reset, end_of_input, interrupted };

// Runs the first row of the table that matches the current words.
after_row dispatch(loop_context& cx);

}  // namespace kr
