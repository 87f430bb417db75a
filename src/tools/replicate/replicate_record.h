// The run record of a replicate study: DIR/replicates.tsv, one row per replicate, and the result
// that each replicate leaves in its own folder for the record to take up.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "numeric/seeds.h"

namespace kr::replicate {

// Files in the study's folder DIR.
constexpr const char* record_name = "replicates.tsv";
constexpr const char* study_copy_name = "replicates.cmd";
constexpr const char* sbatch_name = "replicates.sbatch";
constexpr const char* lock_name = "replicates.lock";    // locked by the run that works in DIR
// Files in a replicate's folder.
constexpr const char* result_name = ".replicate";     // the replicate's row, then the files it made
constexpr const char* console_name = "kinroll.log";   // kinroll's console output
constexpr const char* error_name = "kinroll.err";     // kinroll's error stream, when it wrote to it
constexpr const char* then_log_name = "then.log";     // the output of the --then command
constexpr const char* then_error_name = "then.err";   // its error stream, when it wrote to it

constexpr const char* record_header = "replicate\tfolder\tseed1\tseed2\tseed3\tstatus\tseconds\terror";

struct replicate_row {
    uint32_t k = 0;
    std::string folder;    // relative to DIR: r0001 ...
    rand_state seeds = {0, 0, 0};
    int status = -1;       // -1: not run yet; otherwise the exit status of the step that ended it
    double seconds = 0;
    std::string error;     // empty when the replicate succeeded
    bool succeeded() const { return status == 0 && error.empty(); }
};

// r0001 ...: four digits hold every replicate the generator's period allows.
std::string folder_name(uint32_t k);

std::string format_row(const replicate_row& row);
// A row as format_row writes it; nothing when the line is not one.
std::optional<replicate_row> parse_row(const std::string& line);

// The rows of DIR/replicates.tsv in order; empty when there is none. `bad` is set to a
// description when the file exists but is not a run record.
std::vector<replicate_row> read_record(const std::string& dir, std::string& bad);
// Writes the record whole; false with the system's reason in `why`.
bool write_record(const std::string& dir, const std::vector<replicate_row>& rows, std::string& why);

// A replicate's result: its row, and the names of the files in its folder when it ended.
struct replicate_result {
    replicate_row row;
    std::vector<std::string> files;
};
bool write_result(const std::string& folder, const replicate_result& result, std::string& why);
std::optional<replicate_result> read_result(const std::string& folder);

// The replicate is done: its row succeeded and every file it made is still in its folder.
bool still_done(const std::string& dir, const replicate_row& row);

// Writes a file whole through a temporary file of a name of its own beside it, renamed into
// place; false with the system's reason in `why` (the temporary file removed).
bool write_whole(const std::string& path, const std::string& text, std::string& why);

// The text of a file; nothing when it cannot be read.
std::optional<std::string> read_text(const std::string& path);

}  // namespace kr::replicate
