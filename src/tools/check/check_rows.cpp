// The checks of a simulated run against its model: counts, Mendel, trait moments, relatives, loci.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <limits>
#include <map>

#include "tools/check/check_gather.h"
#include "tools/check/check_kinship.h"
#include "tools/check/check_limits.h"
#include "tools/check/check_loci.h"
#include "tools/check/check_map.h"
#include "tools/check/check_row_makers.h"
#include "tools/check/check_sex.h"
#include "tools/check/check_table.h"
#include "tools/check/family_stats.h"
#include "tools/check/mendel.h"
#include "tools/check/model_expectations.h"
#include "tools/check/relatives.h"

namespace kr {

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr int frequencies_listed = 10;

bool finite(double v) { return v - v == 0; }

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
    : observed(not_a_number), expected(not_a_number), se(not_a_number), expected_low(not_a_number),
      expected_high(not_a_number), fisher_se(not_a_number), z(not_a_number), chance(not_a_number),
      limit(not_a_number), status("-") {}

void measure_row(check_row& r) {
    if (r.z_given) {
        r.chance = not_a_number;
        return;
    }
    r.z = not_a_number;
    r.chance = not_a_number;
    if (r.flagged || r.exact || !finite(r.expected) || !finite(r.observed)) return;
    auto add_note = [&](const std::string& why) { r.note += (r.note.empty() ? "" : "; ") + why; };
    if (!r.no_z.empty()) {
        add_note(r.no_z);
        return;
    }
    const double low = finite(r.expected_low) ? r.expected_low : r.expected;
    const double high = finite(r.expected_high) ? r.expected_high : r.expected;
    if (r.share && r.binomial) {
        // Independent trials: the binomial at the expected value, exactly.
        if (!(r.trials > 0)) return;
        r.z = binomial_z(std::round(r.observed * r.trials), r.trials, low, high);
        const double e = r.observed < low ? low : r.observed > high ? high : r.expected;
        r.se = std::sqrt(e * (1 - e) / r.trials);
        return;
    }
    if (r.families >= 0 && r.families < fewest_families_for_z) {
        add_note("jackknife over " + plural(r.families, "family", "families") + ": no z under " +
                 std::to_string(fewest_families_for_z));
        return;
    }
    // A share of few expected events: its jackknife sees only the events that happened.
    const double events = r.trials * std::min(r.expected, 1 - r.expected);
    const bool few_events = r.share && r.trials > 0 && events < fewest_families_for_z;
    const bool fisher = finite(r.fisher_se) && r.fisher_se > 0 && r.observed > -1 && r.observed < 1 && low > -1 &&
                        high < 1;
    if (r.se == 0 && r.share && (r.observed == 0 || r.observed == 1) && r.families > 0) {
        // Every family alike: a family is all outside the class with chance at most 1 - share
        // (all inside: at most share), families are independent.
        const double one = r.observed == 0 ? 1 - low : high;
        r.chance = std::pow(one < 0 ? 0.0 : one > 1 ? 1.0 : one, r.families);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s class: no z; chance at most %.2g", r.observed == 0 ? "empty" : "full",
                      r.chance);
        add_note(buf);
    } else if (few_events) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%.1f expected %s: no z under %d", events,
                      r.expected <= 0.5 ? "in the class" : "outside the class", fewest_families_for_z);
        add_note(buf);
    } else if (fisher) {
        const double o = std::atanh(r.observed);
        const double off = o < std::atanh(low) ? o - std::atanh(low) : o > std::atanh(high) ? o - std::atanh(high) : 0.0;
        r.z = off / r.fisher_se;
    } else if (r.cube_root && r.se > 0 && finite(r.se) && r.observed > 0 && low > 0) {
        const double to = r.observed < low ? low : r.observed > high ? high : r.observed;
        r.z = (std::cbrt(r.observed / to) - 1) / (r.se / r.observed / 3);
    } else if (r.se > 0 && finite(r.se)) {
        const double off = r.observed < low ? r.observed - low : r.observed > high ? r.observed - high : 0.0;
        if (r.share && r.observed > 0 && r.observed < 1) {
            // The jackknife's s.e. is that of the observed proportion; its spread at the expected
            // one is larger where the observed share is the rarer.
            const double e = r.observed < low ? low : r.observed > high ? high : r.observed;
            r.se *= std::sqrt(e * (1 - e) / (r.observed * (1 - r.observed)));
        }
        r.z = off / r.se;
    } else if (r.se == 0) {
        add_note("s.e. 0: no z");
    }
}

void judge_row(check_row& r, double limit) {
    r.status = "-";
    r.limit = not_a_number;
    if (r.flagged) {
        r.status = "CHECK";
        return;
    }
    if (!finite(r.expected) || !finite(r.observed)) return;
    if (r.exact) {
        r.status = r.observed == r.expected ? "ok" : "CHECK";
        return;
    }
    if (finite(r.chance)) {
        r.limit = limit;
        r.status = r.nominal ? "nominal" : r.chance < 2 * normal_above(limit) ? "CHECK" : "ok";
    } else if (finite(r.z)) {
        r.limit = r.binomial ? limit : limit_over_families(limit, r.families);
        r.status = r.nominal ? "nominal" : std::fabs(r.z) > r.limit ? "CHECK" : "ok";
    }
}

void finish_row(check_row& r, double limit) {
    measure_row(r);
    judge_row(r, limit);
}

int tested_rows(const std::vector<check_row>& rows) {
    int n = 0;
    for (const check_row& r : rows)
        if (r.folded > 0) n += r.folded;
        else if (!r.flagged && !r.exact && !r.nominal && (finite(r.z) || finite(r.chance))) ++n;
    return n;
}

void fold_rows(std::vector<check_row>& rows) {
    std::vector<check_row> out;
    out.reserve(rows.size());
    std::vector<bool> done(rows.size(), false);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (done[i]) continue;
        if (rows[i].fold.empty()) {
            out.push_back(std::move(rows[i]));
            continue;
        }
        std::vector<size_t> members;
        for (size_t j = i; j < rows.size(); ++j)
            if (!done[j] && rows[j].fold == rows[i].fold) {
                members.push_back(j);
                done[j] = true;
            }
        if (members.size() <= rows_before_folding) {
            for (size_t j : members) out.push_back(std::move(rows[j]));
            continue;
        }
        auto far = [&](size_t j) { return finite(rows[j].z) ? std::fabs(rows[j].z) : -1.0; };
        std::stable_sort(members.begin(), members.end(), [&](size_t a, size_t b) {
            const bool ca = rows[a].status == "CHECK", cb = rows[b].status == "CHECK";
            return ca != cb ? ca : far(a) > far(b);
        });
        check_row head;
        head.name = rows[i].fold;
        head.integer = true;
        size_t checks = 0;
        for (size_t j : members) {
            if (rows[j].status == "CHECK") ++checks;
            if (!rows[j].flagged && !rows[j].exact && !rows[j].nominal && (finite(rows[j].z) || finite(rows[j].chance)))
                ++head.folded;
        }
        head.observed = double(checks);
        head.status = checks > 0 ? "CHECK" : head.folded > 0 ? "ok" : "-";
        const size_t shown = std::max(rows_shown_folded, std::min(checks, most_checks_shown));
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2f", far(members[0]) >= 0 ? far(members[0]) : 0.0);
        head.note = std::to_string(members.size()) + " rows, " + std::to_string(head.folded) + " with a z, " +
                    std::to_string(checks) + " to CHECK (observed); largest |z| " + buf + "; the " +
                    std::to_string(std::min(shown, members.size())) + " farthest below";
        out.push_back(head);
        for (size_t k = 0; k < members.size() && k < shown; ++k) out.push_back(std::move(rows[members[k]]));
    }
    rows = std::move(out);
}

double finish_rows(std::vector<check_row>& rows) {
    for (check_row& r : rows) measure_row(r);
    const double limit = table_z_limit(tested_rows(rows));
    for (check_row& r : rows) judge_row(r, limit);
    return limit;
}

namespace {

// What the groups of rows read: the run, the options and what the three readings of the file
// gathered.
struct check_run {
    const run_script& script;
    const check_options& opt;
    const pedigree_data& shapes;  // every family's record, in file order
    column_roles cols;
    bool x = false;
    int classes = 0;
    // The first reading: counts, the families' shapes, Mendel, the co-twins, recombination.
    long founders = 0, children = 0, mz = 0, hs = 0;
    double persons = 0, trait_sum = 0;
    std::map<int, int> families_with;  // children per family -> families
    long odd_founders = -1;            // the first family without 2 or 3 founders
    mendel_tally mt;
    cotwin_tally ct;
    recombination_tally rt;
    map_check_tally mc;
    // The second and third readings: the trait's sums about `centre`, for precision.
    double centre = 0;
    trait_expectations ex;
    carrier_chances carriers;
    gathered g;
    sex_group_sums sex_sums;
    // A run of family shapes (the record's): each family against its shape, relatives by kinship.
    bool shaped = false;
    kinship_check kin;
    check_run(const run_script& s, const check_options& o, const pedigree_data& sh) : script(s), opt(o), shapes(sh) {}
};

const std::string selected_note = "selected through probands: no expected value";

// An expected value of the trait model, known within the summary's printed decimals; none when
// the families were selected. With sex in the model the pooled trait rows are observed only: the
// rows by sex expect.
expected_range from_model(const check_run& c, const std::function<double(const trait_expectations&)>& f) {
    if (c.opt.selected || c.opt.sex.in_model) return unknown_expectation;
    return over_printed(c.script.summary, [&](const model_summary& m) { return f(expectations_from(m)); });
}

void trait_note(const check_run& c, check_row& r, const std::string& note) {
    r.note = c.opt.selected      ? selected_note
             : c.opt.sex.in_model ? note + "; sex in the model: expected by sex"
                                  : note;
}

// A trait locus with a rare genotype puts its share of the variance on the few persons who carry
// it: when a sample holds few of them, its moments are far from normal and the jackknife does not
// see it (an allele of frequency 0.0015: 3 carriers in 500 MZ pairs). Founders carry
// independently; relatives only through their family's founders, so rows of relatives count the
// families with a carrier founder.
void few_carriers(const check_run& c, check_row& r, double expected_carriers, bool families, bool males,
                  int fewest = fewest_families_for_z) {
    const double var = males ? c.ex.male_var : c.ex.qtl_var;
    const double total = males ? c.ex.va + c.ex.male_var + c.ex.vc + c.ex.ve : c.ex.total;
    const bool matters = c.ex.qtl_known && total > 0 && var / total > 0.05;
    if (!matters || !(expected_carriers < fewest) || !finite(r.expected)) return;
    char buf[128];
    std::snprintf(buf, sizeof buf, "trait locus variance on %.1f expected %s: no z under %d", expected_carriers,
                  families ? "families with a carrier" : "carriers", fewest);
    r.no_z = buf;
}

double male_carriers(const check_run& c) { return c.g.founders_by_sex[1] * c.carriers.by_sex[1]; }
double female_carriers(const check_run& c) { return c.g.founders_by_sex[2] * c.carriers.by_sex[2]; }

// Counts of families, persons, founders, children, MZ and half-sib families; a file without
// families, a family without 2 or 3 founders, or one with another number of children is flagged.
void count_rows(const check_run& c, std::vector<check_row>& rows) {
    const std::vector<family_record>& families = c.shapes.families;
    int usual = 0, usual_families = 0;  // the most common number of children: the run's
    for (const auto& [kids, n] : c.families_with)
        if (n > usual_families) {
            usual = kids;
            usual_families = n;
        }
    check_row fams = count_row("families", static_cast<double>(families.size()));
    if (families.empty()) {
        fams.flagged = true;
        fams.note = "the file holds no families";
    }
    rows.push_back(fams);
    rows.push_back(count_row("persons", c.persons));
    check_row fo = count_row("founders", static_cast<double>(c.founders));
    if (c.odd_founders >= 0) {
        const family_record& odd = families[static_cast<size_t>(c.odd_founders)];
        fo.flagged = true;
        fo.note = "family " + std::to_string(odd.famno) + " has " + plural(odd.founders, "founder", "founders") +
                  "; every family has 2, or 3 with half sibs";
    }
    rows.push_back(fo);
    check_row ch = count_row("children", static_cast<double>(c.children));
    if (c.families_with.size() > 1) {
        const family_record* first = nullptr;
        for (const family_record& f : families)
            if (f.count - f.founders != usual) {
                first = &f;
                break;
            }
        const long others = static_cast<long>(families.size()) - usual_families;
        ch.flagged = true;
        ch.note = std::to_string(usual) + " per family, but family " + std::to_string(first->famno) + " has " +
                  std::to_string(first->count - first->founders) +
                  (others > 1 ? " (and " + std::to_string(others - 1) + " more families another number)" : "") +
                  ": every family of a run has the same";
    } else if (!families.empty()) {
        ch.note = std::to_string(usual) + " per family";
    }
    rows.push_back(ch);
    rows.push_back(count_row("MZ families", static_cast<double>(c.mz), "families with an MZ pair (twin code 2)"));
    rows.push_back(count_row("half-sib families", static_cast<double>(c.hs), "families with a third founder"));
}

// Mendelian consistency, exact: no errors, no phase errors, no heterozygous male at an X locus.
void mendel_rows(const check_run& c, std::vector<check_row>& rows) {
    // With genotyping errors in the file (a run record's set error) the counts are observed only.
    const std::string errors = c.opt.error_rate > 0 ? "genotyping errors in the file: observed only" : "";
    auto exact_zero = [&](check_row r) {
        if (errors.empty()) {
            r.expected = 0;
            r.exact = true;
        } else {
            r.note += "; " + errors;
        }
        rows.push_back(r);
    };
    check_row me = count_row("Mendelian errors", static_cast<double>(c.mt.errors),
                             "of " + plural(static_cast<double>(c.mt.checked), "child genotype", "child genotypes") +
                                 (c.x ? ", X-linked rules" : ""));
    if (c.mt.errors > 0) me.note += "; first: " + c.mt.first_error;
    exact_zero(me);
    exact_zero(count_row("phase errors", static_cast<double>(c.mt.phase), "explained only with slot 1 from the mother"));
    // X loci: of an X-linked run, or a map file's X.
    const bool x_loci = c.x || std::any_of(c.script.columns.begin(), c.script.columns.end(),
                                           [](const locus_column& l) { return l.xlinked; });
    if (x_loci)
        exact_zero(count_row("heterozygous males, X loci", static_cast<double>(c.mt.het_males),
                             "male genotypes with two different alleles"));
}

void cotwin_rows(const check_run& c, std::vector<check_row>& rows) { cotwin_rows_of(c.script, c.ct, rows); }

// The founders' trait mean and variance, by sex when X-linked.
void founder_moment_rows(const check_run& c, std::vector<check_row>& rows) {
    const gathered& g = c.g;
    const std::string mean_note = "mean + QTL genotype means";
    auto female_mean = [](const trait_expectations& e) { return e.mean + e.qtl_mean; };
    auto total = [](const trait_expectations& e) { return e.total; };
    if (!c.x) {
        const double males = g.founders_by_sex[1], females = g.founders_by_sex[2], n = males + females;
        const double carriers = male_carriers(c) + female_carriers(c);
        // With sex in the model the founders are a mixture of the sexes, in their numbers here.
        const bool mixed = c.opt.sex.in_model && !c.opt.selected;
        auto mix = [&](bool of_mean) {
            return over_printed(c.script.summary, [&](const model_summary& m) {
                const founder_mix f = pooled_founders(expectations_from(m), c.opt.sex, males, females);
                return of_mean ? f.mean : f.variance;
            });
        };
        const std::string of_both = "mixed in their numbers (" + plural(males, "male", "males") + ", " +
                                    plural(females, "female", "females") + ")";
        check_row r = estimate_row("trait mean, founders", jackknife(g.founders, mean_of),
                                   mixed ? mix(true) : from_model(c, female_mean), c.centre);
        if (mixed) r.note = "both sexes' mean + QTL genotype means, " + of_both;
        else trait_note(c, r, mean_note + ", " + plural(n, "founder", "founders"));
        few_carriers(c, r, carriers, false, false);
        rows.push_back(r);
        r = variance_row("trait variance, founders", jackknife(g.founders, variance_of), mixed ? mix(false) : from_model(c, total));
        if (mixed) r.note = "both sexes' VA + QTL variance + VC + VE, " + of_both + ", and their means' spread";
        else trait_note(c, r, "VA + QTL variance + VC + VE");
        few_carriers(c, r, carriers, false, false);
        rows.push_back(r);
        return;
    }
    check_row r = estimate_row("trait mean, male founders", jackknife(g.male_founders, mean_of),
                               from_model(c, [](const trait_expectations& e) { return e.mean + e.male_mean; }), c.centre);
    trait_note(c, r, "mean + p mu11 + (1-p) mu22 (hemizygous)");
    few_carriers(c, r, male_carriers(c), false, true);
    rows.push_back(r);
    r = estimate_row("trait mean, female founders", jackknife(g.female_founders, mean_of), from_model(c, female_mean),
                     c.centre);
    trait_note(c, r, mean_note);
    few_carriers(c, r, female_carriers(c), false, false);
    rows.push_back(r);
    r = variance_row("trait variance, male founders", jackknife(g.male_founders, variance_of),
                     from_model(c, [](const trait_expectations& e) { return e.va + e.male_var + e.vc + e.ve; }));
    trait_note(c, r, "VA + hemizygous QTL variance + VC + VE");
    few_carriers(c, r, male_carriers(c), false, true);
    rows.push_back(r);
    r = variance_row("trait variance, female founders", jackknife(g.female_founders, variance_of), from_model(c, total));
    trait_note(c, r, "VA + QTL variance + VC + VE");
    few_carriers(c, r, female_carriers(c), false, false);
    rows.push_back(r);
}

// The founders' class shares from the liability model, both sexes in their numbers; of a
// two-class trait also the children's share and the concordance of MZ pairs and sibs.
void class_rows(const check_run& c, std::vector<check_row>& rows) {
    const gathered& g = c.g;
    const run_script& script = c.script;
    const double nm = g.founders_by_sex[1], nf = g.founders_by_sex[2];
    const int polygenes = script.polygenes() > 0 ? script.polygenes() : c.opt.polygenes;
    auto class_range = [&](int k) {
        if (c.opt.selected || nm + nf == 0) return unknown_expectation;
        auto share = [&](const model_summary& m, int n) {
            const trait_expectations e = expectations_from(m);
            std::vector<double> pf, pm;
            if (!expected_classes(e, class_proportions(m), n, false, pf) ||
                !expected_classes(e, class_proportions(m), n, c.x, pm))
                return not_a_number;
            return (nm * pm[k] + nf * pf[k]) / (nm + nf);
        };
        if (polygenes > 0)
            return over_printed(script.summary, [&](const model_summary& m) { return share(m, polygenes); });
        // The file does not say how many polygenes: the range covers every count kinroll
        // makes, 1 to 10, around the value of a normal polygenic part.
        expected_range r = over_printed(script.summary, [&](const model_summary& m) { return share(m, 0); });
        for (int n = 1; n <= most_polygenes && finite(r.value); ++n) {
            const expected_range e = over_printed(script.summary, [&](const model_summary& m) { return share(m, n); });
            if (!finite(e.value)) return unknown_expectation;
            r.low = std::min(r.low, e.low);
            r.high = std::max(r.high, e.high);
        }
        return r;
    };
    const std::string model_note =
        polygenes > 0             ? "liability: trait locus, " + plural(polygenes, "polygene", "polygenes") +
                                        ", normal environment"
        : script.summary.va == 0 ? "liability: trait locus, normal environment"
                                 : "liability: trait locus, polygenes (1 to 10), normal environment";
    const std::vector<double> props = class_proportions(script.summary);
    auto class_row = [&](const std::string& name, const estimate& e, int k) {
        expected_range r = class_range(k);
        const bool known = finite(r.value) || c.opt.selected;
        if (!known) r = exactly(k < static_cast<int>(props.size()) ? props[k] : not_a_number);
        check_row row = share_row(name, e, r);
        row.nominal = !known;
        trait_note(c, row, known ? model_note : "nominal: the summary does not give the trait locus and the variances");
        return row;
    };
    if (c.classes == 2) {
        rows.push_back(class_row("affected, founders", jackknife(g.founders, mean_of), 1));
        check_row r = estimate_row("affected, children", jackknife(g.children_affected, mean_of), unknown_expectation);
        r.note = "observed only";
        rows.push_back(r);
        for (int k : {0, 1}) {
            const estimate e = jackknife(g.concordant[k], mean_of);
            r = estimate_row(std::string("concordance, ") + kind_names[k], e, unknown_expectation);
            r.note = "pairwise; " + plural(e.count, "pair", "pairs") + " with an affected member";
            rows.push_back(r);
        }
        return;
    }
    for (int k = 0; k < c.classes; ++k)
        rows.push_back(
            class_row("class " + std::to_string(k + 1) + ", founders", jackknife(g.founders_in_class[k], mean_of), k));
}

// Correlations of relatives (not of a two-class trait, whose concordances stand for them).
void correlation_rows(const check_run& c, std::vector<check_row>& rows) {
    for (int k = 0; k < gathered::kinds; ++k) {
        const estimate e = jackknife(c.g.pairs[k], correlation_of);
        const double pairs = kind_order[k] == pair_kind::parent_offspring ? e.count : e.count / 2;
        std::string note = plural(pairs, "pair", "pairs");
        expected_range expected = unknown_expectation;
        if (c.classes > 2) {
            note += "; class numbers: observed only";
        } else if (c.x) {
            note += "; X-linked: no expected value";
        } else if (c.opt.selected) {
            note += "; " + selected_note;
        } else if (c.opt.sex.in_model) {
            note += "; sex in the model: expected by sex";
        } else if (e.families > 0) {
            const pair_kind kind = kind_order[k];
            expected = from_model(c, [kind](const trait_expectations& t) { return expected_correlation(t, kind); });
        }
        check_row r = estimate_row(std::string("correlation, ") + kind_names[k], e, expected);
        r.fisher_se = jackknife(c.g.pairs[k], fisher_correlation_of).se;
        r.note = note;
        few_carriers(c, r, c.g.carrier_families[k], true, false);
        rows.push_back(r);
    }
}

// A run of shapes: its counts against the shapes of the record.
void shape_counts(const check_run& c, std::vector<check_row>& rows) { shape_count_rows(c.kin, c.shapes, rows); }

// A run of shapes: a correlation row for each group of relatives of one expected value by kinship.
void kinship_rows(const check_run& c, std::vector<check_row>& rows) {
    const std::string no_expected = c.classes > 2        ? "class numbers: observed only"
                                    : c.opt.selected     ? selected_note
                                    : c.opt.sex.in_model ? "sex in the model: observed only"
                                                         : "";
    kinship_correlation_rows(
        c.kin, rows,
        [&](const kin_group& k) {
            return from_model(c, [&](const trait_expectations& t) { return kin_correlation(t, k, c.x); });
        },
        no_expected,
        [&](check_row& r, const kin_group& k, double families) {
            few_carriers(c, r, families, true, c.x && k.sex_a == 1, fewest_carrier_families_of_kin);
        });
}

// The trait locus: trait means by genotype (of a quantitative trait), the allele frequency.
void trait_locus_rows(const check_run& c, std::vector<check_row>& rows) {
    const gathered& g = c.g;
    if (c.classes == 0) {
        const char* names[3] = {"11", "12", "22"};
        const bool xq = c.script.columns[c.cols.qtl].xlinked;
        for (int gt = 0; gt < 3; ++gt) {
            const estimate e = jackknife(g.genotype[gt], mean_of);
            check_row r = estimate_row(std::string("trait mean, ") + (xq ? "females " : "") + "QTL " + names[gt], e,
                                       from_model(c, [gt](const trait_expectations& t) { return t.mean + t.mu[gt]; }),
                                       c.centre);
            trait_note(c, r, "mean + mu" + std::string(names[gt]) + ", " + plural(e.count, "person", "persons"));
            rows.push_back(r);
        }
        if (xq)
            for (int a = 0; a < 2; ++a) {
                const estimate e = jackknife(g.male_genotype[a], mean_of);
                const int gt = a == 0 ? 0 : 2;
                check_row r = estimate_row(std::string("trait mean, males QTL ") + (a == 0 ? "1" : "2"), e,
                                           from_model(c, [gt](const trait_expectations& t) { return t.mean + t.mu[gt]; }),
                                           c.centre);
                trait_note(c, r, std::string("mean + ") + (a == 0 ? "mu11" : "mu22") + ", " +
                                     plural(e.count, "person", "persons"));
                rows.push_back(r);
            }
    }
    check_row r = allele_share_row("QTL allele 1 frequency, founders", jackknife(g.qtl_allele1, mean_of),
                                   c.opt.selected ? unknown_expectation
                                                  : over_printed(c.script.summary, [](const model_summary& m) {
                                                        return expectations_from(m).p;   // the same in both sexes
                                                    }));
    trait_note(c, r, "QTL allele prop");
    rows.push_back(r);
}

void polygene_rows(const check_run& c, std::vector<check_row>& rows) {
    check_row r = allele_share_row("polygene allele 1 frequency, founders", jackknife(c.g.polygene_allele1, mean_of),
                                   c.opt.selected ? unknown_expectation : exactly(0.5));
    trait_note(c, r, "pooled over " + plural(static_cast<double>(c.cols.polygenes.size()), "polygene", "polygenes"));
    rows.push_back(r);
}

// Markers: the founders' heterozygosity and allele frequencies, against a run record's table.
void marker_rows(const check_run& c, std::vector<check_row>& rows) {
    const gathered& g = c.g;
    const column_roles& cols = c.cols;
    const check_options& opt = c.opt;
    const std::string who = c.x ? "female founders" : "founders";
    for (size_t m = 0; m < g.het.size(); ++m) {
        const bool pooled = g.het.size() == 1 && cols.markers.size() > 1;
        const std::string markers =
            pooled ? std::to_string(cols.markers.size()) + " markers" : c.script.columns[cols.markers[m]].name;
        const std::string name = "heterozygosity, " + who + ", " + markers;
        const bool table = !opt.marker_frequencies.empty() || opt.perfect_markers;
        // With the table, every founder's genotype at every marker is an independent draw.
        const double het = opt.perfect_markers ? 1.0 : expected_heterozygosity(opt.marker_frequencies);
        check_row r = table ? allele_share_row(name, jackknife(g.het[m], mean_of), exactly(het))
                            : estimate_row(name, jackknife(g.het[m], mean_of), unknown_expectation);
        r.note = (pooled ? "pooled " : "") + frequency_note(g.allele_counts[m]);
        if (opt.perfect_markers) r.note += "; fully informative markers";
        rows.push_back(r);
        if (!opt.marker_frequencies.empty())
            rows.push_back(marker_frequency_row("allele frequencies, " + markers, g.allele_counts[m],
                                                opt.marker_frequencies));
    }
}

void recombination_rows(const check_run& c, std::vector<check_row>& rows) { recombination_rows_of(c.script, c.rt, rows); }

// A run on a map file: the rows against the map file (the allele table of the run's record for
// markers the file gives no frequencies).
void map_rows(const check_run& c, std::vector<check_row>& rows) {
    map_check_rows(c.mc, c.opt.map_table, c.opt.error_rate, rows);
}

void sex_rows(const check_run& c, std::vector<check_row>& rows) { sex_group_rows_of(c.script, c.opt, c.sex_sums, rows); }

// The groups of rows in the order of the table: its name, what it needs of the run, the function
// that adds its rows.
struct check_group {
    const char* name;
    bool (*needs)(const check_run&);
    void (*add)(const check_run&, std::vector<check_row>&);
};
bool always(const check_run&) { return true; }
const check_group check_groups[] = {
    {"counts", [](const check_run& c) { return !c.shaped; }, count_rows},
    {"counts of shapes", [](const check_run& c) { return c.shaped; }, shape_counts},
    {"Mendel", always, mendel_rows},
    {"co-twins", always, cotwin_rows},
    {"founders' trait", [](const check_run& c) { return c.classes == 0; }, founder_moment_rows},
    {"classes", [](const check_run& c) { return c.classes > 0; }, class_rows},
    {"relatives", [](const check_run& c) { return c.classes != 2 && !c.shaped; }, correlation_rows},
    {"relatives by kinship", [](const check_run& c) { return c.classes != 2 && c.shaped; }, kinship_rows},
    {"trait locus", [](const check_run& c) { return c.cols.qtl >= 0; }, trait_locus_rows},
    {"polygenes", [](const check_run& c) { return !c.cols.polygenes.empty(); }, polygene_rows},
    {"markers", [](const check_run& c) { return !c.g.het.empty(); }, marker_rows},
    {"recombination", [](const check_run& c) { return c.opt.map == nullptr; }, recombination_rows},
    {"map file", [](const check_run& c) { return c.opt.map != nullptr; }, map_rows},
    {"sex groups", [](const check_run& c) { return c.opt.sex.in_model; }, sex_rows},
};

// The trait's sums begun about the mean of all persons (for precision) and their first reading.
// With sex in the model the sums by sex group are read along (about the mean of every person's
// trait, whatever the trait).
void trait_sums_begin(check_run& c, double persons, double trait_sum, std::vector<family_sums*>& every) {
    const double mean_trait = persons > 0 ? trait_sum / persons : 0.0;
    c.centre = c.classes == 0 ? mean_trait : 0.0;
    gathered& g = c.g;
    gather_begin(c.script, c.cols, g);
    std::fill(std::begin(g.founders_by_sex), std::end(g.founders_by_sex), 0.0);
    std::fill(std::begin(g.carrier_families), std::end(g.carrier_families), 0.0);
    sex_groups_begin(c.sex_sums, mean_trait);
    every = g.all;
    if (c.opt.sex.in_model) {
        for (family_sums& s : c.sex_sums.founders) every.push_back(&s);
        for (family_sums& s : c.sex_sums.pairs) every.push_back(&s);
    }
    if (c.shaped)
        for (family_sums* s : kinship_sums(c.kin)) every.push_back(s);
    for (family_sums* s : every) first_reading(*s);
}

void gather_each(check_run& c, const pedigree_data& ped, const family_record& f) {
    gather_family(c.script, ped, f, c.cols, c.centre, c.carriers, c.g);
    if (c.opt.sex.in_model) sex_groups_family(ped, f, c.sex_sums);
    if (c.shaped) kinship_family(c.kin, ped, f, c.centre);
}

// The first reading: counts, the shape of every family (2 or 3 founders, and the run's number of
// children), Mendel, the co-twins, recombination, and the trait's mean; with `sums`, the trait's
// sums too (their first reading).
bool first_reading_of(const family_reading& read, check_run& c, pedigree_data& shapes, bool sums) {
    shapes.persons.clear();
    shapes.alleles.clear();
    shapes.families.clear();
    c.rt = recombination_begin(c.script, c.opt);
    if (c.opt.map) c.mc = map_check_begin(c.script, *c.opt.map, int(c.opt.map_table.size()));
    return read([&](const pedigree_data& ped, const family_record& f) {
        c.founders += f.founders;
        const int kids = f.count - f.founders;
        c.children += kids;
        c.families_with[kids]++;
        if (f.mz()) ++c.mz;
        if (f.halfsib()) ++c.hs;
        if ((f.founders < 2 || f.founders > 3) && c.odd_founders < 0)
            c.odd_founders = static_cast<long>(shapes.families.size());
        shapes.families.push_back(f);
        c.persons += f.count;
        for (int i = f.first; i < f.first + f.count; ++i) c.trait_sum += ped.persons[static_cast<size_t>(i)].trait;
        mendel_family(c.script, ped, f, c.mt);
        cotwin_family(c.script, ped, f, c.ct);
        if (c.opt.map) map_check_family(ped, f, c.mc);
        else recombination_family(c.script, ped, f, c.rt);
        if (c.shaped) kinship_first_family(c.kin, ped, f);
        if (sums) gather_each(c, ped, f);
    });
}

// The readings of the file. The trait's sums are taken about the mean of all persons: their first
// reading is a reading of its own after the first one, or, when a scan of the traits gives the mean
// ahead, the first reading itself (not for a run of shapes, whose groups of relatives the first
// reading finds; nor when the first reading does not find the scan's persons and total, bit for
// bit: the file changed between them). Then the jackknife's values with each family left out.
bool readings_of(const family_reading& read, const trait_scan& scan, const family_reading& sums_read, check_run& c,
                 pedigree_data& shapes) {
    const family_reading& again = sums_read ? sums_read : read;  // the readings for the sums alone
    trait_total ahead;
    bool sums = !c.shaped && scan && scan(ahead);
    std::vector<family_sums*> every;
    if (sums) trait_sums_begin(c, ahead.persons, ahead.sum, every);
    if (!first_reading_of(read, c, shapes, sums)) return false;
    if (sums && (std::memcmp(&ahead.persons, &c.persons, sizeof c.persons) != 0 ||
                 std::memcmp(&ahead.sum, &c.trait_sum, sizeof c.trait_sum) != 0))
        sums = false;
    auto gather = [&](const pedigree_data& ped, const family_record& f) { gather_each(c, ped, f); };
    if (!sums) {
        trait_sums_begin(c, c.persons, c.trait_sum, every);
        if (!again(gather)) return false;
    }
    for (family_sums* s : every) {
        if (s->k == 6) second_reading(*s, {correlation_of, fisher_correlation_of});
        else second_reading(*s, {mean_of, variance_of});
    }
    // The counts beside the sums are those of their first reading.
    c.g.counting = false;
    const bool ok = again(gather);
    c.g.counting = true;
    return ok;
}

}  // namespace

bool run_checks(const run_script& script, const family_reading& read, const check_options& opt,
                std::vector<check_row>& rows, pedigree_data& shapes, const trait_scan& scan,
                const family_reading& sums_read) {
    rows.clear();
    check_run c(script, opt, shapes);
    c.x = script.xlinked();
    c.classes = script.classes();
    c.cols = roles_of(script);
    c.ex = expectations_from(script.summary);
    c.carriers = carrier_chances_of(c.ex, c.x);
    std::vector<record_shape> run_shapes;
    c.shaped = !opt.shapes.empty() && parse_record_shapes(opt.shapes, run_shapes);
    if (c.shaped) kinship_begin(c.kin, run_shapes, c.x, c.carriers);
    if (!readings_of(read, scan, sums_read, c, shapes)) return false;
    for (const check_group& group : check_groups)
        if (group.needs(c)) group.add(c, rows);
    finish_rows(rows);
    fold_rows(rows);
    return true;
}

std::vector<check_row> run_checks(const run_script& script, const pedigree_data& ped, const check_options& opt) {
    std::vector<check_row> rows;
    pedigree_data shapes;
    run_checks(
        script,
        [&](const family_visit& visit) {
            for (const family_record& f : ped.families) visit(ped, f);
            return true;
        },
        opt, rows, shapes,
        [&](trait_total& t) {
            for (const person_record& p : ped.persons) {
                t.persons += 1;
                t.sum += p.trait;
            }
            return true;
        });
    return rows;
}

}  // namespace kr
