// kinroll-check's rows by sex group, with sex in the model: the trait's mean and variance of male
// and female founders, and the correlations of MZ and DZ pairs (MZFF, MZMM, DZFF, DZMM, DZOS), of
// parents and offspring by both sexes, and of brothers, sisters and brother-sister pairs.
#pragma once

#include <vector>

#include "tools/check_table.h"
#include "tools/run_files.h"

namespace kr {

// Appended to `rows` when opt.sex.in_model: expected values from the model with its sex settings
// for an autosomal quantitative trait of families not selected, else observed only.
void sex_group_rows(const run_script& script, const pedigree_data& ped, const check_options& opt,
                    std::vector<check_row>& rows);

}  // namespace kr
