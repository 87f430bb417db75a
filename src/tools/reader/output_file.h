// Outputs written whole or not at all: each regular file through a temporary file beside it, renamed once all are written.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace kr {

// One output of a run. A regular file, or a name not yet taken, is written to a temporary file in
// the folder of its target and renamed onto it by commit_outputs; anything else (a device, a pipe,
// standard output as "-") is written directly and never removed.
struct output_file {
    std::string name;        // as given; "-" is standard output
    std::string target;      // where the file ends up: the name with its symbolic links resolved
    std::string write_path;  // the temporary file, or the name itself when written directly
    bool direct = false;
    bool standard_output = false;
    mode_t mode = 0644;      // of the file it replaces, or what the umask leaves of 0666
    int fd = -1;             // open on write_path (standard output: 1)
    std::string aside;       // while the set is committed: a second name of the old target
    bool aside_by_move = false;  // no hard link there: the old target is moved aside at its turn
};

// "NAME: cannot be written (REASON)", the reason being the system's.
struct output_failure {
    std::string name;
    std::string reason;
    std::string message() const { return name + ": cannot be written (" + reason + ")"; }
};

// The outputs of one run. Whatever is not committed when the set goes (an early return, a failed
// write) is discarded: its temporary files are removed, never anything else.
struct output_set {
    std::vector<std::unique_ptr<output_file>> files;
    bool committed = false;
    output_set() = default;
    output_set(const output_set&) = delete;
    output_set& operator=(const output_set&) = delete;
    ~output_set();
};

// Opens one output: creates its temporary file, or opens the device, pipe or standard output.
// Fails on a folder that cannot be written, a directory, a dangling symbolic link, a regular file
// without write permission.
output_file* open_output(output_set& set, const std::string& name, output_failure& fail);

// Writes through `write` into the output; every write is checked and the first failure's reason kept.
bool write_stream(output_file& out, const std::function<void(std::ostream&)>& write, output_failure& fail);

// For a library that opens its files by name (htslib): the name to open ("-" for standard output).
// The library writes and closes it; commit_outputs takes it from there.
const std::string& library_path(const output_file& out);

// Puts every output in place, all of them or none. Every temporary file is synced, given its
// mode and closed, and the right to replace every target checked, before the first rename; then,
// with every signal held back, each old target is kept aside (a hard link) and the temporary
// files are renamed onto their targets in the order opened. When one rename fails, the outputs
// renamed before it are put back (their old files, or no file where there was none), so that
// the failure leaves every old file.
bool commit_outputs(output_set& set, output_failure& fail);

// Removes the temporary files of a set that is not committed (the destructor calls it).
void discard_outputs(output_set& set);

}  // namespace kr
