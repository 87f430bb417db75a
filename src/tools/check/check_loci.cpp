// Rows about the loci: recombination per interval, marker allele frequencies, co-twins' genotypes.
#include "tools/check/check_loci.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "tools/check/check_limits.h"
#include "tools/check/mendel.h"

namespace kr {

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr double printed_half_cm = 0.005;  // the script prints positions to two decimals

bool finite(double v) { return v - v == 0; }

std::string fixed(double v, const char* format) {
    char buf[48];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// A locus of the map: its position, how far it may lie from it, and its column in the file
// (-1: the trait locus, which the file leaves out).
struct map_point {
    double cm;
    double half;
    int column;
};

bool in_map(const locus_column& c) { return c.role != locus_role::polygene; }

// The map of the file's loci in map order, the trait locus put in from the "# qtl at" comment or
// the record when the file leaves it out; the record's positions where they are the script's.
std::vector<map_point> map_of(const run_script& s, const check_options& opt) {
    std::vector<map_point> m;
    bool has_qtl = false;
    for (int c = 0; c < static_cast<int>(s.columns.size()); ++c)
        if (in_map(s.columns[c])) {
            m.push_back({s.columns[c].pos_cm, printed_half_cm, c});
            if (s.columns[c].role == locus_role::trait_locus) has_qtl = true;
        }
    const bool record_map = !opt.map_cm.empty() && opt.map_qtl >= 0 && opt.map_qtl < static_cast<int>(opt.map_cm.size());
    if (!has_qtl) {
        // kinroll places the trait locus before the first marker beyond it.
        double at = not_a_number;
        size_t k = 0;
        if (s.qtl_comment) {
            at = s.qtl_comment_pos;
            while (k < m.size() && !(m[k].cm > at)) ++k;
        } else if (record_map && opt.map_cm.size() == m.size() + 1) {
            at = opt.map_cm[static_cast<size_t>(opt.map_qtl)];
            k = static_cast<size_t>(opt.map_qtl);
        }
        if (finite(at) || s.qtl_comment) m.insert(m.begin() + static_cast<long>(k), {at, printed_half_cm, -1});
    }
    if (record_map && opt.map_cm.size() == m.size()) {
        bool same = true;
        for (size_t i = 0; i < m.size(); ++i) {
            const bool qtl = m[i].column < 0 || s.columns[static_cast<size_t>(m[i].column)].role == locus_role::trait_locus;
            if (qtl != (static_cast<int>(i) == opt.map_qtl) || !(std::fabs(m[i].cm - opt.map_cm[i]) <= printed_half_cm * 1.000001))
                same = false;
        }
        if (same)
            for (size_t i = 0; i < m.size(); ++i) m[i] = {opt.map_cm[i], 0, m[i].column};
    }
    return m;
}

// 1 - 2 theta of a distance in cM by Haldane's function, as kinroll draws it: a distance below 0
// gives a fraction below 0, which no draw falls under.
double kept(double cm) { return cm > 0 ? std::exp(-0.02 * cm) : 1.0; }

}  // namespace

void take_record_loci(const run_record& r, check_options& opt) {
    const model_settings& m = r.settings;
    opt.marker_frequencies.clear();
    opt.perfect_markers = m.alleles.nall == 0;
    // An allele is drawn when the deviate first falls at or below its cumulative frequency: a
    // cumulative value below one before it, or above 1, leaves it less than its difference (or
    // nothing), as `set fre` may make them.
    double before = 0;
    for (int k = 1; k <= m.alleles.nall && k <= most_marker_alleles; ++k) {
        const double cum = std::min(1.0, std::max(before, m.alleles.allele_cum[k]));
        opt.marker_frequencies.push_back(cum - before);
        before = cum;
    }
    opt.map_cm.clear();
    for (int i = 1; i <= m.map.nloci && i <= most_map_loci; ++i) opt.map_cm.push_back(m.map.locus_pos[i]);
    opt.map_qtl = m.map.qtl_locus - 1;
}

recombination_tally recombination_begin(const run_script& script, const check_options& opt) {
    const std::vector<map_point> m = map_of(script, opt);
    recombination_tally tally;
    std::vector<recombination_interval>& intervals = tally.intervals;
    for (size_t i = 0; i < m.size(); ++i) {
        if (m[i].column < 0) continue;
        size_t j = i + 1;
        while (j < m.size() && m[j].column < 0) ++j;
        if (j >= m.size()) break;
        recombination_interval v{m[i].column, m[j].column, 1, 1, 1, m[j].cm - m[i].cm, j > i + 1};
        // Where every step is surely forward only the ends' positions move the fraction; a step
        // that may go back is taken alone.
        bool forward = true;
        for (size_t k = i + 1; k <= j; ++k)
            if (!(m[k].cm - m[k - 1].cm > m[k].half + m[k - 1].half)) forward = false;
        for (size_t k = i + 1; k <= j; ++k) {
            const double d = m[k].cm - m[k - 1].cm, h = forward ? 0 : m[k].half + m[k - 1].half;
            v.expected *= kept(d);
            v.low *= kept(d - h);
            v.high *= kept(d + h);
        }
        if (forward) {
            v.low = kept(v.cm - m[i].half - m[j].half);
            v.high = kept(v.cm + m[i].half + m[j].half);
        }
        v.expected = (1 - v.expected) / 2;
        v.low = (1 - v.low) / 2;
        v.high = (1 - v.high) / 2;
        intervals.push_back(v);
    }
    tally.given.assign(script.columns.size(), -1);
    for (const recombination_interval& v : intervals)
        for (int c : {v.a, v.b})
            if (std::find(tally.ends.begin(), tally.ends.end(), c) == tally.ends.end()) tally.ends.push_back(c);
    return tally;
}

void recombination_family(const run_script& script, const pedigree_data& ped, const family_record& f,
                          recombination_tally& t) {
    if (t.intervals.empty()) return;
    const bool x = script.xlinked();
    std::vector<int>& given = t.given;
    for (int i = f.first; i < f.first + f.count; ++i) {
        const person_record& p = ped.persons[i];
        if (p.founder() || i == f.mz_first) continue;  // the co-twin's copies are its twin's meioses
        // So are those of every member of a larger MZ group (of shapes) but its last.
        bool later_co_twin = false;
        for (int j = i + 1; j < f.first + f.count && p.twin == 2 && !later_co_twin; ++j) {
            const person_record& q = ped.persons[j];
            later_co_twin = q.twin == 2 && q.father == p.father && q.mother == p.mother && q.sex == p.sex;
        }
        if (later_co_twin) continue;
        for (int side = 0; side < 2; ++side) {
            if (side == 0 && x && p.sex == 1) continue;  // a son has no copy of his father's X
            const int parent = side == 0 ? p.father_index : p.mother_index;
            for (int c : t.ends) given[static_cast<size_t>(c)] = slot_given(ped, i, parent, c, side);
            for (recombination_interval& v : t.intervals) {
                const int sa = given[static_cast<size_t>(v.a)], sb = given[static_cast<size_t>(v.b)];
                const bool informative = (sa >= 0) & (sb >= 0);
                v.meioses += informative ? 1.0 : 0.0;
                v.recombinants += (informative && sa != sb) ? 1.0 : 0.0;
            }
        }
    }
}

void recombination_rows(const run_script& script, const pedigree_data& ped, const check_options& opt,
                        std::vector<check_row>& rows) {
    recombination_tally t = recombination_begin(script, opt);
    for (const family_record& f : ped.families) recombination_family(script, ped, f, t);
    recombination_rows_of(script, t, rows);
}

void recombination_rows_of(const run_script& script, const recombination_tally& t, std::vector<check_row>& rows) {
    for (const recombination_interval& v : t.intervals) {
        check_row r;
        r.name = "recombination, " + script.columns[static_cast<size_t>(v.a)].name + "-" +
                 script.columns[static_cast<size_t>(v.b)].name;
        r.share = true;
        r.binomial = true;
        r.trials = v.meioses;
        r.observed = v.meioses > 0 ? v.recombinants / v.meioses : not_a_number;
        r.expected = v.expected;
        r.expected_low = v.low;
        r.expected_high = v.high;
        r.note = fixed(v.meioses, "%.0f") + " informative meioses; " +
                 (finite(v.cm) ? fixed(v.cm, "%.2f") + " cM" : std::string("position not known")) +
                 (v.through_qtl ? " (the trait locus between)" : "");
        rows.push_back(r);
    }
}

double expected_heterozygosity(const std::vector<double>& frequencies) {
    double h = 1;
    for (double f : frequencies) h -= f * f;
    return h;
}

check_row marker_frequency_row(const std::string& name, const std::vector<double>& counts,
                               const std::vector<double>& frequencies) {
    check_row r;
    r.name = name;
    r.share = true;
    r.binomial = true;
    double total = 0;
    for (size_t a = 1; a < counts.size(); ++a) total += counts[a];
    r.trials = total;
    const size_t alleles = frequencies.size();
    std::string expected;
    for (double f : frequencies) expected += " " + fixed(f, "%.3f");
    if (!(total > 0) || alleles == 0) {
        r.note = "no typed founders";
        return r;
    }
    // The allele farthest from its frequency; an allele the table lacks has frequency 0.
    const size_t top = counts.size() - 1 > alleles ? counts.size() - 1 : alleles;
    size_t far = 1;
    double far_z = 0;
    for (size_t a = 1; a <= top; ++a) {
        const double f = a <= alleles ? frequencies[a - 1] : 0.0;
        const double k = a < counts.size() ? counts[a] : 0.0;
        const double z = binomial_z(k, total, f, f);
        if (std::fabs(z) > std::fabs(far_z)) {
            far = a;
            far_z = z;
        }
    }
    const double f = far <= alleles ? frequencies[far - 1] : 0.0;
    r.observed = (far < counts.size() ? counts[far] : 0.0) / total;
    r.expected = f;
    r.se = std::sqrt(f * (1 - f) / total);
    const double tests = alleles == 2 ? 1 : static_cast<double>(alleles);
    const double chance = 2 * normal_above(std::fabs(far_z)) * tests;
    r.z = chance >= 1 ? 0.0 : chance < 1e-300 ? far_z : std::copysign(normal_quantile_above(chance / 2), far_z);
    r.z_given = true;
    r.note = "allele " + std::to_string(far) + " farthest (of " + std::to_string(alleles) + "); expected" + expected;
    return r;
}

void cotwin_family(const run_script& script, const pedigree_data& ped, const family_record& f, cotwin_tally& t) {
    if (!f.mz()) return;
    ++t.pairs;
    // kinroll's MZ family leaves the co-twin's markers untyped; a zygote of a shape read from a
    // file writes its twin's. Either is right, a mixture or other alleles are not.
    bool typed = false, other = false, unlike = false;
    for (int c = 0; c < ped.ncols; ++c)
        for (int s = 0; s < 2; ++s) {
            const int co = ped.allele(f.mz_first, c, s), tw = ped.allele(f.mz_second, c, s);
            if (script.columns[static_cast<size_t>(c)].role == locus_role::marker) {
                typed |= co != 0;
                other |= co != tw;
            } else {
                unlike |= co != tw;
            }
        }
    t.typed += typed && other;
    t.unlike += unlike;
}

void cotwin_rows_of(const run_script& script, const cotwin_tally& t, std::vector<check_row>& rows) {
    bool markers = false, shared = false;  // columns of markers; of the trait locus or polygenes
    for (const locus_column& c : script.columns) (c.role == locus_role::marker ? markers : shared) = true;
    if (t.pairs == 0) return;
    auto count_row = [&](const std::string& name, long value, const std::string& note) {
        check_row r;
        r.name = name;
        r.integer = true;
        r.observed = static_cast<double>(value);
        r.expected = 0;
        r.exact = true;
        r.note = note;
        rows.push_back(r);
    };
    const std::string of = std::to_string(t.pairs) + (t.pairs == 1 ? " MZ pair" : " MZ pairs");
    if (markers)
        count_row("co-twins with markers of their own", t.typed,
                  of + "; the co-twin's markers are untyped, or its twin's");
    if (shared)
        count_row("co-twins unlike their twin", t.unlike, of + "; the co-twin has its twin's trait-locus and polygene alleles");
}

void cotwin_rows(const run_script& script, const pedigree_data& ped, std::vector<check_row>& rows) {
    cotwin_tally t;
    for (const family_record& f : ped.families) cotwin_family(script, ped, f, t);
    cotwin_rows_of(script, t, rows);
}

}  // namespace kr
