// What a run record brings to kinroll-check: the model at full precision in place of the script's
// three decimals, the selection rule, the number and shape of the families, the file's checksum.
#pragma once
#include <string>
#include <vector>

#include "tools/check/check_table.h"
#include "tools/reader/run_files.h"
#include "tools/reader/run_record_reader.h"

namespace kr {

// The note of the families row when there is no record.
constexpr const char* no_record_note = "no run record: the number of families cannot be checked";

// The summary's values from the record: exact (no printed interval), VA 0 when the run had no
// polygenes (it then adds no polygenic part). The script's own forms (which trait lines it has)
// stay. `mismatch` names the first value that the script prints otherwise than the record holds
// (the record is then of another run), empty when they agree.
void take_record_summary(const run_record& r, model_summary& s, std::string& mismatch);

// The options the record decides: the selection rule, the number of polygenes.
void take_record_options(const run_record& r, check_options& opt);

// The rows the record checks, put into the table that run_checks made: the counts of families,
// persons, founders, children, MZ and half-sib families against the record (exact), every family's
// number of children against the record's, and the rows "run record" and "SHA-256, pedigree file"
// after the counts. Without a record (nullptr) the families row says that it cannot be checked.
// `sha256` is the pedigree file's digest as read now; `mismatch` as take_record_summary gave it.
void record_rows(std::vector<check_row>& rows, const run_record* r, const pedigree_data& ped, const std::string& sha256,
                 const std::string& mismatch);

}  // namespace kr
