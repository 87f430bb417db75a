// The rows of kinroll-check for a run on a map file, against the map file itself: the file as the
// run read it, the recombination fraction of every interval between neighbouring markers and over
// each chromosome's informative ends (female and male maps for mothers and fathers, Haldane or
// the gamma model of interference), and every marker's founder allele frequencies against the
// file's (or the run's allele table where the file gives none).
#pragma once
#include <string>
#include <vector>

#include "tools/check/check_table.h"
#include "tools/reader/map_run.h"
#include "tools/reader/run_files.h"

namespace kr {

// The recombination fraction at `morgans` under chiasmata as a stationary gamma renewal process
// of shape nu and rate 2 nu per Morgan, each chiasma in the gamete with chance 1/2 (no chromatid
// interference): (1 - P(no chiasma)) / 2. nu 1 is Haldane's (1 - exp(-2 d)) / 2; 0 at or below 0.
double gamma_recombination(double morgans, double nu);

struct map_check_tally {
    const run_map* map = nullptr;
    bool markers_in_file = false;
    std::vector<int> column_of;            // per marker of the map: its column in the file
    std::vector<double> theta_female, theta_male;   // per interval (marker k to k + 1 of one chromosome)
    bool pooled = true;                    // one map function for both sexes
    std::vector<double> meioses, recombinants;      // per interval and sex (female 2k, male 2k + 1)
    // Per chromosome and sex: meioses informative at two markers, recombinant between its first
    // and last informative markers, the sum of their expected fractions and of their variances.
    std::vector<double> end_meioses, end_recombinants, end_expected, end_variance;
    // Per chromosome and sex, over the same meioses: the recombinations seen between successive
    // informative markers less the sum of their expected fractions, summed and squared (the
    // meioses are independent, the intervals within one need not be).
    std::vector<double> switch_sum, switch_expected, excess_sum, excess_squares;
    // The map functions of mothers and fathers at fine steps (the gamma model's is slow to compute
    // for every pair of informative markers of every meiosis).
    std::vector<double> function_female, function_male;
    int alleles = 0;                       // room per marker in `counts` (allele numbers 0 .. alleles)
    std::vector<double> counts;            // founders' copies of each allele, per marker
    std::vector<int> given;                // room: the slot given at each marker
};

map_check_tally map_check_begin(const run_script& script, const run_map& map, int most_alleles);
void map_check_family(const pedigree_data& ped, const family_record& f, map_check_tally& t);

// The map function at `morgans` from its table of steps of map_function_step Morgans (linear
// between them; Haldane's beyond the table's end, where both are within 1e-9 of 1/2).
constexpr double map_function_step = 1e-4;
double tabled_recombination(const std::vector<double>& table, double morgans);

// The rows: the intervals, the chromosomes' recombinations and ends and the markers' frequencies.
// `table` are the frequencies of the run's allele table (empty for fully informative markers),
// for the markers the file gives none; `errors` the run's genotyping error rate (its rows are
// then observed only). Rows of one kind share a fold (many are shown as a few, see fold_rows).
void map_check_rows(const map_check_tally& t, const std::vector<double>& table, double errors,
                    std::vector<check_row>& rows);

}  // namespace kr
