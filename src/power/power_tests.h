// The tests of a twin power study, named by the component they drop, their p-values, and the
// power the model's expected covariances (or tables) give.
#pragma once
#include <string_view>

#include "power/sexlim_models.h"
#include "power/twin_models.h"

namespace kr::power {

// A test compares two twin models (model_kind) or, with `sexed`, two sex-limitation models
// (sexlim_kind); df parameters are dropped, one of them onto its boundary.
struct test_def {
    const char* name;       // as --test takes it
    const char* dropping;   // the models, as the table shows them
    bool sexed;
    int full, reduced;
    int df;
};
constexpr test_def tests[] = {
    {"C", "ACE to AE", false, int(model_kind::ace), int(model_kind::ae), 1},   // the shared environment
    {"A", "ACE to CE", false, int(model_kind::ace), int(model_kind::ce), 1},   // the additive genetic component
    {"D", "ADE to AE", false, int(model_kind::ade), int(model_kind::ae), 1},   // dominance
    // rg free to rg = 1, on its bound
    {"rg", "rg to 1", true, int(sexlim_kind::by_sex), int(sexlim_kind::common), 1},
    // to no sex difference: the males' A, C and E to the females', rg to 1
    {"sex", "to no sex", true, int(sexlim_kind::by_sex), int(sexlim_kind::same), 4},
};
constexpr int test_count = 5;
// The test of that name, or -1.
int test_index(std::string_view name);

// The likelihood-ratio statistic: -2LL of the reduced model minus the full one's, at least 0.
double chi_square(const model_fit& full, const model_fit& reduced);
// P(chi-square(1) > x), and the 50:50 mixture of chi-square(0) and chi-square(1) for a component
// on its boundary (half of it for x > 0, 1 at 0).
double p_chisq1(double x);
double p_mixture(double x);
// The same for df degrees of freedom: P(chi-square(df) > x) (df 0: a point at 0), and the
// 50:50 mixture of chi-square(df - 1) and chi-square(df) of a test whose df parameters include
// one on its boundary.
double p_chisq(double x, int df);
double p_mixture(double x, int df);

// The standard normal quantile to full precision (Newton's steps from AS 111's value).
double normal_quantile(double p);
// The critical value of chi-square(1) at level alpha.
double chisq1_critical(double alpha);
// P(chi-square(1, ncp) > x), the power of a test of non-centrality ncp.
double noncentral_chisq1_upper(double x, double ncp);
// The critical values of chi-square(df) and of the mixture at level alpha, and the power of
// chi-square(df) with non-centrality ncp beyond x.
double chisq_critical(double alpha, int df);
double mixture_critical(double alpha, int df);
double noncentral_chisq_upper(double x, int df, double ncp);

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
    // By sex (a, c, d, e above are the females'): the males' components, the covariances of a
    // male's and a female's genes (A and D, as for a pair of MZ twins) and family values, and
    // the means; without sex in the model the males' are the females'.
    double am = 0, cm = 0, dm = 0, em = 0;
    double a_cross = 0, c_cross = 0, d_cross = 0;
    double mean_f = 0, mean_m = 0;
};
study_truth truth_of(const model_settings& m);

// The statistics a replicate of n_mz and n_dz pairs would have if its moments (or tables) were
// the model's expected ones.
twin_stats expected_stats(const study_truth& t, double n_mz, double n_dz);
// The same for the five sex groups, of n[g] pairs each.
twin_stats expected_sex_stats(const study_truth& t, const int64_t n[sex_group_count]);

}  // namespace kr::power
