// The twin models' likelihoods on a replicate's statistics and their maximisation by NLopt.
#include "power/twin_models.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "power/bivariate_normal.h"
#include "power/fit_search.h"
#include "numeric/quantile.h"

namespace kr::power {

namespace {

// The MZ and DZ covariances in the components (A, C, D, E): the DZ pair shares half of A and a
// quarter of D.
constexpr double share[group_count][4] = {{1, 1, 1, 0}, {0.5, 1, 0.25, 0}};

// Pooled variance and the two groups' correlations, for start values.
struct moment_guess {
    double variance = 1, r[group_count] = {0, 0};
};

// The variance divides the centred squares of both twins in both groups by the number of twins, so
// a difference between the groups' means does not inflate it. With fewer than two pairs in all, or
// no spread, it stays 1, and a group that cannot give a correlation keeps 0, so the starts are
// finite even for an empty replicate.
moment_guess guess_of(const twin_stats& s) {
    moment_guess g;
    double ss = 0;
    int64_t n = 0;
    for (int k = 0; k < group_count; ++k) {
        const pair_moments& p = s.pairs[k];
        ss += p.c11 + p.c22;
        n += 2 * p.n;
        if (p.n > 1 && p.c11 > 0 && p.c22 > 0) g.r[k] = p.c12 / std::sqrt(p.c11 * p.c22);
    }
    if (n > 2 && ss > 0) g.variance = ss / double(n);
    return g;
}

// Falconer's estimates of the model's components as fractions of the variance, kept inside.
void start_fractions(model_kind k, const moment_guess& g, double f[4]) {
    const double rm = g.r[mz_group], rd = g.r[dz_group];
    const model_terms t = terms_of(k);
    f[0] = f[1] = f[2] = 0;
    // Solves rm = a + c and rd = a/2 + c: correlations of 0.6 and 0.4 give a = 0.4 and c = 0.2.
    if (t.a && t.c) {
        f[0] = 2 * (rm - rd);
        f[1] = 2 * rd - rm;
    } else if (t.a && t.d) {
        // Solves rm = a + d and rd = a/2 + d/4: correlations of 0.6 and 0.2 give a = 0.2 and d =
        // 0.4.
        f[0] = 4 * rd - rm;
        f[2] = 2 * rm - 4 * rd;
    } else if (t.a) {
        f[0] = rm;
    } else if (t.c) {
        f[1] = rd > rm ? rd : (rm + rd) / 2;
    }
    double sum = 0;
    for (int j = 0; j < 3; ++j) {
        const bool free = j == 0 ? t.a : j == 1 ? t.c : t.d;
        // Sampling error can push these estimates below 0 or above 1; the clamp starts each free
        // component away from its bounds. A fixed component must be exactly 0.
        f[j] = free ? std::clamp(f[j], 0.1, 0.8) : 0;
        sum += f[j];
    }
    // Leaves E at least a tenth of the variance. With A 0.6 and C 0.35 the sum is 0.95, so they
    // shrink to about 0.568 and 0.332, and E starts at 0.1.
    if (sum > 0.9)
        for (int j = 0; j < 3; ++j) f[j] *= 0.9 / sum;
    f[3] = 1 - std::min(sum, 0.9);
}

static_assert(max_parameters >= 3 + (max_classes - 1), "the threshold model's parameters");

// ---- the normal model

struct normal_problem {
    const twin_stats* s;
    model_terms t;
    double scale;   // the parameters are the components over this variance
};

// Where a component (0 to 3 for A, C, D, E) sits in the search's packed parameters, or -1 when the
// model fixes it at 0. For CE, C is at 0 and E at 1. fit_normal fills its starts and bounds in
// this same order, which must stay so.
int free_index(const model_terms& t, int comp) {
    int i = 0;
    if (comp == 0) return t.a ? i : -1;
    i += t.a;
    if (comp == 1) return t.c ? i : -1;
    i += t.c;
    if (comp == 2) return t.d ? i : -1;
    i += t.d;
    return i;   // E, always free in the normal model
}

double normal_objective(const double* x, double* grad, void* data) {
    const normal_problem& p = *static_cast<const normal_problem*>(data);
    double comps[4];
    for (int j = 0; j < 4; ++j) {
        const int i = free_index(p.t, j);
        comps[j] = i >= 0 ? x[i] * p.scale : 0;
    }
    double g[4];
    const double v = normal_m2ll(*p.s, comps, g, nullptr);
    for (int j = 0; j < 4; ++j) {
        const int i = free_index(p.t, j);
        // The chain rule for x = component / scale; a fixed component has no slot to write to.
        if (i >= 0) grad[i] = g[j] * p.scale;
    }
    return v;
}

// ---- the threshold model

struct threshold_problem {
    const twin_stats* s;
    model_terms t;
    int ncomp;   // free components: the first parameters; then the first threshold and the steps
};

// Parameters 0.2, 0.5, 0.3 make thresholds 0.2, 0.7, 1.0. As the steps are bounded above 0 in
// fit_threshold, the thresholds rise without needing constraints between them.
void thresholds_of(const threshold_problem& p, const double* x, double* th) {
    const int nt = p.s->classes - 1;
    for (int m = 0; m < nt; ++m) th[m] = m == 0 ? x[p.ncomp] : th[m - 1] + x[p.ncomp + m];
}

// The liability's variance is fixed at 1, since classes alone carry no scale, so E is what the
// others leave and is not a parameter. The components come first in x, in the order A, C, D, which
// threshold_objective and fit_threshold share.
void comps_of(const threshold_problem& p, const double* x, double comps[4]) {
    int i = 0;
    comps[0] = p.t.a ? x[i++] : 0;
    comps[1] = p.t.c ? x[i++] : 0;
    comps[2] = p.t.d ? x[i++] : 0;
    comps[3] = 1 - comps[0] - comps[1] - comps[2];
}

double threshold_objective(const double* x, double* grad, void* data) {
    const threshold_problem& p = *static_cast<const threshold_problem*>(data);
    const int nt = p.s->classes - 1;
    double comps[4], th[max_classes], gc[4], gt[max_classes];
    comps_of(p, x, comps);
    thresholds_of(p, x, th);
    const double v = threshold_m2ll(*p.s, comps, th, gc, gt);
    int i = 0;
    if (p.t.a) grad[i++] = gc[0];
    if (p.t.c) grad[i++] = gc[1];
    if (p.t.d) grad[i++] = gc[2];
    // A step moves every threshold above it.
    double tail = 0;
    // Summed from the top down: threshold gradients 1, 2, 3 become 6, 5, 3, the first parameter
    // moving all three thresholds and the last only its own.
    for (int m = nt - 1; m >= 0; --m) {
        tail += gt[m];
        grad[p.ncomp + m] = tail;
    }
    return v;
}

}  // namespace

const char* model_name(model_kind k) {
    switch (k) {
        case model_kind::ace: return "ACE";
        case model_kind::ade: return "ADE";
        case model_kind::ae: return "AE";
        case model_kind::ce: return "CE";
        case model_kind::e: return "E";
    }
    return "?";
}

// No model frees C and D together: twin pairs give only a variance and two covariances, which
// cannot tell four components apart.
model_terms terms_of(model_kind k) {
    switch (k) {
        case model_kind::ace: return {true, true, false};
        case model_kind::ade: return {true, false, true};
        case model_kind::ae: return {true, false, false};
        case model_kind::ce: return {false, true, false};
        case model_kind::e: return {false, false, false};
    }
    return {false, false, false};
}

// Both twins have the same variance, so a pair's sum and difference are uncorrelated and the
// bivariate likelihood splits into two univariate ones, with no matrix to invert. Components 0.4,
// 0.2, 0, 0.4 give the MZ pairs a variance of 1 and a covariance of 0.6, hence lam1 = 3.2 and lam2
// = 0.8, whose product over 4 is the determinant, 0.64.
double normal_m2ll(const twin_stats& s, const double comps[4], double* grad, double* mean) {
    const double v = comps[0] + comps[1] + comps[2] + comps[3];
    double lam1[group_count], lam2[group_count];
    double num = 0, den = 0;
    for (int k = 0; k < group_count; ++k) {
        const double cov = share[k][0] * comps[0] + share[k][1] * comps[1] + share[k][2] * comps[2];
        lam1[k] = 2 * (v + cov);   // the variance of the pair's sum
        lam2[k] = 2 * (v - cov);   // and of its difference
        const pair_moments& p = s.pairs[k];
        if (p.n == 0) continue;
        // Tested after the empty-group skip, so a group without pairs cannot rule out a point.
        // Written with negations so that NaN is refused too.
        if (!(lam1[k] > 0) || !(lam2[k] > 0)) {
            if (grad)
                for (int j = 0; j < 4; ++j) grad[j] = 0;
            return INFINITY;
        }
        // Only the sums inform the mean, as it cancels from the differences. Each group's mean sum
        // is weighted by its pairs over lam1, and since a sum has expectation 2 mu, the result is
        // halved below.
        num += double(p.n) * (p.mean1 + p.mean2) / lam1[k];
        den += double(p.n) / lam1[k];
    }
    // The one mean that the sums' likelihood wants, given the covariances.
    const double mu = den > 0 ? num / (2 * den) : 0;
    if (mean) *mean = mu;
    double f = 0;
    if (grad)
        for (int j = 0; j < 4; ++j) grad[j] = 0;
    for (int k = 0; k < group_count; ++k) {
        const pair_moments& p = s.pairs[k];
        if (p.n == 0) continue;
        const double n = double(p.n);
        const double su = p.mean1 + p.mean2 - 2 * mu, sd = p.mean1 - p.mean2;
        // Squares about the model's means: the centred part, plus n times the squared gap between
        // the observed mean and the expected one. The model expects a mean difference of 0, so all
        // of `sd` counts as misfit.
        const double ssu = p.c11 + p.c22 + 2 * p.c12 + n * su * su;
        const double ssd = p.c11 + p.c22 - 2 * p.c12 + n * sd * sd;
        // Each pair: 2 log(2 pi) + log |S| + its quadratic form, with |S| = lam1 lam2 / 4.
        f += n * (2 * std::log(2 * std::numbers::pi) + std::log(lam1[k]) + std::log(lam2[k]) - std::log(4.0)) +
             ssu / lam1[k] + ssd / lam2[k];
        if (grad) {
            // The mean is at its best for these covariances, so its own change adds nothing.
            const double d1 = n / lam1[k] - ssu / (lam1[k] * lam1[k]);
            const double d2 = n / lam2[k] - ssd / (lam2[k] * lam2[k]);
            // A component adds 1 to the variance and its share to the covariance, so lam1 moves by
            // 2(1 + share) and lam2 by 2(1 - share). For A that is 4 and 0 in MZ pairs, 3 and 1 in
            // DZ pairs.
            for (int j = 0; j < 4; ++j) grad[j] += 2 * d1 * (1 + share[k][j]) + 2 * d2 * (1 - share[k][j]);
        }
    }
    return f;
}

// Each twin's class is the interval its standard normal liability falls in, and each cell of a
// group's table has a bivariate normal probability. `grad_thresholds` is required, with room for
// classes - 1 values; `grad_comps` may be null, and only its first three entries are written,
// because E does not enter the correlation.
double threshold_m2ll(const twin_stats& s, const double comps[4], const double* thresholds, double* grad_comps,
                      double* grad_thresholds) {
    const int nc = s.classes, nt = nc - 1;
    double limit[max_classes + 1];
    // The infinite outer limits let the first and last classes use the same cell formula as the
    // inner ones.
    limit[0] = -INFINITY;
    for (int m = 1; m < nc; ++m) limit[m] = thresholds[m - 1];
    limit[nc] = INFINITY;
    double f = 0, gr[group_count] = {0, 0};
    for (int m = 0; m < nt; ++m) grad_thresholds[m] = 0;
    for (int k = 0; k < group_count; ++k) {
        if (s.pairs[k].n == 0) continue;
        const double r = share[k][0] * comps[0] + share[k][1] * comps[1] + share[k][2] * comps[2];
        if (!(r > -1 && r < 1)) return INFINITY;
        const double q = std::sqrt(1 - r * r);
        // The distribution function at the corners and its derivatives in h, k and r.
        double cdf[max_classes + 1][max_classes + 1], dh[max_classes + 1][max_classes + 1],
            dk[max_classes + 1][max_classes + 1], dr[max_classes + 1][max_classes + 1];
        for (int i = 0; i <= nc; ++i)
            for (int j = 0; j <= nc; ++j) {
                const double h = limit[i], kk = limit[j];
                cdf[i][j] = bivariate_normal_cdf(h, kk, r);
                // The derivative in one limit is its density times the chance that the other twin
                // lies below his limit, given the first one's liability. An infinite limit cannot
                // move, so its derivative is 0; an infinite limit for the other twin makes that
                // chance 1 or 0.
                dh[i][j] = std::isfinite(h) ? normal_pdf(h) * (std::isfinite(kk) ? normal_cdf((kk - r * h) / q) : (kk > 0 ? 1 : 0)) : 0;
                dk[i][j] = std::isfinite(kk) ? normal_pdf(kk) * (std::isfinite(h) ? normal_cdf((h - r * kk) / q) : (h > 0 ? 1 : 0)) : 0;
                dr[i][j] = bivariate_normal_pdf(h, kk, r);
            }
        const class_table& t = s.tables[k];
        for (int i = 1; i <= nc; ++i)
            for (int j = 1; j <= nc; ++j) {
                const double n = t.count[i][j];
                if (n == 0) continue;
                // The rectangle's probability from its four corners. A cell can come out at 0 or
                // below by rounding; the test that follows keeps it out of the logarithm.
                const double p = cdf[i][j] - cdf[i - 1][j] - cdf[i][j - 1] + cdf[i - 1][j - 1];
                if (!(p > 0)) return INFINITY;
                f -= 2 * n * std::log(p);
                const double w = -2 * n / p;
                const int ci[4] = {i, i - 1, i, i - 1}, cj[4] = {j, j, j - 1, j - 1};
                const double sign[4] = {1, -1, -1, 1};
                for (int c = 0; c < 4; ++c) {
                    const int a = ci[c], b = cj[c];
                    // Corners 0 and nc are the infinite limits and have no parameter. Both twins
                    // share one set of thresholds, so the derivatives in either direction add into
                    // the same array.
                    if (a >= 1 && a <= nt) grad_thresholds[a - 1] += w * sign[c] * dh[a][b];
                    if (b >= 1 && b <= nt) grad_thresholds[b - 1] += w * sign[c] * dk[a][b];
                    gr[k] += w * sign[c] * dr[a][b];
                }
            }
    }
    // The correlation is linear in the components, so each group's derivative in r is passed on by
    // its shares.
    if (grad_comps)
        for (int j = 0; j < 3; ++j) grad_comps[j] = share[mz_group][j] * gr[mz_group] + share[dz_group][j] * gr[dz_group];
    return f;
}

// The search works on fractions of the pooled variance, so its starts and bounds suit a trait in
// whatever units; the estimates are scaled back at the end.
model_fit fit_normal(const twin_stats& s, model_kind k) {
    model_fit out;
    const moment_guess g = guess_of(s);
    normal_problem np{&s, terms_of(k), g.variance};
    problem p;
    double f[4];
    start_fractions(k, g, f);
    for (int j = 0; j < 4; ++j)
        if (free_index(np.t, j) >= 0) {
            p.x.push_back(f[j]);
            // With E at 0 the MZ covariance would equal the variance, lam2 would be 0 and the
            // likelihood infinite, so E stops just above 0 while the others may reach it.
            p.lower.push_back(j == 3 ? 1e-9 : 0);
            p.upper.push_back(1e3);
            p.model_bound.push_back(j != 3);
        }
    p.f = normal_objective;
    p.data = &np;
    out.converged = minimise(p, out.m2ll, out.evaluations);
    double comps[4];
    for (int j = 0; j < 4; ++j) {
        const int i = free_index(np.t, j);
        comps[j] = i >= 0 ? p.x[size_t(i)] * np.scale : 0;
    }
    // Run once more at the estimates only for the profiled mean, which the search does not return.
    normal_m2ll(s, comps, nullptr, &out.mean);
    out.a = comps[0];
    out.c = comps[1];
    out.d = comps[2];
    out.e = comps[3];
    return out;
}

model_fit fit_threshold(const twin_stats& s, model_kind k) {
    model_fit out;
    const int nc = s.classes, nt = nc - 1;
    if (nc < 2) return out;
    threshold_problem tp{&s, terms_of(k), 0};
    tp.ncomp = int(tp.t.a) + int(tp.t.c) + int(tp.t.d);
    // Start: the thresholds of the pooled classes, the components as in the normal model but of
    // the class numbers' correlations.
    double counts[max_classes + 1] = {};
    double total = 0;
    for (int g = 0; g < group_count; ++g)
        for (int i = 1; i <= nc; ++i)
            for (int j = 1; j <= nc; ++j) {
                // Each pair counts twice, once for each twin's class, so `total` is the number of
                // twins.
                counts[i] += s.tables[g].count[i][j];
                counts[j] += s.tables[g].count[i][j];
                total += 2.0 * s.tables[g].count[i][j];
            }
    double f[4];
    start_fractions(k, guess_of(s), f);
    problem p;
    for (int j = 0; j < 3; ++j)
        if (j == 0 ? tp.t.a : j == 1 ? tp.t.c : tp.t.d) {
            p.x.push_back(f[j]);
            p.lower.push_back(0);
            p.upper.push_back(1);
            p.model_bound.push_back(true);
            p.constraint.push_back(1);
        }
    double cum = 0, before = 0;
    for (int m = 1; m <= nt; ++m) {
        cum += counts[m];
        // The clamp keeps the quantile finite when an end class is empty. Class counts 50, 30, 20
        // give cumulative shares 0.5 and 0.8, so thresholds near 0 and 0.84.
        const double q = std::clamp(total > 0 ? cum / total : double(m) / nc, 1e-4, 1 - 1e-4);
        const double t = ppnd(q);
        // An empty middle class would give a step of 0, under the lower bound; `before` then
        // follows the threshold actually used, not the raw quantile.
        const double step = m == 1 ? t : std::max(t - before, 0.01);
        p.x.push_back(step);
        p.lower.push_back(m == 1 ? -40 : 1e-6);
        p.upper.push_back(40);
        p.model_bound.push_back(false);
        p.constraint.push_back(0);
        before = m == 1 ? t : before + step;
    }
    // The E model has no components to hold below a total of 1, and its row would be all zeros.
    if (tp.ncomp == 0) p.constraint.clear();
    p.limit = 1 - 1e-6;
    p.f = threshold_objective;
    p.data = &tp;
    out.converged = minimise(p, out.m2ll, out.evaluations);
    // A class that no twin is in has its threshold at infinity: the likelihood has no maximum,
    // however flat it has become where the search stopped.
    for (int m = 1; m <= nc; ++m) out.converged = out.converged && counts[m] > 0;
    double comps[4];
    comps_of(tp, p.x.data(), comps);
    thresholds_of(tp, p.x.data(), out.thresholds);
    // These are shares of a liability variance of 1, unlike fit_normal's, which are in the trait's
    // squared units.
    out.a = comps[0];
    out.c = comps[1];
    out.d = comps[2];
    out.e = comps[3];
    return out;
}

}  // namespace kr::power
