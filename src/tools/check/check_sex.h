// kinroll-check's rows by sex group, with sex in the model: the trait's mean and variance of male
// and female founders, and the correlations of MZ and DZ pairs (MZFF, MZMM, DZFF, DZMM, DZOS), of
// parents and offspring by both sexes, and of brothers, sisters and brother-sister pairs.
#pragma once

#include <vector>

#include "tools/check/check_table.h"
#include "tools/check/family_stats.h"
#include "tools/check/model_expectations.h"
#include "tools/check/sex_settings.h"
#include "tools/reader/run_files.h"

namespace kr {

// The founders of both sexes taken together, with sex in the model: the mixture of the males'
// and the females' distributions in the numbers of male and female founders (its variance the
// two sexes' variances in those shares, and the shares' product times the squared difference of
// the means).
struct founder_mix {
    double mean, variance;
};
founder_mix pooled_founders(const trait_expectations& e, const sex_settings& s, double males, double females);

// Appended to `rows` when opt.sex.in_model: expected values from the model with its sex settings
// for an autosomal quantitative trait of families not selected, else observed only.
void sex_group_rows(const run_script& script, const pedigree_data& ped, const check_options& opt,
                    std::vector<check_row>& rows);

// The same in steps, a family at a time: the sums (about `centre`, the mean of every person's
// trait), each family into them, then the rows. The sums may be read without rows, twice
// (first_reading, second_reading), as run_checks reads a file.
constexpr int sex_groups = 12;
struct sex_group_sums {
    double centre = 0;
    family_sums founders[3], pairs[sex_groups];
};
void sex_groups_begin(sex_group_sums& s, double centre);
void sex_groups_family(const pedigree_data& ped, const family_record& f, sex_group_sums& s);
void sex_group_rows_of(const run_script& script, const check_options& opt, const sex_group_sums& s,
                       std::vector<check_row>& rows);

}  // namespace kr
