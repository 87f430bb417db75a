// The shell escape: show the command, then run it through the system shell.
#pragma once
#include <string_view>

namespace kr {

void shell(std::string_view line);

// Runs a shell escape's command: by /bin/sh, the program waiting for it. An in-process driver
// that must start no program (the fuzz target) puts one of its own.
extern void (*run_shell)(const char* command);

}  // namespace kr
