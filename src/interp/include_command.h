// The include command: switch reading to a command file.
#pragma once
#include <string_view>

#include "interp/command_loop.h"

namespace kr {

// `first_count` is the word count of the loop's own split of the line.
void include_command(interpreter_state& st, int first_count);

// The file of that name (trailing blanks dropped) becomes the command file, after the
// "Reading commands from" line, as include does. When nothing of that name exists (with
// `readable`, also when it is not a file that can be read, or its name is longer than a
// file name may be), the "Unable to open" line instead, false, and reading stays where it is.
bool read_commands_from(interpreter_state& st, std::string_view name, bool readable = false);

}  // namespace kr
