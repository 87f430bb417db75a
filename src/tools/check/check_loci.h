// The rows of kinroll-check about the loci: recombination in each interval of the map, the
// markers' allele frequencies against their table, and the co-twins' genotypes.
#pragma once

#include <vector>

#include "tools/check/check_table.h"
#include "tools/reader/run_files.h"
#include "tools/reader/run_record_reader.h"

namespace kr {

// The markers' allele table and the map of the record into the options (check_options says how
// they are used).
void take_record_loci(const run_record& r, check_options& opt);

// One row per interval between two neighbouring loci of the file's map (markers, and the trait
// locus when the file holds it): the share of recombinants among the fully informative meioses,
// those whose parent is heterozygous at both loci, so that the slot it gave is known at each
// (the file shows every parent's phase: slot 1 is the copy from the father). Expected: the
// Haldane fraction of the map's distance (through the trait locus when the file leaves it out;
// a distance below 0 gives no recombination, as in kinroll), from the record's positions when
// they are the script's, else within the script's two decimals. Meioses are independent: z from
// the binomial tail. A co-twin's genotypes are its twin's and not a meiosis of their own.
void recombination_rows(const run_script& script, const pedigree_data& ped, const check_options& opt,
                        std::vector<check_row>& rows);

// The same in steps, a family at a time.
struct recombination_interval {
    int a, b;                    // columns of the two loci
    double expected, low, high;  // the recombination fraction
    double cm;                   // the distance
    bool through_qtl;            // the trait locus, not in the file, lies between
    double meioses = 0, recombinants = 0;
};
struct recombination_tally {
    std::vector<recombination_interval> intervals;
    std::vector<int> given;  // room: the slot given at each column
    std::vector<int> ends;   // the columns at the ends of the intervals, each once
};
recombination_tally recombination_begin(const run_script& script, const check_options& opt);
void recombination_family(const run_script& script, const pedigree_data& ped, const family_record& f,
                          recombination_tally& t);
void recombination_rows_of(const run_script& script, const recombination_tally& t, std::vector<check_row>& rows);

// The founders' allele frequencies of one marker (or of markers pooled) against the table:
// `counts[a]` copies of allele a among the founders. The row shows the allele farthest from its
// expected frequency (in binomial tail z); its z is moved to the chance of the farthest of the
// table's alleles being that far (a Bonferroni bound over them; one test for two alleles).
check_row marker_frequency_row(const std::string& name, const std::vector<double>& counts,
                               const std::vector<double>& frequencies);

// Heterozygosity expected of the table: 1 - the sum of squared frequencies.
double expected_heterozygosity(const std::vector<double>& frequencies);

// For the MZ pairs (the co-twin first in its family, the twin after it): the co-twins whose
// markers are neither untyped (kinroll's MZ family) nor their twin's (a zygote of a shape read
// from a file), and the pairs whose trait-locus or polygene alleles differ (the co-twin takes
// its twin's). Counts expected to be 0; no rows without MZ pairs.
void cotwin_rows(const run_script& script, const pedigree_data& ped, std::vector<check_row>& rows);

// The same in steps, a family at a time.
struct cotwin_tally {
    long pairs = 0, typed = 0, unlike = 0;
};
void cotwin_family(const run_script& script, const pedigree_data& ped, const family_record& f, cotwin_tally& t);
void cotwin_rows_of(const run_script& script, const cotwin_tally& t, std::vector<check_row>& rows);

}  // namespace kr
