// The summary of a power study: one block a number of families (the power of each test with its
// interval, the analytic power, the estimates and their spread, the fits that did not converge),
// the raw per-replicate table, and the power curve's points.
#pragma once
#include <string>
#include <vector>

#include "power/power_tests.h"
#include "power/replicate_pool.h"

namespace kr::power {

struct test_summary {
    int test = 0;              // index into tests
    int used = 0;              // replicates whose both fits converged
    int not_converged = 0;     // replicates with a fit that did not
    int hits_chisq1 = 0, hits_mixture = 0;
    double lo_chisq1 = 0, hi_chisq1 = 0, lo_mixture = 0, hi_mixture = 0;
    bool expected_known = false;
    double ncp = 0, expected_chisq1 = 0, expected_mixture = 0;
};

struct model_summary {
    int converged = 0, not_converged = 0;
    double mean[4] = {}, sd[4] = {};   // A, C, D, E
};

// The sex-limitation models' estimates: Af Cf Ef Am Cm Em rg, the female and the male mean.
constexpr int sexlim_values = 9;
struct sexlim_summary {
    int converged = 0, not_converged = 0;
    double mean[sexlim_values] = {}, sd[sexlim_values] = {};
};

struct nfam_summary {
    int32_t nfam = 0;
    int replicates = 0, failed = 0;
    int64_t pairs[group_count] = {};
    std::vector<test_summary> tests;
    model_summary models[model_count];
    // With a test of the sex-limitation models: the pairs by sex group, the estimates, and the
    // simulated values beside them (where the study's model gives them).
    bool twin_models = true, sex_models = false;
    int64_t sex_pairs[sex_group_count] = {};
    sexlim_summary sex_fits[sexlim_count];
    bool truth_known = false;
    double truth[sexlim_values] = {};
};

nfam_summary summarise(const std::vector<const replicate_outcome*>& outcomes, int32_t nfam, const std::vector<int>& tests,
                       double alpha);

// The text of one block.
std::string format_summary(const nfam_summary& s, bool classes, double alpha);

// The header and one row of the per-replicate table.
std::string tsv_header(int32_t classes, const std::vector<int>& tests);
std::string tsv_row(const replicate_outcome& o, int32_t nfam, uint32_t k, const rand_state& seeds,
                    const std::vector<int>& tests);

}  // namespace kr::power
