// The sex-limitation models' likelihood on the five sex groups and its maximisation.
#include "power/sexlim_models.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "power/fit_search.h"

namespace kr::power {

namespace {

// Each group's twins' sexes (0 female, 1 male) and the share of A of its pairs.
struct group_def {
    int sex1, sex2;
    double share_a;
};
constexpr group_def groups[sex_group_count] = {{0, 0, 1}, {1, 1, 1}, {0, 0, 0.5}, {1, 1, 0.5}, {1, 0, 0.5}};

enum : int { p_af = 0, p_cf, p_ef, p_am, p_cm, p_em, p_rg, path_count };

// The pair's covariance matrix and its derivatives in the seven parameters.
struct group_cov {
    double s11, s22, s12;
    double d11[path_count], d22[path_count], d12[path_count];
};

group_cov cov_of(const group_def& g, const double* p) {
    group_cov c{};
    const int first[2] = {p_af, p_am};   // a sex's a, c, e follow one another
    auto variance = [&](int sex, double& v, double* d) {
        const int b = first[sex];
        v = p[b] * p[b] + p[b + 1] * p[b + 1] + p[b + 2] * p[b + 2];
        for (int j = 0; j < 3; ++j) d[b + j] = 2 * p[b + j];
    };
    variance(g.sex1, c.s11, c.d11);
    variance(g.sex2, c.s22, c.d22);
    if (g.sex1 == g.sex2) {
        const int b = first[g.sex1];
        c.s12 = g.share_a * p[b] * p[b] + p[b + 1] * p[b + 1];
        c.d12[b] = 2 * g.share_a * p[b];
        c.d12[b + 1] = 2 * p[b + 1];
    } else {
        c.s12 = g.share_a * p[p_rg] * p[p_am] * p[p_af] + p[p_cm] * p[p_cf];
        c.d12[p_af] = g.share_a * p[p_rg] * p[p_am];
        c.d12[p_am] = g.share_a * p[p_rg] * p[p_af];
        c.d12[p_cf] = p[p_cm];
        c.d12[p_cm] = p[p_cf];
        c.d12[p_rg] = g.share_a * p[p_am] * p[p_af];
    }
    return c;
}

// ---- the search: each model's free parameters x, scaled, and the seven they make

struct sexlim_problem {
    const twin_stats* s;
    sexlim_kind kind;
    double sd;   // the paths are x times this
};

void paths_of(const sexlim_problem& q, const double* x, double* p) {
    for (int j = 0; j < 3; ++j) p[j] = x[j] * q.sd;
    p[p_rg] = 1;
    switch (q.kind) {
        case sexlim_kind::by_sex: p[p_rg] = x[6]; [[fallthrough]];
        case sexlim_kind::common:
            for (int j = 3; j < 6; ++j) p[j] = x[j] * q.sd;
            break;
        case sexlim_kind::scalar:
            for (int j = 3; j < 6; ++j) p[j] = x[3] * p[j - 3];
            break;
        case sexlim_kind::same:
            for (int j = 3; j < 6; ++j) p[j] = p[j - 3];
            break;
    }
}

double sexlim_objective(const double* x, double* grad, void* data) {
    const sexlim_problem& q = *static_cast<const sexlim_problem*>(data);
    double p[path_count], g[path_count];
    paths_of(q, x, p);
    const double v = sexlim_m2ll(*q.s, p, g, nullptr);
    switch (q.kind) {
        case sexlim_kind::by_sex: grad[6] = g[p_rg]; [[fallthrough]];
        case sexlim_kind::common:
            for (int j = 0; j < 6; ++j) grad[j] = g[j] * q.sd;
            break;
        case sexlim_kind::scalar:
            grad[3] = 0;
            for (int j = 0; j < 3; ++j) {
                grad[j] = (g[j] + x[3] * g[j + 3]) * q.sd;
                grad[3] += p[j] * g[j + 3];
            }
            break;
        case sexlim_kind::same:
            for (int j = 0; j < 3; ++j) grad[j] = (g[j] + g[j + 3]) * q.sd;
            break;
    }
    return v;
}

// Start values: each sex's Falconer estimates from its MZ and DZ pairs (the pooled pairs' where
// a sex has none), as fractions inside the bounds; rg from the opposite-sex pairs' covariance.
struct sex_guess {
    double v = 1, a = 0.4, c = 0.2, e = 0.4;   // the variance, and the components' fractions
};

sex_guess guess_sex(const pair_moments& mz, const pair_moments& dz) {
    sex_guess g;
    const double n = double(mz.n + dz.n);
    if (n > 1 && mz.c11 + mz.c22 + dz.c11 + dz.c22 > 0) g.v = (mz.c11 + mz.c22 + dz.c11 + dz.c22) / (2 * n);
    auto r = [](const pair_moments& m) { return m.n > 1 && m.c11 > 0 && m.c22 > 0 ? m.c12 / std::sqrt(m.c11 * m.c22) : 0.0; };
    const double rm = r(mz), rd = r(dz);
    g.a = std::clamp(2 * (rm - rd), 0.1, 0.8);
    g.c = std::clamp(2 * rd - rm, 0.1, 0.8);
    const double sum = g.a + g.c;
    if (sum > 0.9) {
        g.a *= 0.9 / sum;
        g.c *= 0.9 / sum;
    }
    g.e = 1 - (g.a + g.c);
    return g;
}

pair_moments pooled(const pair_moments& x, const pair_moments& y) {
    // Only the sums the guess reads: the count and the centred cross-products.
    pair_moments p;
    p.n = x.n + y.n;
    p.c11 = x.c11 + y.c11;
    p.c22 = x.c22 + y.c22;
    p.c12 = x.c12 + y.c12;
    return p;
}

}  // namespace

const char* sexlim_name(sexlim_kind k) {
    switch (k) {
        case sexlim_kind::by_sex: return "by sex";
        case sexlim_kind::common: return "rg 1";
        case sexlim_kind::scalar: return "scalar";
        case sexlim_kind::same: return "no sex";
    }
    return "?";
}

int sexlim_parameters(sexlim_kind k) {
    switch (k) {
        case sexlim_kind::by_sex: return 7;
        case sexlim_kind::common: return 6;
        case sexlim_kind::scalar: return 4;
        case sexlim_kind::same: return 3;
    }
    return 0;
}

double sexlim_m2ll(const twin_stats& s, const double paths[7], double* grad, double* means) {
    group_cov cov[sex_group_count];
    double inv[sex_group_count][3];   // the inverse's 11, 22 and 12
    // The means by generalised least squares: m' (sum n X' P X) = sum n X' P xbar.
    double mm[2][2] = {}, rhs[2] = {};
    for (int k = 0; k < sex_group_count; ++k) {
        const pair_moments& pm = s.sex_pairs[k];
        cov[k] = cov_of(groups[k], paths);
        const group_cov& c = cov[k];
        const double det = c.s11 * c.s22 - c.s12 * c.s12;
        if (pm.n == 0) continue;
        if (!(det > 0) || !(c.s11 > 0)) {
            if (grad)
                for (int j = 0; j < path_count; ++j) grad[j] = 0;
            return INFINITY;
        }
        inv[k][0] = c.s22 / det;
        inv[k][1] = c.s11 / det;
        inv[k][2] = -c.s12 / det;
        const double n = double(pm.n);
        const int x[2] = {groups[k].sex1, groups[k].sex2};
        const double p[2][2] = {{inv[k][0], inv[k][2]}, {inv[k][2], inv[k][1]}};
        const double xbar[2] = {pm.mean1, pm.mean2};
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                mm[x[i]][x[j]] += n * p[i][j];
                rhs[x[i]] += n * p[i][j] * xbar[j];
            }
    }
    double mu[2] = {0, 0};
    const double mdet = mm[0][0] * mm[1][1] - mm[0][1] * mm[1][0];
    if (mm[0][0] > 0 && mm[1][1] > 0 && mdet > 0) {
        mu[0] = (rhs[0] * mm[1][1] - rhs[1] * mm[0][1]) / mdet;
        mu[1] = (rhs[1] * mm[0][0] - rhs[0] * mm[1][0]) / mdet;
    } else {
        // Twins of one sex only: that sex's mean alone.
        for (int a = 0; a < 2; ++a)
            if (mm[a][a] > 0) mu[a] = rhs[a] / mm[a][a];
    }
    if (means) {
        means[0] = mu[0];
        means[1] = mu[1];
    }
    if (grad)
        for (int j = 0; j < path_count; ++j) grad[j] = 0;
    double f = 0;
    for (int k = 0; k < sex_group_count; ++k) {
        const pair_moments& pm = s.sex_pairs[k];
        if (pm.n == 0) continue;
        const double n = double(pm.n);
        const group_cov& c = cov[k];
        const double d1 = pm.mean1 - mu[groups[k].sex1], d2 = pm.mean2 - mu[groups[k].sex2];
        const double w11 = pm.c11 + n * d1 * d1, w22 = pm.c22 + n * d2 * d2, w12 = pm.c12 + n * d1 * d2;
        const double p11 = inv[k][0], p22 = inv[k][1], p12 = inv[k][2];
        f += n * (2 * std::log(2 * std::numbers::pi) + std::log(c.s11 * c.s22 - c.s12 * c.s12)) + p11 * w11 + p22 * w22 +
             2 * p12 * w12;
        if (grad) {
            // n P - P W P; the means are at their best, so their own change adds nothing.
            const double q11 = p11 * w11 + p12 * w12, q12 = p11 * w12 + p12 * w22;   // (P W) row 1
            const double q21 = p12 * w11 + p22 * w12, q22 = p12 * w12 + p22 * w22;   // row 2
            const double g11 = n * p11 - (q11 * p11 + q12 * p12);
            const double g22 = n * p22 - (q21 * p12 + q22 * p22);
            const double g12 = n * p12 - (q11 * p12 + q12 * p22);
            for (int j = 0; j < path_count; ++j) grad[j] += g11 * c.d11[j] + g22 * c.d22[j] + 2 * g12 * c.d12[j];
        }
    }
    return f;
}

namespace {

// A start of the search: the seven parameters in the trait's units.
struct start_point {
    double p[path_count];
};

start_point start_of(const sex_guess& fem, const sex_guess& mal, double a_share, double c_share, double rg) {
    // a_share and c_share (when above 0) replace the guesses' fractions of A and C.
    start_point s{};
    const sex_guess* g[2] = {&fem, &mal};
    for (int sex = 0; sex < 2; ++sex) {
        const double a = a_share > 0 ? a_share : g[sex]->a, c = c_share > 0 ? c_share : g[sex]->c;
        s.p[3 * sex] = std::sqrt(a * g[sex]->v);
        s.p[3 * sex + 1] = std::sqrt(c * g[sex]->v);
        s.p[3 * sex + 2] = std::sqrt(std::max(1 - a - c, 0.05) * g[sex]->v);
    }
    s.p[p_rg] = rg;
    return s;
}

start_point start_from(const sexlim_fit& f, double rg) {
    start_point s{};
    const double v[6] = {f.af, f.cf, f.ef, f.am, f.cm, f.em};
    for (int j = 0; j < 6; ++j) s.p[j] = std::sqrt(std::max(v[j], 0.0));
    s.p[p_rg] = rg;
    return s;
}

// One search of a model from a start; the fit at the point it ends.
sexlim_fit search(const twin_stats& s, sexlim_kind k, double sd, const start_point& st) {
    sexlim_fit out;
    sexlim_problem q{&s, k, sd};
    problem p;
    auto add = [&](double x, double lower, double upper, bool model_bound) {
        p.x.push_back(x);
        p.lower.push_back(lower);
        p.upper.push_back(upper);
        p.model_bound.push_back(model_bound);
    };
    // The paths of A and C may reach 0 (the model's bound); E's stays above it.
    const int sexes = k == sexlim_kind::by_sex || k == sexlim_kind::common ? 2 : 1;
    for (int sex = 0; sex < sexes; ++sex)
        for (int j = 0; j < 3; ++j) {
            double v = st.p[3 * sex + j];
            if (k == sexlim_kind::same) v = (st.p[j] + st.p[3 + j]) / 2;
            add(std::max(v / sd, j == 2 ? 1e-3 : 0.0), j == 2 ? 1e-6 : 0, 1e3, j != 2);
        }
    if (k == sexlim_kind::scalar) {
        const double vf = st.p[0] * st.p[0] + st.p[1] * st.p[1] + st.p[2] * st.p[2];
        const double vm = st.p[3] * st.p[3] + st.p[4] * st.p[4] + st.p[5] * st.p[5];
        add(vf > 0 ? std::sqrt(vm / vf) : 1, 0, 1e3, true);
    }
    if (k == sexlim_kind::by_sex) add(std::clamp(std::isfinite(st.p[p_rg]) ? st.p[p_rg] : 0.5, -1.0, 1.0), -1, 1, true);
    p.f = sexlim_objective;
    p.data = &q;
    out.converged = minimise(p, out.m2ll, out.evaluations);
    double paths[path_count], means[2];
    paths_of(q, p.x.data(), paths);
    sexlim_m2ll(s, paths, nullptr, means);
    out.af = paths[p_af] * paths[p_af];
    out.cf = paths[p_cf] * paths[p_cf];
    out.ef = paths[p_ef] * paths[p_ef];
    out.am = paths[p_am] * paths[p_am];
    out.cm = paths[p_cm] * paths[p_cm];
    out.em = paths[p_em] * paths[p_em];
    out.rg = paths[p_rg];
    out.mean_f = means[0];
    out.mean_m = means[1];
    return out;
}

// The better of two fits: a converged one over one that is not, then the lower -2LL.
void keep_better(sexlim_fit& best, const sexlim_fit& f, int32_t& evaluations) {
    evaluations += f.evaluations;
    const bool better = f.converged != best.converged ? f.converged : f.m2ll < best.m2ll;
    if (better || best.evaluations == 0) best = f;
}

}  // namespace

void fit_sexlim_models(const twin_stats& s, sexlim_fit fits[sexlim_count]) {
    const pair_moments* g = s.sex_pairs;
    const sex_guess all = guess_sex(pooled(g[mzff_group], g[mzmm_group]), pooled(g[dzff_group], g[dzmm_group]));
    const sex_guess fem = g[mzff_group].n > 1 && g[dzff_group].n > 1 ? guess_sex(g[mzff_group], g[dzff_group]) : all;
    const sex_guess mal = g[mzmm_group].n > 1 && g[dzmm_group].n > 1 ? guess_sex(g[mzmm_group], g[dzmm_group]) : all;
    const double sd = std::sqrt(all.v);
    // rg's start from the opposite-sex pairs' covariance, given Falconer's C.
    const start_point falconer = start_of(fem, mal, 0, 0, 0.5);
    double rg = 0.5;
    const pair_moments& os = g[dzos_group];
    const double am_af = falconer.p[p_am] * falconer.p[p_af];
    if (os.n > 1 && am_af > 0) rg = (os.c12 / double(os.n) - falconer.p[p_cm] * falconer.p[p_cf]) / (0.5 * am_af);
    rg = std::clamp(std::isfinite(rg) ? rg : 0.5, -0.9, 0.9);
    // The likelihood of these models may have more than one maximum (A and C trade places in
    // the opposite-sex pairs): each is searched from Falconer's start, from one of much A and
    // one of much C, and from the nested models' estimates, and the best maximum is kept.
    const start_point starts[3] = {start_of(fem, mal, 0, 0, rg), start_of(fem, mal, 0.7, 0.05, rg),
                                   start_of(fem, mal, 0.1, 0.6, rg)};
    sexlim_fit& by_sex = fits[int(sexlim_kind::by_sex)];
    sexlim_fit& common = fits[int(sexlim_kind::common)];
    sexlim_fit& scalar = fits[int(sexlim_kind::scalar)];
    sexlim_fit& same = fits[int(sexlim_kind::same)];
    for (int m = 0; m < sexlim_count; ++m) fits[m] = sexlim_fit{};
    int32_t evals[sexlim_count] = {};
    for (const start_point& st : starts) {
        keep_better(same, search(s, sexlim_kind::same, sd, st), evals[3]);
        keep_better(scalar, search(s, sexlim_kind::scalar, sd, st), evals[2]);
        keep_better(common, search(s, sexlim_kind::common, sd, st), evals[1]);
        keep_better(by_sex, search(s, sexlim_kind::by_sex, sd, st), evals[0]);
    }
    // Each from the estimates of the models nested in it, and the nested ones from the larger's.
    keep_better(scalar, search(s, sexlim_kind::scalar, sd, start_from(same, 1)), evals[2]);
    keep_better(common, search(s, sexlim_kind::common, sd, start_from(scalar, 1)), evals[1]);
    keep_better(by_sex, search(s, sexlim_kind::by_sex, sd, start_from(common, 0.99)), evals[0]);
    keep_better(common, search(s, sexlim_kind::common, sd, start_from(by_sex, 1)), evals[1]);
    keep_better(scalar, search(s, sexlim_kind::scalar, sd, start_from(common, 1)), evals[2]);
    keep_better(same, search(s, sexlim_kind::same, sd, start_from(scalar, 1)), evals[3]);
    for (int m = 0; m < sexlim_count; ++m) fits[m].evaluations = evals[m];
}

}  // namespace kr::power
