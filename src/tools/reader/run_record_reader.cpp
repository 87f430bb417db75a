// Reading a run record line by line against the field table that the writer follows.
#include "tools/reader/run_record_reader.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace kr {

// Reads a run record by walking its lines and the run_fields table in step, and names or
// recognises such a file. The path overload opens the file and hands the stream to the other one,
// which checks the format line and then passes each matching line's values to read_field_values.
// The first mismatch ends the reading with its place and reason in `fail`, and `out` may by then
// be partly filled.
std::string record_beside(const std::string& pedigree_path) { return run_record_name(pedigree_path); }

bool looks_like_run_record(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    return in && std::getline(in, line) && line == run_record_format;
}

bool read_run_record(const std::string& path, run_record& out, read_failure& fail) {
    // Cleared so that the message cannot show an error left by an earlier call; if the open sets
    // none, EIO stands in.
    errno = 0;
    std::ifstream in(path);
    if (!in) {
        fail = {path, 0, 0, std::string("cannot be opened (") + std::strerror(errno != 0 ? errno : EIO) + ")"};
        return false;
    }
    return read_run_record(in, path, out, fail);
}

bool read_run_record(std::istream& in, const std::string& path, run_record& out, read_failure& fail) {
    out = run_record{};
    out.path = path;
    std::string line;
    int number = 1;
    if (!std::getline(in, line) || line != run_record_format) {
        fail = {path, 1, 0, std::string("not a run record: the first line is not \"") + run_record_format + "\""};
        return false;
    }
    bool have_line = false;   // a line read for an optional field that the record left out
    for (const run_field_row& row : run_fields) {
        if (!have_line) {
            ++number;
            if (!std::getline(in, line)) {
                if (row.optional) {
                    // No line was read, so the count goes back; a required field further on is
                    // then reported one past the last line.
                    --number;
                    continue;
                }
                fail = {path, number, 0, std::string("the record ends before its field ") + row.key};
                return false;
            }
        }
        const size_t blank = line.find(' ');
        const std::string key = line.substr(0, blank);
        if (key != row.key) {
            if (row.optional) {
                // The line belongs to a later row, so it is kept and compared again there instead
                // of reading another.
                have_line = true;
                continue;
            }
            fail = {path, number, 1, std::string("expected the field ") + row.key + ", found \"" + key + "\""};
            return false;
        }
        have_line = false;
        const std::string values = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        std::string why;
        if (!read_field_values(row.field, values, out.settings, out.facts, why)) {
            // The column is 1-based and points at the first value: after a key of 4 letters the
            // blank is column 5 and the values start at 6.
            fail = {path, number, int(key.size()) + 2, std::string(row.key) + ": " + why};
            return false;
        }
    }
    if (std::getline(in, line)) {
        fail = {path, number + 1, 0, "more lines than the record's fields"};
        return false;
    }
    if (in.bad()) {
        fail = {path, 0, 0, "cannot be read"};
        return false;
    }
    return true;
}

}  // namespace kr
