// The program's command line: kinroll [FILE...], kinroll --help, kinroll --version.
#pragma once
#include <string>
#include <vector>

namespace kr {

struct program_arguments {
    enum class action { run, help, version, usage_error } what = action::run;
    std::vector<std::string> files;   // run: the command files, in order (none: the console)
    std::string refused;              // usage_error: the argument not understood
};

// --help (-h) and --version anywhere before "--" win, in that order; any other argument that
// begins with "-" (but "-" itself) is a usage error; the rest, and all after "--", are files.
program_arguments parse_arguments(int argc, const char* const* argv);

// Runs the program for its command line; returns the exit status.
int run_program(int argc, const char* const* argv);

}  // namespace kr
