// PLINK 1.9 text files from a run: PREFIX.ped, PREFIX.map and the covariate file PREFIX.cov.
#pragma once

#include <bitset>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tools/export/genotype_rows.h"
#include "tools/export/text_buffer.h"
#include "tools/reader/run_files.h"

namespace kr {

struct plink_variant {
    int chromosome = 1;   // 1 for the map, 23 when X-linked; 2, 3, ... for the polygenes
    std::string name;
    double morgans = 0;
    long long bp = 1;
    // On a map file: the chromosome as the file names it, which the files write in place of the
    // number (0, unplaced, for the polygenes of such a run); "" for a script's one chromosome.
    std::string contig;
};

// The variants in the order of the pedigree file's genotype columns. On a map file each locus on
// its chromosome at the file's base pair, or without one at the nominal position of its cM,
// increasing from the chromosome's start (as kinroll's own .bim); the polygenes unplaced
// (chromosome 0) at positions 1, 2, ...
std::vector<plink_variant> plink_map(const run_script& script);
// Whether the run's loci carry the chromosomes of a map file (a run made from its run record).
bool on_map_file(const run_script& script);
// The chromosome of a variant as PLINK's .map and .bim write it.
std::string plink_chromosome(const plink_variant& v);

// The alleles seen in each genotype column of a run (bit a for allele a; 0, untyped, not
// counted), gathered family by family. Room for every allele number the reader takes.
using allele_set = std::bitset<most_marker_alleles + 1>;
static_assert(most_marker_alleles <= 255, "a genotype row's allele fits a byte");
struct allele_census {
    std::vector<allele_set> seen;
};
void add_alleles(allele_census& census, const pedigree_data& ped);
allele_census census_of(const pedigree_data& ped);

// The genotypes of `ped` at the variants of `rows`, as the persons first_person, ... of the rows.
void add_genotype_rows(genotype_rows& rows, const pedigree_data& ped, int first_person);

// Columns with more than two distinct alleles in the data (0, untyped, not counted).
struct allele_excess {
    int columns = 0;       // how many
    int first = -1;        // the first of them
    int first_alleles = 0; // its number of distinct alleles
};
allele_excess multiallelic_columns(const allele_census& census);
allele_excess multiallelic_columns(const pedigree_data& ped);

// The six leading fields of a person's line (FID IID PAT MAT SEX PHENOTYPE), blank-separated;
// the phenotype of a two-class trait as 1 unaffected / 2 affected, any other as written.
void write_plink_person(text_buffer& out, const run_script& script, const person_record& p);
void write_plink_phenotype(text_buffer& out, const run_script& script, const person_record& p);

void write_plink_ped(std::ostream& out, const run_script& script, const pedigree_data& ped);
void write_plink_map(std::ostream& out, const std::vector<plink_variant>& map);
// The covariate file: its header line (unless with_header is false: the rows of a later family),
// then a line per person.
void write_plink_cov(std::ostream& out, const pedigree_data& ped, bool with_header = true);

}  // namespace kr
