// Expected trait moments, relatives' correlations and class proportions from the model summary.
#include "tools/check/model_expectations.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numeric/quantile.h"

namespace kr {

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

bool finite(double v) { return v - v == 0; }

double normal_below(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

}  // namespace

trait_expectations expectations_from(const model_summary& s) {
    trait_expectations e;
    e.p = s.qtl_p;
    e.mean = s.mean;
    e.va = s.va;
    e.vc = s.vc;
    e.ve = s.ve;
    e.qtl_known = finite(s.qtl_p) && finite(s.mu11) && finite(s.mu12) && finite(s.mu22);
    const double p = s.qtl_p, q = 1 - s.qtl_p;
    e.freq[0] = p * p;
    e.freq[1] = 2 * p * q;
    e.freq[2] = q * q;
    e.mu[0] = s.mu11;
    e.mu[1] = s.mu12;
    e.mu[2] = s.mu22;
    if (e.qtl_known) {
        e.qtl_mean = 0;
        for (int g = 0; g < 3; ++g) e.qtl_mean += e.freq[g] * e.mu[g];
        // VQ is the additive part (set vq and set pen both store it so); the dominance part
        // comes from the genotype means: (2pq d)^2 with d the heterozygote's deviation.
        const double alpha = p * (s.mu12 - s.mu11) + q * (s.mu22 - s.mu12);
        e.vadd = finite(s.vq) ? s.vq : 2 * p * q * alpha * alpha;
        const double d = s.mu12 - (s.mu11 + s.mu22) / 2;
        e.vdom = (2 * p * q * d) * (2 * p * q * d);
        e.qtl_var = e.vadd + e.vdom;
        e.male_mean = p * s.mu11 + q * s.mu22;
        e.male_var = p * q * (s.mu22 - s.mu11) * (s.mu22 - s.mu11);
    } else {
        e.qtl_mean = not_a_number;
        e.qtl_var = s.vq;
        e.vadd = s.vq;
        e.vdom = 0;
        e.male_mean = not_a_number;
        e.male_var = not_a_number;
    }
    e.total = e.va + e.qtl_var + e.vc + e.ve;
    return e;
}

carrier_chances carrier_chances_of(const trait_expectations& e, bool xlinked) {
    carrier_chances c;
    if (!e.qtl_known) return c;
    const double common = std::max(e.freq[0], std::max(e.freq[1], e.freq[2]));
    c.by_sex[2] = 1 - common;
    c.by_sex[1] = xlinked ? std::min(e.p, 1 - e.p) : 1 - common;
    return c;
}

double expected_correlation(const trait_expectations& e, pair_kind k) {
    const double a = e.va + e.vadd, d = e.vdom, c = e.vc, t = e.total;
    if (!(t > 0)) return not_a_number;
    switch (k) {
    case pair_kind::mz: return (a + d + c) / t;
    case pair_kind::full_sibs: return (a / 2 + d / 4 + c) / t;
    case pair_kind::parent_offspring: return (a / 2 + c) / t;
    case pair_kind::spouses: return c / t;
    case pair_kind::half_sibs: return (a / 4 + c) / t;
    }
    return not_a_number;
}

bool expected_classes(const trait_expectations& e, const std::vector<double>& proportions, int polygenes,
                      bool hemizygous, std::vector<double>& out) {
    out.clear();
    const int nclass = static_cast<int>(proportions.size());
    if (nclass < 2 || !e.qtl_known || !finite(e.va) || !finite(e.vc) || !finite(e.ve)) return false;
    if (e.va < 0 || e.vc + e.ve < 0) return false;
    for (double p : proportions)
        if (!finite(p)) return false;

    // Genotype values and their frequencies.
    double gv[3], gf[3];
    int ng = 3;
    if (hemizygous) {
        ng = 2;
        gv[0] = e.mu[0];
        gf[0] = e.p;
        gv[1] = e.mu[2];
        gf[1] = 1 - e.p;
    } else {
        for (int g = 0; g < 3; ++g) {
            gv[g] = e.mu[g];
            gf[g] = e.freq[g];
        }
    }
    // The polygenic score: (number of allele-2 copies - nqtl) * sqrt(2 VA / nqtl), binomial.
    std::vector<double> sv(1, 0.0), sf(1, 1.0);
    if (e.va != 0 && polygenes > 0) {
        const int m = 2 * polygenes;
        const double scale = std::sqrt(2 * e.va / polygenes);
        sv.assign(m + 1, 0.0);
        sf.assign(m + 1, 0.0);
        for (int k = 0; k <= m; ++k) {
            sv[k] = (k - polygenes) * scale;
            sf[k] = std::exp(std::lgamma(m + 1.0) - std::lgamma(k + 1.0) - std::lgamma(m - k + 1.0) - m * std::log(2.0));
        }
    }
    const double sigma = std::sqrt(e.vc + e.ve + (polygenes > 0 ? 0.0 : e.va));
    std::vector<double> below(nclass, 1.0);  // P(class <= k)
    double cum = 0;
    for (int k = 0; k < nclass - 1; ++k) {
        cum += proportions[k];
        const double t = ppnd(cum);
        double pr = 0;
        for (int g = 0; g < ng; ++g)
            for (size_t j = 0; j < sv.size(); ++j) {
                const double x = t - gv[g] - sv[j];
                const double below_t = sigma > 0 ? normal_below(x / sigma) : (x > 0 ? 1.0 : 0.0);
                pr += gf[g] * sf[j] * below_t;
            }
        below[k] = pr;
    }
    double last = 0;
    for (int k = 0; k < nclass; ++k) {
        out.push_back(below[k] - last);
        last = below[k];
    }
    return true;
}

std::vector<double> class_proportions(const model_summary& s) {
    if (s.prevalence_form) return {1 - s.prevalence, s.prevalence};
    return s.proportions;
}

expected_range over_printed(const model_summary& s, const std::function<double(const model_summary&)>& f) {
    const double centre = f(s);
    if (!finite(centre)) return {not_a_number, not_a_number, not_a_number};
    struct printed {
        double model_summary::*value;
        double model_summary::printed_halves::*half;
        double low, high;
    };
    constexpr double big = std::numeric_limits<double>::infinity();
    const printed values[] = {
        {&model_summary::mean, &model_summary::printed_halves::mean, -big, big},
        {&model_summary::prevalence, &model_summary::printed_halves::prevalence, 0, 1},
        {&model_summary::qtl_p, &model_summary::printed_halves::qtl_p, 0, 1},
        {&model_summary::mu11, &model_summary::printed_halves::mu11, -big, big},
        {&model_summary::mu12, &model_summary::printed_halves::mu12, -big, big},
        {&model_summary::mu22, &model_summary::printed_halves::mu22, -big, big},
        {&model_summary::vq, &model_summary::printed_halves::vq, 0, big},
        {&model_summary::va, &model_summary::printed_halves::va, 0, big},
        {&model_summary::vc, &model_summary::printed_halves::vc, 0, big},
        {&model_summary::ve, &model_summary::printed_halves::ve, 0, big},
    };
    model_summary moved = s;
    double spread = 0;
    // The largest move of f when one value goes to either end of its interval, the others kept.
    auto move = [&](double& x, double half, double low, double high) {
        if (!(half > 0) || !finite(x)) return;
        const double keep = x;
        double most = 0;
        for (double to : {keep - half, keep + half}) {
            x = to < low ? low : to > high ? high : to;
            const double v = f(moved);
            if (finite(v) && std::fabs(v - centre) > most) most = std::fabs(v - centre);
        }
        x = keep;
        spread += most;
    };
    for (const printed& p : values) move(moved.*p.value, s.half.*p.half, p.low, p.high);
    for (size_t k = 0; k < moved.proportions.size() && k < s.half.proportions.size(); ++k)
        move(moved.proportions[k], s.half.proportions[k], 0, 1);
    return {centre, centre - spread, centre + spread};
}

}  // namespace kr
