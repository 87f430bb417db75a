// The rows of kinroll-check: observed value, expected value from the model, standard error, z, verdict.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/check/sex_settings.h"
#include "tools/reader/map_run.h"
#include "tools/reader/run_files.h"

namespace kr {

struct check_options {
    bool selected = false;  // families selected through probands: no expected value for trait rows
    int polygenes = 0;      // from a run record when the file has no polygene columns; 0 not known
    // From a run record, what the script does not say of the loci: the markers' allele table
    // (frequencies of alleles 1 to nall, shared by every marker; empty when not known) or that
    // they are fully informative, and the map (positions in cM of every locus in map order, the
    // trait locus at index map_qtl; empty when not known).
    std::vector<double> marker_frequencies;
    bool perfect_markers = false;
    std::vector<double> map_cm;
    int map_qtl = -1;
    // Sex in the model (the record's, else the summary's): the rows by sex group, in place of the
    // pooled trait rows' expected values.
    sex_settings sex;
    // From a run record of `read families`: the values of its shapes field (empty for today's
    // kinds of family). The families are then held to their shapes and the relatives to kinship.
    std::string shapes;
    // From a run record of a run on a map file: the map file (the rows against it, in place of
    // the script's map), and the run's genotyping error rate (its marker rows observed only).
    // The run's allele table (frequencies; empty for fully informative markers) serves the markers
    // the map file gives none; the table's own rows are then left to the markers without.
    const run_map* map = nullptr;
    std::vector<double> map_table;
    double error_rate = 0;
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
    bool binomial = false; // ... each independent of the others: z from the binomial tail
    bool z_given = false;  // z was worked out by the row's maker (several alleles at once)
    double fisher_se;      // a correlation: the s.e. of atanh(observed), on whose scale z is taken
    bool cube_root = false;  // a variance: z on the scale of its cube root
    bool exact = false;    // ok only when observed equals expected
    bool nominal = false;  // the expected value holds only approximately: never CHECK
    bool flagged = false;  // CHECK whatever the numbers (the file's shape is wrong)
    std::string no_z;      // why the row gives no z, when it gives none
    std::string note;
    double z;              // set by measure_row
    double chance;         // an empty or full class: the chance of so many families alike, at most
    double limit;          // the |z| limit the row was held to (NaN: none)
    std::string status;    // "ok", "CHECK", "nominal" or "-" (nothing to compare)
    // Rows of one kind that may be many (one a marker): beyond a few, fold_rows shows them as a
    // row of this name and the farthest of them; `folded` the rows with a z it stands for.
    std::string fold;
    int folded = 0;
    check_row();
};

// z = the distance from observed to the expected range, over se (for a correlation on Fisher's
// scale, atanh, where the sampling error hardly depends on the correlation). A share's standard
// error is taken at the expected proportion: of independent trials (alleles, meioses) z comes
// from the exact binomial tail, and the s.e. shown is the binomial one; of persons (a class),
// the jackknife's s.e. scaled from the observed to the expected proportion. No z over fewer than
// 20 families, for a share of persons expected in (or outside the class for) fewer than 20 of
// its trials, nor with a standard error of 0: a share that is 0 or 1 in every family (an empty
// class) gives instead the chance of that, at most.
void measure_row(check_row& r);

// The status against the table's limit of |z| (table_z_limit): CHECK beyond it (over g families
// of a jackknife: beyond the t quantile of the same tail chance, 5.1 for 20 families and a limit
// of 4), when an empty class is less likely than that, an exact row differs or the row is flagged.
void judge_row(check_row& r, double limit);

void finish_row(check_row& r, double limit = 4);

// The rows that a correct run could see beyond the limit by chance: those with a z or a chance.
int tested_rows(const std::vector<check_row>& rows);

// Every row measured, then judged against the limit of the table's tested rows, which it returns.
double finish_rows(std::vector<check_row>& rows);

// Of the judged rows of one fold, when there are more than rows_before_folding: a row named by
// the fold (how many, how many to CHECK, the largest |z|; CHECK when any is) and after it the
// rows_shown_folded farthest (every one to CHECK among them first, up to most_checks_shown).
constexpr size_t rows_before_folding = 12;
constexpr size_t rows_shown_folded = 5;
constexpr size_t most_checks_shown = 20;
void fold_rows(std::vector<check_row>& rows);

std::vector<check_row> run_checks(const run_script& script, const pedigree_data& ped, const check_options& opt);

// The persons and trait total of the families that a reading gives, ahead of the readings.
using trait_scan = std::function<bool(trait_total&)>;

// The same checks over families that `read` gives, read three times (the counts, Mendel and the
// loci; the trait's sums; the jackknife's values with each family left out), so that nothing of
// the file need be held but each family's record, which `shapes` receives (no persons; indices
// into nothing) for the rows of a run record. With `scan`, which gives the trait's mean ahead,
// the first two readings are one (the rows the same). With `sums_read`, the readings after the
// first are its own: of the same file, filling at least what the trait's sums use (a founder's
// alleles, a child's at the trait locus). False when a reading fails.
bool run_checks(const run_script& script, const family_reading& read, const check_options& opt,
                std::vector<check_row>& rows, pedigree_data& shapes, const trait_scan& scan = {},
                const family_reading& sums_read = {});

void print_check_table(std::ostream& out, const run_script& script, const pedigree_data& ped,
                       const std::vector<check_row>& rows);

int rows_with_status(const std::vector<check_row>& rows, const std::string& status);

}  // namespace kr
