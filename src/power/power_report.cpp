// Summaries, their text, and the per-replicate table.
#include "power/power_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kr::power {

namespace {

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    // A value that rounds to 0 is shown without a sign.
    const std::string s = buf;
    // A text of nothing but "-", "0" and "." is a rounded zero: -0.0004 at 3 decimals prints as
    // "-0.000" and is returned as "0.000", while -0.0006 stays "-0.001".
    return s.find_first_not_of("-0.") == std::string::npos && s[0] == '-' ? s.substr(1) : s;
}

// Ten significant digits with trailing zeros dropped, so 0.5 is written "0.5"; the per-replicate
// table uses this form where the summary uses fixed decimals.
std::string general(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// The result always ends in at least one blank, even when s fills or exceeds the width, so
// neighbouring columns cannot run together; an overlong cell pushes the rest of its row to the
// right.
std::string padded(const std::string& s, size_t width) { return s.size() >= width ? s + " " : s + std::string(width - s.size(), ' '); }

// Decides whether the table carries the sex-limitation columns; tsv_header and tsv_row both ask
// it, so they agree as long as they get the same list. The entries index power::tests unchecked,
// so the -1 of test_index must be dropped before a list is built.
bool any_sexed(const std::vector<int>& chosen) {
    for (const int t : chosen)
        if (power::tests[t].sexed) return true;
    return false;
}

// The test's statistic on one replicate; false where a fit did not converge.
bool statistic(const replicate_outcome& o, const test_def& d, double& x) {
    // The same numbers d.full and d.reduced index sex_fits for a sexed test and fits for the
    // others, so the flag must be looked at before either array is.
    if (d.sexed) {
        const sexlim_fit &full = o.sex_fits[d.full], &reduced = o.sex_fits[d.reduced];
        if (!full.converged || !reduced.converged) return false;
        // The reduced model is nested in the full one, so a negative difference can only come from
        // the two optimisations stopping at slightly different points; it counts as 0.
        x = std::max(0.0, reduced.m2ll - full.m2ll);
        return true;
    }
    const model_fit &full = o.fits[d.full], &reduced = o.fits[d.reduced];
    if (!full.converged || !reduced.converged) return false;
    x = chi_square(full, reduced);
    return true;
}

// This order (rg at index 6) is relied on by the truth array in summarise, the row names in
// format_summary and the columns of tsv_header; a change here has to be made in all of them.
void values_of(const sexlim_fit& f, double v[sexlim_values]) {
    const double all[sexlim_values] = {f.af, f.cf, f.ef, f.am, f.cm, f.em, f.rg, f.mean_f, f.mean_m};
    for (int j = 0; j < sexlim_values; ++j) v[j] = all[j];
}

// Welford's running mean and sum of squares, the sd made at the end.
void add_value(double& mean, double& ss, int n, double v) {
    // n counts v itself, so the caller raises its counter first. For the values 2 and 4: n = 1
    // gives mean 2 and ss 0; n = 2 gives d = 2, mean 3 and ss = 2 * (4 - 3) = 2, hence an sd of
    // sqrt(2 / 1) = 1.41.
    const double d = v - mean;
    mean += d / n;
    ss += d * (v - mean);
}

}  // namespace

// A first pass over the outcomes gathers the estimates of each model, a second one per chosen test
// counts its rejections and then works out the analytic power. A replicate with a non-zero status
// is counted in replicates and failed, and enters no mean and no test.
nfam_summary summarise(const std::vector<const replicate_outcome*>& outcomes, int32_t nfam, const std::vector<int>& chosen,
                       double alpha) {
    nfam_summary s;
    s.nfam = nfam;
    s.replicates = int(outcomes.size());
    // Both are cleared first because twin_models is true by default; afterwards they say just
    // which kinds of test were chosen, and format_summary prints its tables by them.
    s.twin_models = s.sex_models = false;
    // The conditional picks which of the two flags is assigned.
    for (const int t : chosen) (power::tests[t].sexed ? s.sex_models : s.twin_models) = true;
    const replicate_outcome* first = nullptr;
    for (const replicate_outcome* o : outcomes) {
        if (o->status != 0) {
            ++s.failed;
            continue;
        }
        // The first replicate that succeeded lends its pair counts and settings to the whole
        // block, so the outcomes passed in should all come from one study at one number of
        // families.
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
            // Until the loops after this one, sd holds the sum of squared deviations, not a
            // standard deviation.
            for (int j = 0; j < 4; ++j) add_value(ms.mean[j], ms.sd[j], ms.converged, v[j]);
        }
        // Without a sexed test the sex-limitation fits are not looked at, and their summaries keep
        // zero counts.
        for (int m = 0; m < sexlim_count && s.sex_models; ++m) {
            const sexlim_fit& f = o->sex_fits[m];
            sexlim_summary& ms = s.sex_fits[m];
            if (!f.converged) {
                ++ms.not_converged;
                continue;
            }
            ++ms.converged;
            double v[sexlim_values];
            values_of(f, v);
            for (int j = 0; j < sexlim_values; ++j) add_value(ms.mean[j], ms.sd[j], ms.converged, v[j]);
        }
    }
    // The sums of squares become sample standard deviations with the divisor n - 1; fewer than two
    // converged fits give 0 instead of a division by zero.
    for (model_summary& ms : s.models)
        for (double& v : ms.sd) v = ms.converged > 1 ? std::sqrt(v / (ms.converged - 1)) : 0;
    for (sexlim_summary& ms : s.sex_fits)
        for (double& v : ms.sd) v = ms.converged > 1 ? std::sqrt(v / (ms.converged - 1)) : 0;
    study_truth truth;
    if (first) {
        for (int g = 0; g < group_count; ++g) s.pairs[g] = first->stats.pairs[g].n;
        for (int g = 0; g < sex_group_count; ++g) s.sex_pairs[g] = first->stats.sex_pairs[g].n;
        // An nfam of 0 stands for the study's own number of families, which is read back from the
        // settings the replicate ran with.
        if (nfam == 0) s.nfam = first->facts.settings.nfam;
        truth = truth_of(first->facts.settings);
        // Stricter than truth.known: for a trait in classes truth_of rescales the females'
        // components but not the males', so the two would not be on one scale in the table.
        s.truth_known = truth.known && truth.classes == 0;
        // The genetic correlation recovered from the cross-sex covariance: a = 0.4, am = 0.9 and
        // a_cross = 0.3 give 0.3 / 0.6 = 0.5. Where either sex has no A the ratio is undefined and
        // 1 is shown.
        const double rg = truth.a > 0 && truth.am > 0 ? truth.a_cross / std::sqrt(truth.a * truth.am) : 1;
        const double v[sexlim_values] = {truth.a, truth.c, truth.e, truth.am, truth.cm, truth.em, rg, truth.mean_f, truth.mean_m};
        for (int j = 0; j < sexlim_values; ++j) s.truth[j] = v[j];
    }
    for (const int t : chosen) {
        test_summary ts;
        ts.test = t;
        const test_def& d = power::tests[t];
        for (const replicate_outcome* o : outcomes) {
            if (o->status != 0) continue;
            double x = 0;
            // A replicate that ran but lacks one of the two fits leaves the denominator of the
            // power for this test only; another test may still use it.
            if (!statistic(*o, d, x)) {
                ++ts.not_converged;
                continue;
            }
            ++ts.used;
            // Each comparison adds 0 or 1, and a p-value equal to alpha is no rejection. With 1 df
            // and x = 3 the p-values are 0.083 and 0.042, so at 0.05 only the mixture test counts
            // a hit.
            ts.hits_chisq1 += p_chisq(x, d.df) < alpha;
            ts.hits_mixture += p_mixture(x, d.df) < alpha;
        }
        // With no usable replicate the bounds stay at 0, and format_summary shows a power of 0 in
        // the same way.
        if (ts.used > 0) {
            binomial_interval(ts.hits_chisq1, ts.used, ts.lo_chisq1, ts.hi_chisq1);
            binomial_interval(ts.hits_mixture, ts.used, ts.lo_mixture, ts.hi_mixture);
        }
        if (first && truth.known) {
            // The fits of the expected statistics: their chi-square is the test's non-centrality.
            double ncp = -1;
            // A sexed test gets its non-centrality for a quantitative trait only; in classes ncp
            // stays at -1, which marks it as not known, and the table shows "n/a".
            if (d.sexed && truth.classes == 0) {
                const twin_stats e = expected_sex_stats(truth, s.sex_pairs);
                sexlim_fit fits[sexlim_count];
                fit_sexlim_models(e, fits);
                const sexlim_fit &ef = fits[d.full], &er = fits[d.reduced];
                if (ef.converged && er.converged) ncp = std::max(0.0, er.m2ll - ef.m2ll);
            } else if (!d.sexed) {
                // The non-centrality belongs to the actual pair counts of the first good
                // replicate, not to nfam.
                const twin_stats e = expected_stats(truth, double(s.pairs[mz_group]), double(s.pairs[dz_group]));
                const bool classes = e.classes > 0;
                const model_kind full = model_kind(d.full), reduced = model_kind(d.reduced);
                const model_fit ef = classes ? fit_threshold(e, full) : fit_normal(e, full);
                const model_fit er = classes ? fit_threshold(e, reduced) : fit_normal(e, reduced);
                if (ef.converged && er.converged) ncp = chi_square(ef, er);
            }
            if (ncp >= 0) {
                ts.expected_known = true;
                ts.ncp = ncp;
                // The power is the chance that the non-central chi-square passes the critical
                // value. With 1 df, alpha 0.05 and ncp 7.85 the limit 3.84 gives about 0.80, and
                // the mixture's lower limit 2.71 about 0.88.
                ts.expected_chisq1 = noncentral_chisq_upper(chisq_critical(alpha, d.df), d.df, ncp);
                ts.expected_mixture = noncentral_chisq_upper(mixture_critical(alpha, d.df), d.df, ncp);
            }
        }
        s.tests.push_back(ts);
    }
    return s;
}

std::string format_summary(const nfam_summary& s, bool classes, double alpha) {
    std::string out = "nfam " + std::to_string(s.nfam) + ": " + std::to_string(s.pairs[mz_group]) + " MZ and " +
                      std::to_string(s.pairs[dz_group]) + " DZ pairs a replicate";
    if (s.sex_models) {
        const char* names[sex_group_count] = {"MZFF", "MZMM", "DZFF", "DZMM", "DZOS"};
        out += " (";
        for (int g = 0; g < sex_group_count; ++g) out += std::string(g ? ", " : "") + names[g] + " " + std::to_string(s.sex_pairs[g]);
        out += ")";
    }
    out += "; " + std::to_string(s.replicates) + " replicates, " + std::to_string(s.failed) + " failed\n";
    // The widths are sums of the columns below: 53 is 9 + 17 + 9 + 18 for the simulated power and
    // 26 is 9 + 9 + 8 for the analytic one. Changing a column's width means changing the sum, the
    // second heading line and the rows together.
    out += "  " + padded("test", 6) + padded("dropping", 13) + padded("power at " + fixed(alpha, 2), 53) +
           padded("analytic power", 26) + "not\n";
    // chi2(df) where a test has more than 1.
    bool many = false;
    // One test with more than 1 df changes the heading for the whole block, as the column is
    // shared by all rows.
    for (const test_summary& t : s.tests) many = many || tests[t.test].df > 1;
    const char* chi = many ? "chi2(df)" : "chi2(1)";
    out += "  " + std::string(19, ' ') + padded(chi, 9) + padded("95% interval", 17) + padded("mixture", 9) +
           padded("95% interval", 18) + padded(chi, 9) + padded("mixture", 9) + padded("ncp", 8) + "converged\n";
    for (const test_summary& t : s.tests) {
        const test_def& d = tests[t.test];
        std::string row = "  " + padded(d.name, 6) + padded(d.dropping, 13);
        // The conditional keeps a test without usable replicates from dividing by zero.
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
    if (s.sex_models) {
        // One row a parameter, one column a model; "-" where the model fixes it (rg at 1).
        out += "  sex-limitation models: estimates, mean (sd) over the fits that converged\n";
        out += "  " + padded("", 8) + padded("simulated", 11);
        for (int m = 0; m < sexlim_count; ++m) out += m + 1 < sexlim_count ? padded(sexlim_name(sexlim_kind(m)), 16) : sexlim_name(sexlim_kind(m));
        out += "\n";
        const char* names[sexlim_values] = {"Af", "Cf", "Ef", "Am", "Cm", "Em", "rg", "mean f", "mean m"};
        for (int j = 0; j < sexlim_values; ++j) {
            std::string row = "  " + padded(names[j], 8) + padded(s.truth_known ? fixed(s.truth[j], 3) : "n/a", 11);
            for (int m = 0; m < sexlim_count; ++m) {
                const sexlim_summary& ms = s.sex_fits[m];
                // Index 6 is rg, which only by_sex estimates. The other parameters are shown for
                // each model, also where a model ties the males' value to the females'.
                const bool free = j != 6 || sexlim_kind(m) == sexlim_kind::by_sex;
                row += padded(free && ms.converged > 0 ? fixed(ms.mean[j], 3) + " (" + fixed(ms.sd[j], 3) + ")" : "-", 16);
            }
            while (!row.empty() && row.back() == ' ') row.pop_back();
            out += row + "\n";
        }
        // The label takes 19 characters, the 8 and 11 of the name and "simulated" columns, so the
        // counts stand under their models.
        std::string row = "  " + padded("not converged", 19);
        for (int m = 0; m < sexlim_count; ++m) row += padded(std::to_string(s.sex_fits[m].not_converged), 16);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        out += row + "\n";
    }
    // When only sexed tests were chosen the twin models' table is left out.
    if (!s.twin_models) return out;
    out += std::string("  estimates, mean (sd) over the fits that converged") + (classes ? ", of the liability" : "") + "\n";
    out += "  " + padded("model", 7) + padded("A", 17) + padded("C", 17) + padded("D", 17) + padded("E", 17) + "not converged\n";
    for (int m = 0; m < model_count; ++m) {
        const model_summary& ms = s.models[m];
        const model_terms t = terms_of(model_kind(m));
        // In the order of model_summary's arrays, A, C, D, E; E is part of every model, and a
        // component the model lacks is shown as "-" rather than as an estimate of 0.
        const bool free[4] = {t.a, t.c, t.d, true};
        std::string row = "  " + padded(model_name(model_kind(m)), 7);
        for (int j = 0; j < 4; ++j)
            row += padded(free[j] && ms.converged > 0 ? fixed(ms.mean[j], 3) + " (" + fixed(ms.sd[j], 3) + ")" : "-", 17);
        out += row + std::to_string(ms.not_converged) + "\n";
    }
    return out;
}

// The columns are laid out in the order in which tsv_row writes its values, under the same
// conditions on classes and chosen; a column added to one must be added at the same place in the
// other.
std::string tsv_header(int32_t classes, const std::vector<int>& chosen) {
    std::string h = "nfam\treplicate\tseed1\tseed2\tseed3\tstatus";
    for (const char* g : {"mz", "dz"}) {
        const std::string p = std::string("\t") + g + "_";
        h += p + "n" + p + "mean1" + p + "mean2" + p + "css11" + p + "css22" + p + "css12";
        // One column a cell of the twins' table, first twin's class first: 2 classes give mz_1_1,
        // mz_1_2, mz_2_1 and mz_2_2.
        for (int i = 1; i <= classes; ++i)
            for (int j = 1; j <= classes; ++j) h += p + std::to_string(i) + "_" + std::to_string(j);
    }
    for (int m = 0; m < model_count; ++m) {
        const std::string p = std::string("\t") + model_name(model_kind(m)) + "_";
        h += p + "m2ll" + p + "A" + p + "C" + p + "D" + p + "E" + p + (classes > 0 ? "t1" : "mean") + p + "converged";
    }
    if (any_sexed(chosen)) {
        for (const char* g : {"mzff", "mzmm", "dzff", "dzmm", "dzos"}) {
            const std::string p = std::string("\t") + g + "_";
            h += p + "n" + p + "mean1" + p + "mean2" + p + "css11" + p + "css22" + p + "css12";
        }
        // These labels meet the fits by position only, since tsv_row walks o.sex_fits from its
        // first element.
        for (const char* m : {"bysex", "rg1", "scalar", "nosex"}) {
            const std::string p = std::string("\t") + m + "_";
            h += p + "m2ll" + p + "Af" + p + "Cf" + p + "Ef" + p + "Am" + p + "Cm" + p + "Em" + p + "rg" + p + "mean_f" + p +
                 "mean_m" + p + "converged";
        }
    }
    for (const int t : chosen) {
        const std::string p = std::string("\t") + power::tests[t].name + "_";
        // The df is part of the column's name, so the rg test has rg_p_chisq1 and the sex test
        // sex_p_chisq4.
        h += p + "chisq" + p + "p_chisq" + std::to_string(power::tests[t].df) + p + "p_mixture";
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
        // The column headed t1 or mean holds the first threshold for classes and the mean
        // otherwise; further thresholds are not written.
        r += "\t" + general(f.m2ll) + "\t" + general(f.a) + "\t" + general(f.c) + "\t" + general(f.d) + "\t" + general(f.e) +
             "\t" + general(classes > 0 ? f.thresholds[0] : f.mean) + "\t" + (f.converged ? "1" : "0");
    }
    if (any_sexed(chosen)) {
        for (const pair_moments& p : o.stats.sex_pairs)
            r += "\t" + std::to_string(p.n) + "\t" + general(p.mean1) + "\t" + general(p.mean2) + "\t" + general(p.c11) + "\t" +
                 general(p.c22) + "\t" + general(p.c12);
        for (const sexlim_fit& f : o.sex_fits) {
            double v[sexlim_values];
            values_of(f, v);
            r += "\t" + general(f.m2ll);
            for (const double x : v) r += "\t" + general(x);
            r += std::string("\t") + (f.converged ? "1" : "0");
        }
    }
    for (const int t : chosen) {
        const test_def& d = power::tests[t];
        double x = 0;
        // The status is tested first, so the fits of a failed replicate are not used for a test.
        // Its three cells are still filled, with NA, to keep the later columns in place.
        if (o.status != 0 || !statistic(o, d, x)) {
            r += "\tNA\tNA\tNA";
            continue;
        }
        r += "\t" + general(x) + "\t" + general(p_chisq(x, d.df)) + "\t" + general(p_mixture(x, d.df));
    }
    return r + "\t" + o.error + "\n";
}

}  // namespace kr::power
