// The include command: switch reading to a command file.
#pragma once
#include "interp/command_loop.h"

namespace kr {

// `first_count` is the word count of the loop's own split of the line.
void include_command(interpreter_state& st, int first_count);

}  // namespace kr
