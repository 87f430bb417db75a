// The VCF and BCF writer, through htslib; only a kinroll-export built with htslib has it.
#pragma once

#include <string>

#include "tools/export/vcf_export.h"
#include "tools/reader/run_files.h"

namespace kr {

// Writes the run to `path` in `form` ("-" standard output), with the index to `index_path` when
// not empty. On failure `reason` is the system's reason, or the step of htslib that failed.
bool write_vcf(const std::string& path, vcf_form form, const std::string& index_path, int min_shift,
               const run_script& script, const pedigree_data& ped, std::string& reason);

}  // namespace kr
