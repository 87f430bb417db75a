// The rows of kinroll-check: observed value, expected value from the model, standard error, z, verdict.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/run_files.h"

namespace kr {

struct check_options {
    bool selected = false;  // families selected through probands: no expected value for trait rows
};

struct check_row {
    std::string name;
    bool integer = false;  // a count
    double observed, expected, se;  // NaN when there is none
    bool exact = false;    // ok only when observed equals expected
    bool nominal = false;  // the expected value holds only approximately: never CHECK
    std::string note;
    double z;              // set by finish_row
    std::string status;    // "ok", "CHECK", "nominal" or "-" (nothing to compare)
    check_row();
};

// z = (observed - expected) / se, and the status: CHECK when |z| > 4 or an exact row differs.
void finish_row(check_row& r);

std::vector<check_row> run_checks(const run_script& script, const pedigree_data& ped, const check_options& opt);

void print_check_table(std::ostream& out, const run_script& script, const pedigree_data& ped,
                       const std::vector<check_row>& rows);

int rows_with_status(const std::vector<check_row>& rows, const std::string& status);

}  // namespace kr
