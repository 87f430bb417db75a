// Child processes for kinroll-replicate: started from an argument vector (never through a shell
// string), in a working folder, with chosen standard streams and extra environment variables.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace kr::replicate {

struct child_setup {
    std::vector<std::string> argv;        // argv[0] is the program's path
    std::string folder;                   // working folder; empty: the current one
    int stdin_fd = -1;                    // -1: /dev/null
    int stdout_fd = -1;                   // -1: inherited
    int stderr_fd = -1;                   // -1: where stdout goes
    std::vector<std::string> env;         // NAME=value entries replacing or adding to the environment
};

// Starts the child; -1 when it could not be started (errno set).
pid_t start_child(const child_setup& setup);

// The exit status of a waited-for child: its code, or 128 + the signal that ended it.
int exit_code(int wait_status);

// Starts the child and waits for it.
int run_child(const child_setup& setup);

// Starts the child with its standard output and error into `output`, and waits for it.
int run_captured(child_setup setup, std::string& output);

// The folder of the running program (from /proc/self/exe), without a trailing slash.
std::string program_folder();

}  // namespace kr::replicate
