// Sex in the model as kinroll-check reads it: the males' mean difference and variances, and the
// male-female correlations of the polygenic values and the family environments.
#pragma once

#include "model/settings.h"
#include "tools/reader/run_files.h"

namespace kr {

struct sex_settings {
    bool in_model = false;   // set males, or a correlation below 1
    bool males = false;      // the males have their own mean and variances
    double male_mean = 0;    // their mean less the females'
    double va = 0, vc = 0, ve = 0;   // theirs (with males)
    double rg = 1, rc = 1;
    bool exact = false;      // from a run record (else the summary's three decimals)
};

// From the summary's lines ("Male mean", "VA male", ..., "Male-female rG", "Male-female rC").
sex_settings sex_from_summary(const model_summary& s);
// From a run record's settings; the polygenic variance is 0 without polygenes.
sex_settings sex_from_record(const model_settings& m);

}  // namespace kr
