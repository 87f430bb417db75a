// Summaries, their text, and the per-replicate table.
#include "power/power_report.h"

#include <cmath>
#include <cstdio>

namespace kr::power {

namespace {

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string general(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

std::string padded(const std::string& s, size_t width) { return s.size() >= width ? s + " " : s + std::string(width - s.size(), ' '); }

}  // namespace

nfam_summary summarise(const std::vector<const replicate_outcome*>& outcomes, int32_t nfam, const std::vector<int>& chosen,
                       double alpha) {
    nfam_summary s;
    s.nfam = nfam;
    s.replicates = int(outcomes.size());
    const replicate_outcome* first = nullptr;
    for (const replicate_outcome* o : outcomes) {
        if (o->status != 0) {
            ++s.failed;
            continue;
        }
        if (!first) first = o;
        for (int m = 0; m < model_count; ++m) {
            const model_fit& f = o->fits[m];
            model_summary& ms = s.models[m];
            if (!f.converged) {
                ++ms.not_converged;
                continue;
            }
            ++ms.converged;
            const double v[4] = {f.a, f.c, f.d, f.e};
            for (int j = 0; j < 4; ++j) {
                // Welford's running mean and sum of squares, the sd made at the end.
                const double d = v[j] - ms.mean[j];
                ms.mean[j] += d / ms.converged;
                ms.sd[j] += d * (v[j] - ms.mean[j]);
            }
        }
    }
    for (model_summary& ms : s.models)
        for (double& v : ms.sd) v = ms.converged > 1 ? std::sqrt(v / (ms.converged - 1)) : 0;
    if (first) {
        for (int g = 0; g < group_count; ++g) s.pairs[g] = first->stats.pairs[g].n;
        if (nfam == 0) s.nfam = first->facts.settings.nfam;
    }
    const double critical1 = chisq1_critical(alpha), critical_mix = chisq1_critical(2 * alpha);
    for (const int t : chosen) {
        test_summary ts;
        ts.test = t;
        const test_def& d = power::tests[t];
        for (const replicate_outcome* o : outcomes) {
            if (o->status != 0) continue;
            const model_fit &full = o->fits[int(d.full)], &reduced = o->fits[int(d.reduced)];
            if (!full.converged || !reduced.converged) {
                ++ts.not_converged;
                continue;
            }
            ++ts.used;
            const double x = chi_square(full, reduced);
            ts.hits_chisq1 += p_chisq1(x) < alpha;
            ts.hits_mixture += p_mixture(x) < alpha;
        }
        if (ts.used > 0) {
            binomial_interval(ts.hits_chisq1, ts.used, ts.lo_chisq1, ts.hi_chisq1);
            binomial_interval(ts.hits_mixture, ts.used, ts.lo_mixture, ts.hi_mixture);
        }
        if (first) {
            const study_truth truth = truth_of(first->facts.settings);
            if (truth.known) {
                const twin_stats e = expected_stats(truth, double(s.pairs[mz_group]), double(s.pairs[dz_group]));
                const bool classes = e.classes > 0;
                const model_fit ef = classes ? fit_threshold(e, d.full) : fit_normal(e, d.full);
                const model_fit er = classes ? fit_threshold(e, d.reduced) : fit_normal(e, d.reduced);
                if (ef.converged && er.converged) {
                    ts.expected_known = true;
                    ts.ncp = chi_square(ef, er);
                    ts.expected_chisq1 = noncentral_chisq1_upper(critical1, ts.ncp);
                    ts.expected_mixture = noncentral_chisq1_upper(critical_mix, ts.ncp);
                }
            }
        }
        s.tests.push_back(ts);
    }
    return s;
}

std::string format_summary(const nfam_summary& s, bool classes, double alpha) {
    std::string out = "nfam " + std::to_string(s.nfam) + ": " + std::to_string(s.pairs[mz_group]) + " MZ and " +
                      std::to_string(s.pairs[dz_group]) + " DZ pairs a replicate; " + std::to_string(s.replicates) +
                      " replicates, " + std::to_string(s.failed) + " failed\n";
    out += "  " + padded("test", 6) + padded("dropping", 13) + padded("power at " + fixed(alpha, 2), 53) +
           padded("analytic power", 26) + "not\n";
    out += "  " + std::string(19, ' ') + padded("chi2(1)", 9) + padded("95% interval", 17) + padded("mixture", 9) +
           padded("95% interval", 18) + padded("chi2(1)", 9) + padded("mixture", 9) + padded("ncp", 8) + "converged\n";
    for (const test_summary& t : s.tests) {
        const test_def& d = tests[t.test];
        std::string row = "  " + padded(d.name, 6) + padded(std::string(model_name(d.full)) + " to " + model_name(d.reduced), 13);
        row += padded(fixed(t.used ? double(t.hits_chisq1) / t.used : 0, 3), 9) +
               padded(fixed(t.lo_chisq1, 3) + " to " + fixed(t.hi_chisq1, 3), 17) +
               padded(fixed(t.used ? double(t.hits_mixture) / t.used : 0, 3), 9) +
               padded(fixed(t.lo_mixture, 3) + " to " + fixed(t.hi_mixture, 3), 18);
        if (t.expected_known)
            row += padded(fixed(t.expected_chisq1, 3), 9) + padded(fixed(t.expected_mixture, 3), 9) + padded(fixed(t.ncp, 2), 8);
        else
            row += padded("n/a", 9) + padded("n/a", 9) + padded("n/a", 8);
        out += row + std::to_string(t.not_converged) + "\n";
    }
    out += std::string("  estimates, mean (sd) over the fits that converged") + (classes ? ", of the liability" : "") + "\n";
    out += "  " + padded("model", 7) + padded("A", 17) + padded("C", 17) + padded("D", 17) + padded("E", 17) + "not converged\n";
    for (int m = 0; m < model_count; ++m) {
        const model_summary& ms = s.models[m];
        const model_terms t = terms_of(model_kind(m));
        const bool free[4] = {t.a, t.c, t.d, true};
        std::string row = "  " + padded(model_name(model_kind(m)), 7);
        for (int j = 0; j < 4; ++j)
            row += padded(free[j] && ms.converged > 0 ? fixed(ms.mean[j], 3) + " (" + fixed(ms.sd[j], 3) + ")" : "-", 17);
        out += row + std::to_string(ms.not_converged) + "\n";
    }
    return out;
}

std::string tsv_header(int32_t classes, const std::vector<int>& chosen) {
    std::string h = "nfam\treplicate\tseed1\tseed2\tseed3\tstatus";
    for (const char* g : {"mz", "dz"}) {
        const std::string p = std::string("\t") + g + "_";
        h += p + "n" + p + "mean1" + p + "mean2" + p + "css11" + p + "css22" + p + "css12";
        for (int i = 1; i <= classes; ++i)
            for (int j = 1; j <= classes; ++j) h += p + std::to_string(i) + "_" + std::to_string(j);
    }
    for (int m = 0; m < model_count; ++m) {
        const std::string p = std::string("\t") + model_name(model_kind(m)) + "_";
        h += p + "m2ll" + p + "A" + p + "C" + p + "D" + p + "E" + p + (classes > 0 ? "t1" : "mean") + p + "converged";
    }
    for (const int t : chosen) {
        const std::string p = std::string("\t") + power::tests[t].name + "_";
        h += p + "chisq" + p + "p_chisq1" + p + "p_mixture";
    }
    return h + "\terror\n";
}

std::string tsv_row(const replicate_outcome& o, int32_t nfam, uint32_t k, const rand_state& seeds, const std::vector<int>& chosen) {
    std::string r = std::to_string(nfam) + "\t" + std::to_string(k) + "\t" + std::to_string(seeds.seed1) + "\t" +
                    std::to_string(seeds.seed2) + "\t" + std::to_string(seeds.seed3) + "\t" + std::to_string(o.status);
    const int32_t classes = o.stats.classes;
    for (int g = 0; g < group_count; ++g) {
        const pair_moments& p = o.stats.pairs[g];
        r += "\t" + std::to_string(p.n) + "\t" + general(p.mean1) + "\t" + general(p.mean2) + "\t" + general(p.c11) + "\t" +
             general(p.c22) + "\t" + general(p.c12);
        for (int i = 1; i <= classes; ++i)
            for (int j = 1; j <= classes; ++j) r += "\t" + general(o.stats.tables[g].count[i][j]);
    }
    for (int m = 0; m < model_count; ++m) {
        const model_fit& f = o.fits[m];
        r += "\t" + general(f.m2ll) + "\t" + general(f.a) + "\t" + general(f.c) + "\t" + general(f.d) + "\t" + general(f.e) +
             "\t" + general(classes > 0 ? f.thresholds[0] : f.mean) + "\t" + (f.converged ? "1" : "0");
    }
    for (const int t : chosen) {
        const test_def& d = power::tests[t];
        const model_fit &full = o.fits[int(d.full)], &reduced = o.fits[int(d.reduced)];
        if (o.status != 0 || !full.converged || !reduced.converged) {
            r += "\tNA\tNA\tNA";
            continue;
        }
        const double x = chi_square(full, reduced);
        r += "\t" + general(x) + "\t" + general(p_chisq1(x)) + "\t" + general(p_mixture(x));
    }
    return r + "\t" + o.error + "\n";
}

}  // namespace kr::power
