// The run record: PREFIX.run beside the pedigree file, written after the run when the record is on.
#pragma once
#include <string>
#include <string_view>

#include "model/run_record_fields.h"
#include "model/settings.h"

namespace kr {

// The console line of a `set record on` that this build refuses.
constexpr const char* msg_record_unsupported = "ERROR: this kinroll was built without SHA-256 (libcrypto): no run record.";

// "ERROR: the run record NAME would replace another file of this run.": the refusal of a simulate
// whose record would take the name of its command file or script.
std::string record_name_refusal(const std::string& record_name);
// "ERROR: the script NAME would replace the run record of this run.": the refusal of a write loc
// onto the run record written last.
std::string script_name_refusal(const std::string& script_name);

// Writes the record of the run just ended (the pedigree file closed), its checksum taken from the
// pedigree file as it now is, and names it on the console.
void write_run_record(const model_settings& m, run_facts facts);

}  // namespace kr
