// Sums of one pass over a pedigree file for kinroll-check: trait, relatives, trait locus, markers.
#pragma once

#include <vector>

#include "tools/check/family_stats.h"
#include "tools/check/model_expectations.h"
#include "tools/check/relatives.h"
#include "tools/reader/run_files.h"

namespace kr {

constexpr int markers_shown_singly = 8;  // more markers share one pooled row

// Everything gathered family by family in one pass over the pedigree file.
struct gathered {
    static constexpr int kinds = 5;
    family_sums founders, male_founders, female_founders;  // trait value (two classes: affected)
    family_sums pairs[kinds];                              // trait of relatives (correlations)
    family_sums concordant[kinds];                         // two-class: both affected, of pairs with one
    family_sums children_affected;
    std::vector<family_sums> founders_in_class;            // three or more classes
    family_sums genotype[3], male_genotype[2];             // trait by trait-locus genotype
    family_sums qtl_allele1, polygene_allele1;
    std::vector<family_sums> het;                          // per marker, or one pooled
    std::vector<std::vector<double>> allele_counts;        // per marker row, by allele number
    double founders_by_sex[3] = {0, 0, 0};
    double carrier_families[kinds] = {0, 0, 0, 0, 0};  // expected, of the families with such pairs
    bool counting = true;  // the counts beside the sums (founders by sex, alleles, carrier families) added
    bool xlinked = false;  // the script's trait, as gather_begin found it
    std::vector<family_sums*> all;                     // every one of the sums above
    std::vector<relative_pair> pairs_of_family;        // room for one family's pairs
    gathered() = default;
    gathered(const gathered&) = delete;  // `all` points into it
    gathered& operator=(const gathered&) = delete;
};

// The kinds of relatives in the order of gathered::pairs, and their names in the table.
constexpr pair_kind kind_order[gathered::kinds] = {pair_kind::mz, pair_kind::full_sibs, pair_kind::parent_offspring,
                                                   pair_kind::spouses, pair_kind::half_sibs};
constexpr const char* kind_names[gathered::kinds] = {"MZ pairs", "full sibs", "parent-offspring", "spouses",
                                                     "half sibs"};

struct column_roles {
    int qtl = -1;
    std::vector<int> polygenes, markers;
};

column_roles roles_of(const run_script& s);

// Trait values enter the sums less `centre`, for precision.
// `carriers` gives each founder's chance of a rare trait-locus genotype.
void gather(const run_script& script, const pedigree_data& ped, const column_roles& cols, double centre,
            const carrier_chances& carriers, gathered& g);

// The same in steps: the sums started, then one family at a time (of any data it is in). With
// the sums in their readings without rows (first_reading, second_reading), a file may be read
// twice in place of being held.
void gather_begin(const run_script& script, const column_roles& cols, gathered& g);
void gather_family(const run_script& script, const pedigree_data& ped, const family_record& f, const column_roles& cols,
                   double centre, const carrier_chances& carriers, gathered& g);

}  // namespace kr
