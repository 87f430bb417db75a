// The rows by sex group: one pass over the families, the jackknife by family, expected values from
// the male and female variance components and the male-female correlations.
#include "tools/check/check_sex.h"

#include <cmath>
#include <string>

#include "model/derivations.h"
#include "tools/check/check_row_makers.h"
#include "tools/check/family_stats.h"
#include "tools/check/model_expectations.h"

namespace kr {

// Male components are copied when the summary has male lines; otherwise those fields keep their
// defaults and parts_of gives both sexes the shared components. The male mean is kept as an offset
// from the common mean, because parts_of adds it back: a shown 10.5 against a mean of 10 is stored
// as 0.5.
sex_settings sex_from_summary(const model_summary& s) {
    sex_settings x;
    x.males = s.male_lines;
    if (x.males) {
        x.male_mean = s.male_mean_shown - s.mean;
        x.va = s.male_va;
        x.vc = s.male_vc;
        x.ve = s.male_ve;
    }
    x.rg = s.rg;
    x.rc = s.rc;
    // Correlations of exactly 1 without male lines mean the sexes do not differ, and then no rows
    // by sex are made.
    x.in_model = x.males || x.rg != 1 || x.rc != 1;
    return x;
}

// Same settings taken from the run's own record, where male_mean is already an offset. The exact
// flag changes the source named in the row notes.
sex_settings sex_from_record(const model_settings& m) {
    sex_settings x;
    x.exact = true;
    x.in_model = sex_in_model(m);
    x.males = m.males != 0;
    if (x.males) {
        x.male_mean = m.male_mean;
        // Without trait loci in the polygenic part the male additive variance counts as zero,
        // whatever the record holds.
        x.va = m.nqtl > 0 ? m.male_va : 0.0;
        x.vc = m.male_vc;
        x.ve = m.male_ve;
    }
    x.rg = m.rg;
    x.rc = m.rc;
    return x;
}

namespace {

// The order is shared with group_names, kinds and the pairs array of the sums, which are all
// indexed by these values; a new group has to go into each at the same place, before the closing
// count.
enum group {
    mzff, mzmm, dzff, dzmm, dzos, father_son, father_daughter, mother_son, mother_daughter, brothers, sisters,
    brother_sister, groups
};
static_assert(groups == sex_groups, "the header's count of the groups");
constexpr const char* group_names[groups] = {"MZFF", "MZMM", "DZFF", "DZMM", "DZOS", "father-son", "father-daughter",
                                             "mother-son", "mother-daughter", "brothers", "sisters", "brother-sister"};
// Each group's sexes (1 male, 2 female; the first is x) and relationship: the additive and the
// dominance share of the genetic variances the pair has in common.
struct group_kind {
    int sex_x, sex_y;
    double additive, dominance;
};
constexpr group_kind kinds[groups] = {
    {2, 2, 1, 1},      {1, 1, 1, 1},      {2, 2, 0.5, 0.25}, {1, 1, 0.5, 0.25}, {1, 2, 0.5, 0.25}, {1, 1, 0.5, 0},
    {1, 2, 0.5, 0},    {2, 1, 0.5, 0},    {2, 2, 0.5, 0},    {1, 1, 0.5, 0.25}, {2, 2, 0.5, 0.25}, {1, 2, 0.5, 0.25},
};

// The components of one sex.
struct sex_parts {
    double mean, va, vc, ve;
};
// Only the polygenic, family and residual parts and the mean offset can differ for males. The
// trait locus is common to both sexes, so its mean is added in both branches and its variance in
// variance_of_sex.
sex_parts parts_of(const trait_expectations& e, const sex_settings& s, int sex) {
    if (sex == 1 && s.males) return {e.mean + e.qtl_mean + s.male_mean, s.va, s.vc, s.ve};
    return {e.mean + e.qtl_mean, e.va, e.vc, e.ve};
}
double variance_of_sex(const trait_expectations& e, const sex_settings& s, int sex) {
    const sex_parts p = parts_of(e, s, sex);
    return p.va + e.qtl_var + p.vc + p.ve;
}
// Polygenes, the trait locus (its additive and dominance parts) and the family environment.
double expected_correlation_of(const trait_expectations& e, const sex_settings& s, const group_kind& k) {
    const sex_parts x = parts_of(e, s, k.sex_x), y = parts_of(e, s, k.sex_y);
    const bool same = k.sex_x == k.sex_y;
    const double cov = k.additive * (std::sqrt(x.va * y.va) * (same ? 1 : s.rg) + e.vadd) + k.dominance * e.vdom +
                       std::sqrt(x.vc * y.vc) * (same ? 1 : s.rc);
    return cov / std::sqrt(variance_of_sex(e, s, k.sex_x) * variance_of_sex(e, s, k.sex_y));
}

}  // namespace

// Mean and variance of a mixture of the two sexes: the weighted variances plus the spread between
// the means. One male and one female with means 10 and 8 and variances of 4 give mean 9 and
// variance 4 + 0.25 * 4 = 5. With no founders the sexes weigh equally, which avoids dividing by
// zero.
founder_mix pooled_founders(const trait_expectations& e, const sex_settings& s, double males, double females) {
    const double n = males + females;
    const double wm = n > 0 ? males / n : 0.5, wf = 1 - wm;
    const double mm = parts_of(e, s, 1).mean, mf = parts_of(e, s, 2).mean;
    return {wm * mm + wf * mf,
            wm * variance_of_sex(e, s, 1) + wf * variance_of_sex(e, s, 2) + wm * wf * (mm - mf) * (mm - mf)};
}

// Has to run before the first family is added. The centre is stored with the sums because the rows
// need the same value later to restore the mean.
void sex_groups_begin(sex_group_sums& s, double centre) {
    s.centre = centre;
    for (family_sums& f : s.founders) start_sums(f, 3);
    for (family_sums& f : s.pairs) start_sums(f, 6);
}

// Adds one family to the sums. Every group is opened and closed for each family, also those it
// adds nothing to, so that the family is the unit the jackknife leaves out.
void sex_groups_family(const pedigree_data& ped, const family_record& f, sex_group_sums& s) {
    family_sums* founders = s.founders;
    family_sums* pairs = s.pairs;
    const double centre = s.centre;
    {
        for (family_sums& x : s.founders) begin_family(x);
        for (family_sums& x : s.pairs) begin_family(x);
        const int end = f.first + f.count;
        auto trait = [&](int i) { return ped.persons[size_t(i)].trait - centre; };
        auto sex_of = [&](int i) { return ped.persons[size_t(i)].sex; };
        int dz_first = -1, dz_second = -1;   // the twin table's pair of an ordinary family
        for (int i = f.first; i < end; ++i) {
            const person_record& c = ped.persons[size_t(i)];
            if (c.founder()) {
                // The sex code is the index into the founder sums, so persons with another code
                // are left out.
                if (c.sex == 1 || c.sex == 2) add_value(founders[c.sex], trait(i));
                continue;
            }
            // The first two non-founders stand for the twin pair. With three children at 2, 3 and
            // 4 the DZ groups get 2 and 3 alone, while the sibling groups below get all three
            // pairs.
            if (!f.mz() && !f.halfsib()) {
                if (dz_first < 0) dz_first = i;
                else if (dz_second < 0) dz_second = i;
            }
            const bool son = c.sex == 1;
            // The parent goes in as x and the child as y, matching the order of sexes in kinds. A
            // negative index means there is no parent to pair with.
            if (c.father_index >= 0) add_pair(pairs[son ? father_son : father_daughter], trait(c.father_index), trait(i));
            if (c.mother_index >= 0) add_pair(pairs[son ? mother_son : mother_daughter], trait(c.mother_index), trait(i));
            // Looking back at earlier persons only takes each pair once.
            for (int j = f.first; j < i; ++j) {
                const person_record& d = ped.persons[size_t(j)];
                // Full siblings only: both parents must match, so half siblings add no pair here.
                if (d.founder() || c.father != d.father || c.mother != d.mother) continue;
                // MZ twins go to their own groups and are kept out of brothers and sisters, whose
                // expected sharing is lower. Each twin still pairs with any further full sibling
                // below.
                const bool mz = (j == f.mz_first && i == f.mz_second) || (i == f.mz_first && j == f.mz_second);
                if (mz) {
                    add_pair(pairs[son ? mzmm : mzff], trait(j), trait(i));
                    continue;
                }
                if (c.sex == d.sex) add_pair(pairs[son ? brothers : sisters], trait(j), trait(i));
                else if (son) add_pair(pairs[brother_sister], trait(i), trait(j));
                else add_pair(pairs[brother_sister], trait(j), trait(i));
            }
        }
        // Still negative when the family has fewer than two eligible children, and then it adds no
        // DZ pair.
        if (dz_second >= 0) {
            const int a = dz_first, b = dz_second;
            // Opposite-sex pairs are turned so that the male is x, as kinds has it for DZOS.
            if (sex_of(a) != sex_of(b)) add_pair(pairs[dzos], trait(sex_of(a) == 1 ? a : b), trait(sex_of(a) == 1 ? b : a));
            else add_pair(pairs[sex_of(a) == 1 ? dzmm : dzff], trait(a), trait(b));
        }
        for (family_sums& x : s.founders) end_family(x);
        for (family_sums& x : s.pairs) end_family(x);
    }
}

// Does the whole job from the pedigree: one loop for the centre, one for the sums, then the rows.
// With no persons the centre stays 0.
void sex_group_rows(const run_script& script, const pedigree_data& ped, const check_options& opt,
                    std::vector<check_row>& rows) {
    if (!opt.sex.in_model) return;
    // Sums about the mean of all persons, for precision.
    double centre = 0;
    for (const person_record& p : ped.persons) centre += p.trait;
    if (!ped.persons.empty()) centre /= double(ped.persons.size());
    sex_group_sums s;
    sex_groups_begin(s, centre);
    for (const family_record& f : ped.families) sex_groups_family(ped, f, s);
    sex_group_rows_of(script, opt, s, rows);
}

// Makes the rows from sums already filled by sex_groups_family, so the persons are not needed
// here.
void sex_group_rows_of(const run_script& script, const check_options& opt, const sex_group_sums& sums,
                       std::vector<check_row>& rows) {
    const sex_settings& sex = opt.sex;
    if (!sex.in_model) return;
    const int classes = script.classes();
    const bool x = script.xlinked();
    const double centre = sums.centre;
    const family_sums* founders = sums.founders;
    const family_sums* pairs = sums.pairs;

    // Expected values only for an autosomal quantitative trait of families taken as they came.
    std::string why_not;
    // The first reason that applies is the one shown. It replaces the source in the notes and
    // turns off the expected values, while the observed estimates are still reported.
    if (classes > 0) why_not = "class numbers: observed only";
    else if (x) why_not = "X-linked: observed only";
    else if (opt.selected) why_not = "selected through probands: observed only";
    const bool expect = why_not.empty();
    const std::string source = sex.exact ? "run record" : "summary, sex values to three decimals";
    // The expectations are recomputed from whichever summary over_printed passes in, but the sex
    // settings are captured from the options and stay fixed.
    auto range_of = [&](const std::function<double(const trait_expectations&)>& f) {
        if (!expect) return unknown_expectation;
        return over_printed(script.summary, [&](const model_summary& m) { return f(expectations_from(m)); });
    };
    for (int s : {1, 2}) {
        const char* who = s == 1 ? "male founders" : "female founders";
        const estimate m = jackknife(founders[s], mean_of);
        // The traits were summed as deviations, so the mean row is given the centre to return to
        // the trait's scale. Variances and correlations do not change with a shift and need no
        // such step.
        check_row r = estimate_row(std::string("trait mean, ") + who + ", by sex", m,
                             range_of([&](const trait_expectations& t) { return parts_of(t, sex, s).mean; }), centre);
        r.note = expect ? plural(m.count, "founder", "founders") + "; " + source : why_not;
        rows.push_back(r);
        r = variance_row(std::string("trait variance, ") + who + ", by sex", jackknife(founders[s], variance_of),
                         range_of([&](const trait_expectations& t) { return variance_of_sex(t, sex, s); }));
        r.note = expect ? (s == 1 && sex.males ? "VA + QTL + VC + VE of males; " : "VA + QTL + VC + VE; ") + source
                        : why_not;
        rows.push_back(r);
    }
    for (int g = 0; g < groups; ++g) {
        const estimate e = jackknife(pairs[g], correlation_of);
        const group_kind k = kinds[g];
        // A group that no family contributed to gets no expected value, though its row is still
        // written.
        check_row r = estimate_row(std::string("correlation, ") + group_names[g], e,
                             e.families > 0 ? range_of([&](const trait_expectations& t) {
                                 return expected_correlation_of(t, sex, k);
                             })
                                                : unknown_expectation);
        // A second jackknife over the same sums, on Fisher's scale; just its standard error is
        // kept.
        r.fisher_se = jackknife(pairs[g], fisher_correlation_of).se;
        r.note = plural(e.count, "pair", "pairs") + "; " + (expect ? source : why_not);
        rows.push_back(r);
    }
}

}  // namespace kr
