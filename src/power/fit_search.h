// One maximum-likelihood search by NLopt, shared by the twin models and the sex-limitation
// models: the free parameters, their bounds, the objective with its gradient, at most one linear
// constraint, and the test that the point found is a minimum within the bounds.
#pragma once
#include <cstdint>
#include <vector>

namespace kr::power {

// The most free parameters of a search: the threshold model's three components and nine
// thresholds.
constexpr unsigned max_parameters = 12;

// The free parameters x, their bounds, the objective with its gradient, and at most one linear
// constraint sum(coef x) <= limit.
struct problem {
    std::vector<double> x, lower, upper, constraint;
    // A bound of the model (a component at 0) or only of the search (a threshold's box): a
    // minimum found on a search bound is none, the likelihood rising on beyond it.
    std::vector<bool> model_bound;
    double limit = 0;
    double (*f)(const double* x, double* grad, void* data) = nullptr;
    void* data = nullptr;
};

// SLSQP first; a point it leaves that is not a minimum is taken on by MMA and SLSQP again. The
// best point stays in p.x, its objective in value; false: no minimum was found.
bool minimise(problem& p, double& value, int32_t& evaluations);

}  // namespace kr::power
