// The sex-limitation models fitted by maximum likelihood on a replicate's five sex groups (MZFF,
// MZMM, DZFF, DZMM, DZOS with the male twin first): the normal likelihood of the pairs, exact for
// complete data, with the means free by sex in every model.
#pragma once
#include <cstdint>

#include "power/twin_stats.h"

namespace kr::power {

enum class sexlim_kind : int {
    by_sex,   // A, C and E of each sex and the genetic correlation rg of the opposite-sex pairs
    common,   // the same with rg = 1: the same genes act in both sexes
    scalar,   // the males' components k^2 times the females', rg = 1
    same,     // no sex difference: one A, C and E, rg = 1
};
constexpr int sexlim_count = 4;
const char* sexlim_name(sexlim_kind k);
// The free parameters of a model's covariances (the two means besides).
int sexlim_parameters(sexlim_kind k);

struct sexlim_fit {
    double m2ll = 0;                      // -2 log-likelihood at the estimates
    double af = 0, cf = 0, ef = 0;        // the females' variance components
    double am = 0, cm = 0, em = 0;        // the males'
    double rg = 1;                        // the male and female genes' correlation (rc is 1)
    double mean_f = 0, mean_m = 0;
    int32_t evaluations = 0;
    bool converged = false;
};

// The four models, fitted on their paths (the square roots of the components: af cf ef am cm
// em, at least 0) and rg: the opposite-sex pair's covariance is rg am af / 2 + cm cf, the
// same-sex pairs' as in the twin models. Each model is searched from several starts, its nested
// models' estimates among them, and keeps its best maximum.
void fit_sexlim_models(const twin_stats& s, sexlim_fit fits[sexlim_count]);

// -2 log-likelihood at paths[0..5] and rg = paths[6], the two means profiled out (returned in
// means[0] female, means[1] male when not null); its gradient in grad[0..6] when not null.
double sexlim_m2ll(const twin_stats& s, const double paths[7], double* grad, double* means);

}  // namespace kr::power
