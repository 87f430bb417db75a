// The rows of kinroll-check: observed value, expected value from the model, standard error, z, verdict.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/run_files.h"

namespace kr {

struct check_options {
    bool selected = false;  // families selected through probands: no expected value for trait rows
    int polygenes = 0;      // from a run record when the file has no polygene columns; 0 not known
};

// A jackknife over fewer families gives no z: its standard error is too rough.
constexpr int fewest_families_for_z = 20;

struct check_row {
    std::string name;
    bool integer = false;  // a count
    double observed, expected, se;  // NaN when there is none
    double expected_low, expected_high;  // the range the expected value is known within; NaN: exact
    int families = -1;     // families of the jackknife; -1 when the row has none
    bool share = false;    // observed is a proportion of persons or alleles ...
    double trials = 0;     // ... of this many
    double fisher_se;      // a correlation: the s.e. of atanh(observed), on whose scale z is taken
    bool exact = false;    // ok only when observed equals expected
    bool nominal = false;  // the expected value holds only approximately: never CHECK
    bool flagged = false;  // CHECK whatever the numbers (the file's shape is wrong)
    std::string no_z;      // why the row gives no z, when it gives none
    std::string note;
    double z;              // set by finish_row
    std::string status;    // "ok", "CHECK", "nominal" or "-" (nothing to compare)
    check_row();
};

// z = the distance from observed to the expected range, over se (for a correlation on Fisher's
// scale, atanh, where the sampling error hardly depends on the correlation); the status: CHECK when
// |z| > 4 (over g families of a jackknife: beyond the quantile of Student's t with g - 1 degrees
// of freedom that has the same tail chance, 5.1 for 20 families), an exact row differs or the
// row is flagged. No z over fewer than 20 families, nor for a share expected in (or outside the
// class for) fewer than 20 of its trials, nor with a standard error of 0: a share that is 0 or 1
// in every family (an empty class) is then CHECK only when the expected share makes that less
// likely than |z| > 4 would be.
void finish_row(check_row& r);

std::vector<check_row> run_checks(const run_script& script, const pedigree_data& ped, const check_options& opt);

void print_check_table(std::ostream& out, const run_script& script, const pedigree_data& ped,
                       const std::vector<check_row>& rows);

int rows_with_status(const std::vector<check_row>& rows, const std::string& status);

}  // namespace kr
