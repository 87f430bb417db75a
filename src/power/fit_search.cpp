// The search of fit_search.h over NLopt's SLSQP and MMA.
#include "power/fit_search.h"

#include <nlopt.h>

#include <cmath>

namespace kr::power {

namespace {

// Runs NLopt over a bounded problem of at most one linear constraint and accepts a point only
// after its own test of the gradient. The optimiser reaches the problem through two callbacks, one
// counting its calls. Each attempt starts from the best point so far, kept in p.x, and the first
// attempt to leave a stationary point ends the search.
struct objective_call {
    const problem* p;
    int32_t calls = 0;
};

double nlopt_objective(unsigned n, const double* x, double* grad, void* data) {
    objective_call& c = *static_cast<objective_call*>(data);
    ++c.calls;
    // The objective writes a gradient whether or not NLopt wants one, so it goes to a local array
    // and is copied only when grad is not null.
    double g[max_parameters];
    const double v = c.p->f(x, g, c.p->data);
    if (grad)
        for (unsigned i = 0; i < n; ++i) grad[i] = g[i];
    return v;
}

double nlopt_constraint(unsigned n, const double* x, double* grad, void* data) {
    const problem& p = *static_cast<const problem*>(data);
    // NLopt holds a constraint met at values <= 0, hence the sum less the limit.
    double v = -p.limit;
    for (unsigned i = 0; i < n; ++i) {
        v += p.constraint[i] * x[i];
        if (grad) grad[i] = p.constraint[i];
    }
    return v;
}

// The point is a minimum within the bounds: the gradient is small in every free direction.
bool stationary(const problem& p, const std::vector<double>& x) {
    std::vector<double> g(x.size());
    const double v = p.f(x.data(), g.data(), p.data);
    if (!std::isfinite(v)) return false;
    double cons = -p.limit;
    for (size_t i = 0; i < x.size() && !p.constraint.empty(); ++i) cons += p.constraint[i] * x[i];
    const bool on_constraint = !p.constraint.empty() && cons > -1e-7;
    for (size_t i = 0; i < x.size(); ++i) {
        const bool at_lower = x[i] <= p.lower[i] + 1e-9 && g[i] > 0;
        const bool at_upper = x[i] >= p.upper[i] - 1e-9 && g[i] < 0;
        // Coming to rest on a bound of the search alone is no minimum, so the whole test fails.
        if ((at_lower || at_upper) && !p.model_bound[i]) return false;
        // Going downhill would raise x[i] and break the constraint, so a slope here is allowed.
        const bool pushed = on_constraint && p.constraint[i] > 0 && g[i] < 0;
        if (!at_lower && !at_upper && !pushed && std::fabs(g[i]) > 1e-3) return false;
    }
    return true;
}

}  // namespace

bool minimise(problem& p, double& value, int32_t& evaluations) {
    const unsigned n = unsigned(p.x.size());
    objective_call call{&p};
    bool ok = false;
    const nlopt_algorithm order[3] = {NLOPT_LD_SLSQP, NLOPT_LD_MMA, NLOPT_LD_SLSQP};
    for (const nlopt_algorithm alg : order) {
        nlopt_opt o = nlopt_create(alg, n);
        if (!o) break;
        nlopt_set_lower_bounds(o, p.lower.data());
        nlopt_set_upper_bounds(o, p.upper.data());
        nlopt_set_min_objective(o, nlopt_objective, &call);
        if (!p.constraint.empty()) nlopt_add_inequality_constraint(o, nlopt_constraint, &p, 0);
        nlopt_set_ftol_rel(o, 1e-15);
        nlopt_set_xtol_rel(o, 1e-12);
        nlopt_set_maxeval(o, 1000);
        std::vector<double> x = p.x;
        double v = 0;
        const nlopt_result r = nlopt_optimize(o, x.data(), &v);
        nlopt_destroy(o);
        // Roundoff is a negative code, yet the point reached is still usable.
        if (r > 0 || r == NLOPT_ROUNDOFF_LIMITED || r == NLOPT_MAXEVAL_REACHED) {
            std::vector<double> g(n);
            if (std::isfinite(v) && v <= p.f(p.x.data(), g.data(), p.data)) p.x = x;
        }
        ok = stationary(p, p.x);
        if (ok) break;
    }
    std::vector<double> g(n);
    value = p.f(p.x.data(), g.data(), p.data);
    evaluations = call.calls;
    return ok && std::isfinite(value);
}

}  // namespace kr::power
