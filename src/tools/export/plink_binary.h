// PLINK binary files from a run: PREFIX.bed (SNP-major), PREFIX.bim and PREFIX.fam.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/export/genotype_rows.h"
#include "tools/export/plink_export.h"
#include "tools/reader/run_files.h"

namespace kr {

// The two allele codes of a column as PLINK's .bim names them: allele 1 the smaller allele number
// in the data, allele 2 the larger; "0" (PLINK's missing code) in allele 1 when only one is
// seen, in both when none is. The column must have at most two (multiallelic_columns).
struct bim_alleles {
    int a1 = 0;
    int a2 = 0;
};
bim_alleles column_alleles(const allele_census& census, int column);
bim_alleles column_alleles(const pedigree_data& ped, int column);

// FID IID PAT MAT SEX PHENOTYPE, as the six leading fields of the text export.
void write_plink_fam(std::ostream& out, const run_script& script, const pedigree_data& ped);
// Chromosome, name, Morgans and base-pair position as in the text export's map, then the two alleles.
void write_plink_bim(std::ostream& out, const std::vector<plink_variant>& map, const allele_census& census);
void write_plink_bim(std::ostream& out, const std::vector<plink_variant>& map, const pedigree_data& ped);
// The magic bytes 6c 1b and 01 (SNP-major), then for each variant two bits per person, four persons
// a byte from the low bits up: 00 allele 1 twice, 10 both alleles, 11 allele 2 twice, 01 missing.
// In steps: the magic bytes, then the block of variants that `rows` holds (`alleles` of every
// variant); or a whole run at once.
void write_plink_bed_magic(std::ostream& out);
void write_plink_bed_rows(std::ostream& out, const genotype_rows& rows, const std::vector<bim_alleles>& alleles);
void write_plink_bed(std::ostream& out, const pedigree_data& ped);

}  // namespace kr
