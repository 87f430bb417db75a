// The tests of a twin power study, named by the component they drop, their p-values, and the
// power the model's expected covariances (or tables) give.
#pragma once
#include <string_view>

#include "power/twin_models.h"

namespace kr::power {

struct test_def {
    const char* name;     // as --test takes it
    model_kind full, reduced;
};
constexpr test_def tests[] = {
    {"C", model_kind::ace, model_kind::ae},   // the shared environment
    {"A", model_kind::ace, model_kind::ce},   // the additive genetic component
    {"D", model_kind::ade, model_kind::ae},   // dominance
};
constexpr int test_count = 3;
// The test of that name, or -1.
int test_index(std::string_view name);

// The likelihood-ratio statistic: -2LL of the reduced model minus the full one's, at least 0.
double chi_square(const model_fit& full, const model_fit& reduced);
// P(chi-square(1) > x), and the 50:50 mixture of chi-square(0) and chi-square(1) for a component
// on its boundary (half of it for x > 0, 1 at 0).
double p_chisq1(double x);
double p_mixture(double x);

// The standard normal quantile to full precision (Newton's steps from AS 111's value).
double normal_quantile(double p);
// The critical value of chi-square(1) at level alpha.
double chisq1_critical(double alpha);
// P(chi-square(1, ncp) > x), the power of a test of non-centrality ncp.
double noncentral_chisq1_upper(double x, double ncp);

// The exact 95% interval (Clopper and Pearson) of a proportion of hits in n.
void binomial_interval(int hits, int n, double& lo, double& hi);

// The true components of a study's trait (A with the major gene's additive part, C, D the major
// gene's dominance, E) and, for classes, the liability's thresholds; `known` is false where the
// model's pairs do not follow the twin models (an X-linked major gene; classes over a major
// gene, whose liability is not normal).
struct study_truth {
    bool known = false;
    double a = 0, c = 0, d = 0, e = 0;
    int32_t classes = 0;
    double thresholds[max_classes] = {};   // standardised
};
study_truth truth_of(const model_settings& m);

// The statistics a replicate of n_mz and n_dz pairs would have if its moments (or tables) were
// the model's expected ones.
twin_stats expected_stats(const study_truth& t, double n_mz, double n_dz);

}  // namespace kr::power
