// The VCF and BCF writer, through htslib; only a kinroll-export built with htslib has it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/export/genotype_rows.h"
#include "tools/export/vcf_export.h"
#include "tools/reader/run_files.h"

namespace kr {

// The run as the writer reads it: its persons in file order (one reading of the file), and its
// genotypes a block of variants at a time (`rows` sized for the block, its variants filled in by
// one reading); each false when its reading fails.
struct vcf_run {
    int persons = 0;
    std::vector<int> tops;          // the highest allele of each variant (vcf_top_allele)
    int block_variants = 1;         // variants a reading fills at most
    bool pedigree_lines = true;     // a ##PEDIGREE line for every person with parents
    std::function<bool(const std::function<void(const person_record&)>&)> each_person;
    std::function<bool(genotype_rows& rows)> fill;
};

// Writes the run to `path` in `form` ("-" standard output), with the index to `index_path` when
// not empty. On failure `reason` is the system's reason, the step of htslib that failed, or
// "" when a reading of the run failed (its caller knows why).
bool write_vcf(const std::string& path, vcf_form form, const std::string& index_path, int min_shift,
               const run_script& script, const vcf_run& run, std::string& reason);

}  // namespace kr
