// The run record's writer.
#include "simulate/run_record.h"

#include "model/file_sha256.h"
#include "text/streams.h"

namespace kr {

std::string record_name_refusal(const std::string& record_name) {
    return "ERROR: the run record " + record_name + " would replace another file of this run.";
}

std::string script_name_refusal(const std::string& script_name) {
    return "ERROR: the script " + script_name + " would replace the run record of this run.";
}

// Needs the pedigree file closed beforehand, both for a checksum of its full contents and because
// the record goes out on stream_output, the stream the families were written to. facts is a copy,
// so the checksum set here does not reach the caller.
void write_run_record(const model_settings& m, run_facts facts) {
    const std::string name = run_record_name(m.pedigree_file.view());
    facts.sha256 = sha256_of_file(std::string(m.pedigree_file.trimmed()));
    if (facts.sha256.empty()) facts.sha256 = sha256_none;
    open_stream(stream_output, name);
    cut_stream(stream_output);
    write_with_layout(stream_output, "(a)", {run_record_format});
    for (const run_field_row& row : run_fields) {
        if (!field_written(row, m)) continue;
        const std::string values = field_values(row.field, m, facts);
        // A field with no values is written as its key alone, without a trailing space.
        const std::string line = values.empty() ? std::string(row.key) : std::string(row.key) + " " + values;
        write_with_layout(stream_output, "(a)", {std::string_view(line)});
    }
    close_stream(stream_output);
    write_with_layout(stream_console, "(3a)", {"Run record in \"", std::string_view(name), "\"."});
}

}  // namespace kr
