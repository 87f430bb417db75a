// The checks of a simulated run against its model: counts, Mendel, trait moments, relatives, loci.
#include <cmath>
#include <cstdio>
#include <limits>

#include "tools/check_table.h"
#include "tools/check_gather.h"
#include "tools/family_stats.h"
#include "tools/mendel.h"
#include "tools/model_expectations.h"
#include "tools/relatives.h"

namespace kr {

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr double z_limit = 4;
constexpr int frequencies_listed = 10;

bool finite(double v) { return v - v == 0; }

check_row count_row(const std::string& name, double value, const std::string& note = "") {
    check_row r;
    r.name = name;
    r.integer = true;
    r.observed = value;
    r.note = note;
    return r;
}

check_row estimate_row(const std::string& name, const estimate& e, double expected, double shift = 0) {
    check_row r;
    r.name = name;
    r.observed = e.value + shift;
    r.se = e.se;
    r.expected = expected;
    return r;
}

std::string plural(double n, const char* one, const char* many) {
    const long v = static_cast<long>(n);
    return std::to_string(v) + " " + (v == 1 ? one : many);
}

std::string fixed3(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

// "allele frequencies 0.251 0.249 ..." from counts of alleles 1, 2, ...
std::string frequency_note(const std::vector<double>& counts) {
    double total = 0;
    int alleles = 0;
    for (size_t a = 1; a < counts.size(); ++a) {
        total += counts[a];
        if (counts[a] > 0) ++alleles;
    }
    if (total == 0) return "no typed founders";
    if (counts.size() - 1 > frequencies_listed) return std::to_string(alleles) + " distinct alleles";
    std::string s = "allele frequencies";
    for (size_t a = 1; a < counts.size(); ++a) s += " " + fixed3(counts[a] / total);
    return s;
}

}  // namespace

check_row::check_row()
    : observed(not_a_number), expected(not_a_number), se(not_a_number), z(not_a_number), status("-") {}

void finish_row(check_row& r) {
    r.z = not_a_number;
    r.status = "-";
    if (!finite(r.expected) || !finite(r.observed)) return;
    if (r.exact) {
        r.status = r.observed == r.expected ? "ok" : "CHECK";
        return;
    }
    if (r.se > 0 && finite(r.se)) {
        r.z = (r.observed - r.expected) / r.se;
        r.status = r.nominal ? "nominal" : std::fabs(r.z) > z_limit ? "CHECK" : "ok";
    } else if (r.se == 0) {
        r.status = r.nominal ? "nominal" : std::fabs(r.observed - r.expected) <= 1e-9 ? "ok" : "CHECK";
    }
}

std::vector<check_row> run_checks(const run_script& script, const pedigree_data& ped, const check_options& opt) {
    std::vector<check_row> rows;
    const bool x = script.xlinked();
    const int classes = script.classes();
    const trait_expectations ex = expectations_from(script.summary);
    const column_roles cols = roles_of(script);
    const std::string selected_note = "selected through probands: no expected value";
    // Trait rows lose their expected value when the families were selected.
    auto trait_expected = [&](double v) { return opt.selected ? not_a_number : v; };
    auto trait_note = [&](check_row& r, const std::string& note) {
        r.note = opt.selected ? selected_note : note;
    };

    // Counts.
    long founders = 0, children = 0, mz = 0, hs = 0;
    int fewest = 0, most = 0;
    for (size_t i = 0; i < ped.families.size(); ++i) {
        const family_record& f = ped.families[i];
        founders += f.founders;
        const int kids = f.count - f.founders;
        children += kids;
        if (i == 0 || kids < fewest) fewest = kids;
        if (i == 0 || kids > most) most = kids;
        if (f.mz()) ++mz;
        if (f.halfsib()) ++hs;
    }
    rows.push_back(count_row("families", static_cast<double>(ped.families.size())));
    rows.push_back(count_row("persons", static_cast<double>(ped.persons.size())));
    rows.push_back(count_row("founders", static_cast<double>(founders)));
    rows.push_back(count_row("children", static_cast<double>(children),
                             ped.families.empty() ? ""
                             : fewest == most    ? std::to_string(most) + " per family"
                                                 : std::to_string(fewest) + " to " + std::to_string(most) + " per family"));
    rows.push_back(count_row("MZ families", static_cast<double>(mz), "families with an MZ pair (twin code 2)"));
    rows.push_back(count_row("half-sib families", static_cast<double>(hs), "families with a third founder"));

    // Mendelian consistency.
    const mendel_tally mt = mendel_check(script, ped);
    check_row me = count_row("Mendelian errors", static_cast<double>(mt.errors),
                             "of " + plural(static_cast<double>(mt.checked), "child genotype", "child genotypes") +
                                 (x ? ", X-linked rules" : ""));
    me.expected = 0;
    me.exact = true;
    if (mt.errors > 0) me.note += "; first: " + mt.first_error;
    rows.push_back(me);
    check_row ph = count_row("phase errors", static_cast<double>(mt.phase),
                             "explained only with slot 1 from the mother");
    ph.expected = 0;
    ph.exact = true;
    rows.push_back(ph);
    if (x) {
        check_row hm = count_row("heterozygous males, X loci", static_cast<double>(mt.het_males),
                                 "male genotypes with two different alleles");
        hm.expected = 0;
        hm.exact = true;
        rows.push_back(hm);
    }

    // The trait. Sums are taken about the mean of all persons, for precision.
    double centre = 0;
    if (classes == 0 && !ped.persons.empty()) {
        for (const person_record& p : ped.persons) centre += p.trait;
        centre /= static_cast<double>(ped.persons.size());
    }
    gathered g;
    gather(script, ped, cols, centre, g);
    const double total = ex.total;
    const double female_mean = ex.mean + ex.qtl_mean;
    const double male_mean = ex.mean + ex.male_mean;
    const double male_total = ex.va + ex.male_var + ex.vc + ex.ve;
    const std::string mean_note = "mean + QTL genotype means";

    if (classes == 0) {
        if (!x) {
            check_row r = estimate_row("trait mean, founders", jackknife(g.founders, mean_of), trait_expected(female_mean), centre);
            trait_note(r, mean_note + ", " + plural(g.founders_by_sex[1] + g.founders_by_sex[2], "founder", "founders"));
            rows.push_back(r);
            r = estimate_row("trait variance, founders", jackknife(g.founders, variance_of), trait_expected(total));
            trait_note(r, "VA + QTL variance + VC + VE");
            rows.push_back(r);
        } else {
            check_row r = estimate_row("trait mean, male founders", jackknife(g.male_founders, mean_of),
                                       trait_expected(male_mean), centre);
            trait_note(r, "mean + p mu11 + (1-p) mu22 (hemizygous)");
            rows.push_back(r);
            r = estimate_row("trait mean, female founders", jackknife(g.female_founders, mean_of),
                             trait_expected(female_mean), centre);
            trait_note(r, mean_note);
            rows.push_back(r);
            r = estimate_row("trait variance, male founders", jackknife(g.male_founders, variance_of),
                             trait_expected(male_total));
            trait_note(r, "VA + hemizygous QTL variance + VC + VE");
            rows.push_back(r);
            r = estimate_row("trait variance, female founders", jackknife(g.female_founders, variance_of),
                             trait_expected(total));
            trait_note(r, "VA + QTL variance + VC + VE");
            rows.push_back(r);
        }
    } else if (classes == 2) {
        std::vector<double> props = {1 - script.summary.prevalence, script.summary.prevalence};
        std::vector<double> pf, pm;
        const bool known = expected_classes(ex, props, script.polygenes(), false, pf) &&
                           expected_classes(ex, props, script.polygenes(), x, pm);
        const double nm = g.founders_by_sex[1], nf = g.founders_by_sex[2];
        const double expected =
            known && nm + nf > 0 ? (nm * pm[1] + nf * pf[1]) / (nm + nf) : script.summary.prevalence;
        check_row r = estimate_row("affected, founders", jackknife(g.founders, mean_of), trait_expected(expected));
        r.nominal = !known;
        trait_note(r, known ? "liability from the trait locus, polygenes and a normal environment, mean 0"
                            : "nominal prevalence: the liability is not normal and its polygenes are unknown");
        rows.push_back(r);
        r = estimate_row("affected, children", jackknife(g.children_affected, mean_of), not_a_number);
        r.note = "observed only";
        rows.push_back(r);
        for (int k : {0, 1}) {
            const estimate e = jackknife(g.concordant[k], mean_of);
            r = estimate_row(std::string("concordance, ") + kind_names[k], e, not_a_number);
            r.note = "pairwise; " + plural(e.count, "pair", "pairs") + " with an affected member";
            rows.push_back(r);
        }
    } else {
        std::vector<double> pf, pm;
        const std::vector<double>& props = script.summary.proportions;
        const bool known = expected_classes(ex, props, script.polygenes(), false, pf) &&
                           expected_classes(ex, props, script.polygenes(), x, pm);
        const double nm = g.founders_by_sex[1], nf = g.founders_by_sex[2];
        for (int k = 0; k < classes; ++k) {
            const double expected = known && nm + nf > 0 ? (nm * pm[k] + nf * pf[k]) / (nm + nf) : props[k];
            check_row r = estimate_row("class " + std::to_string(k + 1) + ", founders",
                                       jackknife(g.founders_in_class[k], mean_of), trait_expected(expected));
            r.nominal = !known;
            trait_note(r, known ? "liability from the trait locus, polygenes and a normal environment, mean 0"
                                : "nominal proportion: the liability is not normal and its polygenes are unknown");
            rows.push_back(r);
        }
    }

    // Correlations of relatives (not of a two-class trait, whose concordances stand for them).
    if (classes != 2) {
        for (int k = 0; k < gathered::kinds; ++k) {
            const estimate e = jackknife(g.pairs[k], correlation_of);
            const double pairs = kind_order[k] == pair_kind::parent_offspring ? e.count : e.count / 2;
            check_row r;
            r.name = std::string("correlation, ") + kind_names[k];
            r.observed = e.value;
            r.se = e.se;
            std::string note = plural(pairs, "pair", "pairs");
            if (classes > 2) {
                note += "; class numbers: observed only";
            } else if (x) {
                note += "; X-linked: no expected value";
            } else if (opt.selected) {
                note += "; " + selected_note;
            } else if (e.families > 0) {
                r.expected = expected_correlation(ex, kind_order[k]);
            }
            r.note = note;
            rows.push_back(r);
        }
    }

    // The trait locus: trait means by genotype, allele frequency.
    if (cols.qtl >= 0) {
        if (classes == 0) {
            const char* names[3] = {"11", "12", "22"};
            const bool xq = script.columns[cols.qtl].xlinked;
            for (int gt = 0; gt < 3; ++gt) {
                const estimate e = jackknife(g.genotype[gt], mean_of);
                check_row r = estimate_row(std::string("trait mean, ") + (xq ? "females " : "") + "QTL " + names[gt], e,
                                           trait_expected(ex.mean + ex.mu[gt]), centre);
                trait_note(r, "mean + mu" + std::string(names[gt]) + ", " + plural(e.count, "person", "persons"));
                rows.push_back(r);
            }
            if (xq)
                for (int a = 0; a < 2; ++a) {
                    const estimate e = jackknife(g.male_genotype[a], mean_of);
                    check_row r = estimate_row(std::string("trait mean, males QTL ") + (a == 0 ? "1" : "2"), e,
                                               trait_expected(ex.mean + ex.mu[a == 0 ? 0 : 2]), centre);
                    trait_note(r, std::string("mean + ") + (a == 0 ? "mu11" : "mu22") + ", " +
                                      plural(e.count, "person", "persons"));
                    rows.push_back(r);
                }
        }
        check_row r = estimate_row("QTL allele 1 frequency, founders", jackknife(g.qtl_allele1, mean_of),
                                   trait_expected(ex.p));
        trait_note(r, "QTL allele prop");
        rows.push_back(r);
    }
    if (!cols.polygenes.empty()) {
        check_row r = estimate_row("polygene allele 1 frequency, founders", jackknife(g.polygene_allele1, mean_of),
                                   trait_expected(0.5));
        trait_note(r, "pooled over " + plural(static_cast<double>(cols.polygenes.size()), "polygene", "polygenes"));
        rows.push_back(r);
    }

    // Markers: observed heterozygosity and allele frequencies of the founders.
    const std::string who = x ? "female founders" : "founders";
    for (size_t m = 0; m < g.het.size(); ++m) {
        const std::string name = g.het.size() == 1 && cols.markers.size() > 1
                                     ? "heterozygosity, " + who + ", " + std::to_string(cols.markers.size()) + " markers"
                                     : "heterozygosity, " + who + ", " + script.columns[cols.markers[m]].name;
        check_row r = estimate_row(name, jackknife(g.het[m], mean_of), not_a_number);
        r.note = (g.het.size() == 1 && cols.markers.size() > 1 ? "pooled " : "") + frequency_note(g.allele_counts[m]);
        rows.push_back(r);
    }

    for (check_row& r : rows) finish_row(r);
    return rows;
}

}  // namespace kr
