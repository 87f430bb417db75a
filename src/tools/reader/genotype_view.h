// What the genotype exports hold of a run: the trait locus only when asked for, and the co-twin of an MZ pair typed as its twin.
#pragma once

#include <vector>

#include "tools/reader/run_files.h"

namespace kr {

struct genotype_choice {
    bool with_qtl = false;        // keep the trait locus column ("qtl") among the variants
    bool cotwin_missing = false;  // leave the co-twin's markers untyped, as the pedigree file has them
};

// The run as PLINK, VCF and Merlin get it: the script's columns less the trait locus (unless
// with_qtl), the pedigree data with those columns alone, and in each MZ pair a member untyped at
// a column given the other's two alleles there (unless cotwin_missing). The pair shares its
// parents, so the copy keeps the father|mother order of the twin: MZ twins are identical.
// Everything else (persons, families, the model summary) is the run's own.
void genotype_view(const run_script& script, const pedigree_data& ped, const genotype_choice& choice,
                   run_script& view_script, pedigree_data& view_ped);
// The same in parts: the view's script, once a run, and the view of one family (or of any data)
// into `view_ped`, whose room is reused.
run_script genotype_script(const run_script& script, const genotype_choice& choice);
// The run's columns that the view keeps, in order.
std::vector<int> genotype_columns(const run_script& script, const genotype_choice& choice);
void genotype_family(const run_script& script, const pedigree_data& ped, const genotype_choice& choice,
                     pedigree_data& view_ped);

// The trait locus's column in the pedigree file, or -1 when the file has none (print level 0).
int trait_locus_column(const run_script& script);

}  // namespace kr
