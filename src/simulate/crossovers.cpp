// Crossovers by chromosome: a Poisson process without interference, a stationary gamma renewal
// process of chiasmata with it; gametes as runs of founder copies.
#include "simulate/crossovers.h"

#include <algorithm>
#include <cmath>

#include "numeric/exact_math.h"
#include "numeric/normal.h"

namespace kr {

namespace {

// A gamma deviate of shape a and rate 1 (Marsaglia and Tsang; shape below 1 by the power of a
// uniform). The squeeze accepts most points without a logarithm.
double gamma_deviate(generator& g, double a) {
    if (a < 1) {
        const double y = gamma_deviate(g, a + 1);
        const double u = g.random();
        return u == 0 ? 0 : y * cr_exp(cr_log(u) / a);
    }
    const double d = a - 1.0 / 3.0;
    const double c = 1 / std::sqrt(9 * d);
    while (true) {
        const double x = rannor(g, 0, 1);
        double v = 1 + c * x;
        if (v <= 0) continue;
        v = v * v * v;
        const double u = g.random();
        const double x2 = x * x;
        if (u < 1 - 0.0331 * x2 * x2) return d * v;
        if (u == 0) continue;
        // The library's log decides where its error (an ulp or two on any machine) cannot change
        // the outcome; the correctly rounded one decides inside that margin, so that every machine
        // takes the same deviates, and about as fast as the squeeze.
        const double lu = std::log(u), lv = std::log(v);
        const double rhs = 0.5 * x2 + d * (1 - v + lv);
        const double margin = 1e-9 * (1 + std::fabs(lu) + 0.5 * x2 + d * (std::fabs(1 - v) + std::fabs(lv)));
        if (lu < rhs - margin) return d * v;
        if (lu > rhs + margin) continue;
        if (cr_log(u) < 0.5 * x2 + d * (1 - v + cr_log(v))) return d * v;
    }
}

// Poisson counts stretch by stretch of 100 cM (the last one shorter, with no crossover with
// probability `p_last`), so that no probability underflows on a long chromosome.
void poisson_crossovers(generator& g, double length_cm, double p_last, std::vector<double>& out) {
    static const double p_full = cr_exp(-1);
    for (double from = 0; from < length_cm; from += 100) {
        const double span = std::min(100.0, length_cm - from);
        const double p0 = span == 100 ? p_full : p_last;
        const double mean = span / 100;
        const double u = g.random();
        int k = 0;
        double p = p0, cum = p0;
        while (u >= cum && p > 0) {
            ++k;
            p *= mean / k;
            cum += p;
        }
        const size_t at = out.size();
        for (int i = 0; i < k; ++i) out.push_back(from + g.random() * span);
        std::sort(out.begin() + std::ptrdiff_t(at), out.end());
    }
}

// exp(-(the last stretch's length) in Morgans).
double last_stretch_none(double length_cm) {
    const double rest = length_cm - 100 * std::floor(length_cm / 100);
    return cr_exp(-(rest == 0 ? 100 : rest) / 100);
}

void gamma_crossovers(generator& g, double length_cm, double nu, std::vector<double>& out) {
    const double cm_per_unit = 100 / (2 * nu);   // a gamma deviate of rate 1 in cM at rate 2 nu per Morgan
    double at = gamma_deviate(g, nu + 1) * cm_per_unit;
    at *= g.random();
    while (at <= length_cm) {
        if (g.random() < 0.5) out.push_back(at);
        at += gamma_deviate(g, nu) * cm_per_unit;
    }
}

// Appends h's founder copies over markers [s, e) to out, joining runs of one copy.
void append_range(const haplotype& h, int32_t s, int32_t e, haplotype& out) {
    auto it = std::upper_bound(h.begin(), h.end(), s, [](int32_t k, const segment& x) { return k < x.end; });
    for (; it != h.end() && s < e; ++it) {
        const int32_t end = std::min(it->end, e);
        if (!out.empty() && out.back().copy == it->copy)
            out.back().end = end;
        else
            out.push_back({end, it->copy});
        s = end;
    }
}

}  // namespace

void draw_crossovers(generator& g, double length_cm, double nu, std::vector<double>& out) {
    if (length_cm <= 0) return;
    if (nu == 1)
        poisson_crossovers(g, length_cm, last_stretch_none(length_cm), out);
    else
        gamma_crossovers(g, length_cm, nu, out);
}

void founder_haplotype(int32_t markers, int32_t copy, haplotype& out) {
    out.clear();
    out.push_back({markers, copy});
}

void append_gamete(const haplotype& a, const haplotype& b, int first, const double* crossovers, int32_t n,
                   const double* pos, int32_t from, int32_t to, haplotype& out) {
    if (from >= to) return;
    int on = first;
    int32_t s = from;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t k = int32_t(std::upper_bound(pos + from, pos + to, pos[from] + crossovers[j]) - pos);
        if (k > s) {
            append_range(on == 0 ? a : b, s, k, out);
            s = k;
        }
        on = 1 - on;
    }
    if (s < to) append_range(on == 0 ? a : b, s, to, out);
}

void gamete(const haplotype& a, const haplotype& b, int first, const std::vector<double>& crossovers,
            const double* pos, int32_t markers, haplotype& out) {
    out.clear();
    append_gamete(a, b, first, crossovers.data(), int32_t(crossovers.size()), pos, 0, markers, out);
}

int32_t copy_at(const haplotype& h, int32_t k) {
    const auto it = std::upper_bound(h.begin(), h.end(), k, [](int32_t v, const segment& x) { return v < x.end; });
    return it == h.end() ? -1 : it->copy;
}

crossover_plan plan_crossovers(const map_file_data& map) {
    crossover_plan p;
    const size_t n = map.chromosomes.size();
    for (int s = 0; s < 2; ++s) {
        p.length[s].resize(n);
        p.no_crossover[s].resize(n);
        for (size_t c = 0; c < n; ++c) {
            p.length[s][c] = map.length_cm(int32_t(c), s == 1);
            p.no_crossover[s][c] = last_stretch_none(p.length[s][c]);
        }
    }
    p.x.resize(n);
    for (size_t c = 0; c < n; ++c) p.x[c] = map.chromosomes[c].x ? 1 : 0;
    return p;
}

void draw_meiosis(generator& g, const crossover_plan& plan, bool male, const interference& nu, meiosis_draw& out) {
    const int s = male ? 1 : 0;
    const double shape = male ? nu.male : nu.female;
    const size_t n = plan.x.size();
    out.first.resize(n);
    out.begin.resize(n + 1);
    out.at.clear();
    for (size_t c = 0; c < n; ++c) {
        out.begin[c] = int32_t(out.at.size());
        if (male && plan.x[c]) {
            out.first[c] = 0;
            continue;
        }
        out.first[c] = uint8_t(irandom(g, 1, 2) - 1);
        const double len = plan.length[s][c];
        if (len <= 0) continue;
        if (shape == 1)
            poisson_crossovers(g, len, plan.no_crossover[s][c], out.at);
        else
            gamma_crossovers(g, len, shape, out.at);
    }
    out.begin[n] = int32_t(out.at.size());
}

}  // namespace kr
