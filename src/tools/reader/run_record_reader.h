// The tools' reader of a run record (PREFIX.run, see model/run_record_fields.h): the settings the
// run had, at full precision, and what it did.
#pragma once
#include <istream>
#include <string>

#include "model/run_record_fields.h"
#include "model/settings.h"
#include "tools/reader/run_files.h"

namespace kr {

struct run_record {
    std::string path;
    model_settings settings;   // every field the record holds; the rest at its defaults
    run_facts facts;
};

// Reads the record at `path`: the format line, then every field of the table once, in order.
// False, with where and why, when it cannot be read or is not a run record.
bool read_run_record(const std::string& path, run_record& out, read_failure& fail);
// The same from a stream; `name` is used in messages and as its path.
bool read_run_record(std::istream& in, const std::string& name, run_record& out, read_failure& fail);

// Whether the file begins with the record's format line (what tells a record from another file).
bool looks_like_run_record(const std::string& path);

// The record beside a pedigree file: its name without a final ".ped", then ".run".
std::string record_beside(const std::string& pedigree_path);

}  // namespace kr
