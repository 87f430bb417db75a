// The twin models fitted by maximum likelihood on a replicate's statistics: ACE, ADE, AE, CE and
// E, on the normal likelihood of the pairs (exact for complete data) or, for a trait of classes,
// the liability-threshold model on the tables of the twins' classes.
#pragma once
#include <cstdint>

#include "power/twin_stats.h"

namespace kr::power {

enum class model_kind : int { ace, ade, ae, ce, e };
constexpr int model_count = 5;
const char* model_name(model_kind k);

// Which variance components a model frees.
struct model_terms {
    bool a, c, d;
};
model_terms terms_of(model_kind k);

struct model_fit {
    double m2ll = 0;            // -2 log-likelihood at the estimates
    double a = 0, c = 0, d = 0, e = 0;   // variance components (of the liability, for classes)
    double mean = 0;            // the one mean of every twin (0 on the liability scale)
    double thresholds[max_classes] = {};  // classes - 1 of them, ascending (classes only)
    int32_t evaluations = 0;
    bool converged = false;
};

// The normal model: one mean for both twins of both groups (the mean structure of the OpenMx
// twin script), the MZ covariance A + C + D and the DZ covariance A/2 + C + D/4, the variance
// A + C + D + E; the components at least 0.
model_fit fit_normal(const twin_stats& s, model_kind k);

// The liability-threshold model: liabilities of mean 0 and variance 1 = A + C + D + E, the
// classes cut by thresholds shared by both twins and both groups.
model_fit fit_threshold(const twin_stats& s, model_kind k);

// -2 log-likelihood of the normal model at the given components, the mean profiled out; its
// gradient in grad[0..3] (A, C, D, E) when grad is not null. For the tests.
double normal_m2ll(const twin_stats& s, const double comps[4], double* grad, double* mean);
// -2 log-likelihood of the threshold model at the components and thresholds.
double threshold_m2ll(const twin_stats& s, const double comps[4], const double* thresholds, double* grad_comps,
                      double* grad_thresholds);

}  // namespace kr::power
