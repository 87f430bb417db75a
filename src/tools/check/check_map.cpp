// Rows of a run on a map file: the map file, recombination by interval and over each
// chromosome's ends, and the markers' allele frequencies.
#include "tools/check/check_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "tools/check/check_loci.h"
#include "tools/check/mendel.h"

namespace kr {

namespace {

// Stands for "no value". Every comparison with it is false, which is why tests on values that may
// hold it are written as !(v >= 0).
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
// Used as well as the least number of meioses for a z on the recombinations along a chromosome.
constexpr double fewest_expected = 20;  // recombinants and non-recombinants over a chromosome's ends

// The format must take exactly one double. A result longer than the buffer is cut, not overrun.
std::string fixed(double v, const char* format) {
    char buf[48];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// The regularised upper incomplete gamma function Q(a, x): by its series below a + 1, by its
// continued fraction (modified Lentz) above.
double gamma_q(double a, double x) {
    // Written with a negation so that NaN is caught too; at 0 the whole distribution lies above x,
    // and the logarithm below would be infinite.
    if (!(x > 0)) return 1;
    // The common factor x^a e^-x / Gamma(a), kept as a logarithm because the power and the gamma
    // function can each overflow for a large a while their ratio stays small.
    const double log_front = a * std::log(x) - x - std::lgamma(a);
    // Each form converges fast on its own side. For a = 2, x = 1 the series is 1/2 + 1/6 + 1/24 +
    // ... = 0.7183, the front factor 0.3679, and the result 1 - 0.2642 = 0.7358.
    if (x < a + 1) {
        double term = 1 / a, sum = term;
        for (int n = 1; n < 1000 && std::fabs(term) > std::fabs(sum) * 1e-17; ++n) {
            term *= x / (a + n);
            sum += term;
        }
        // The series gives the lower part, hence the complement; rounding could take it just below
        // 0.
        return std::max(0.0, 1 - std::exp(log_front) * sum);
    }
    constexpr double tiny = 1e-300;
    // Here x is at least a + 1, so b starts at 2 or more and can be divided by. The huge c stands
    // in for the infinite start of the recurrence.
    double b = x + 1 - a, c = 1 / tiny, d = 1 / b, h = d;
    for (int i = 1; i < 1000; ++i) {
        const double an = -i * (i - a);
        b += 2;
        d = an * d + b;
        // A denominator that vanishes is replaced by a tiny number, here and for c, so the
        // recurrence can go on without dividing by zero.
        if (std::fabs(d) < tiny) d = tiny;
        c = b + an / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1 / d;
        const double step = d * c;
        h *= step;
        // The factor has become 1 in double precision, so further rounds would leave the product
        // unchanged. The loop's bound ends it in any case.
        if (std::fabs(step - 1) < 1e-17) break;
    }
    return std::exp(log_front) * h;
}

// Indexed by the sex of the parent as the tallies have it: 0 for mothers, 1 for fathers. The order
// must stay in step with the 2 * k + sex indices below.
const char* sex_words[2] = {"mothers", "fathers"};

}  // namespace

double gamma_recombination(double morgans, double nu) {
    if (!(morgans > 0)) return 0;
    if (nu == 1) return -0.5 * std::expm1(-2 * morgans);
    // P(no chiasma in d) of the stationary process: 2 E[(G - d)+] over gaps G of mean 1/2.
    const double x = 2 * nu * morgans;
    // E[(G - d)+] is Q(nu + 1, x) / 2 - d Q(nu, x), and the factor 2 gives this line. As a check,
    // nu = 1 makes it e^-x (1 + x) - x e^-x = e^-x, Haldane's chance of no chiasma.
    const double none = gamma_q(nu + 1, x) - 2 * morgans * gamma_q(nu, x);
    // The difference of two nearly equal terms can stray outside 0 to 1 by rounding; the clamp
    // keeps the fraction within 0 to 1/2.
    return 0.5 * (1 - std::min(1.0, std::max(0.0, none)));
}

namespace {

std::vector<double> map_function_table(double nu) {
    // Far enough that the gamma model is 1/2 within 1e-9 (a few mean gaps for any shape).
    const double end = 12;
    // Two entries more than whole steps: one for distance 0 and one as the upper neighbour when
    // interpolating in the last step.
    std::vector<double> t(size_t(end / map_function_step) + 2);
    for (size_t i = 0; i < t.size(); ++i) t[i] = gamma_recombination(double(i) * map_function_step, nu);
    return t;
}

}  // namespace

// Straight-line interpolation in the table, for the sums over every gap of every meiosis, where
// evaluating the gamma function each time would be slow.
double tabled_recombination(const std::vector<double>& table, double morgans) {
    // Also keeps a negative distance from being converted to an unsigned index below.
    if (!(morgans > 0)) return 0;
    const double at = morgans / map_function_step;
    const size_t i = size_t(at);
    // Beyond the table Haldane's value serves for any nu: at 12 morgans it is within 2e-11 of 1/2.
    if (i + 1 >= table.size()) return -0.5 * std::expm1(-2 * morgans);
    // A position of 2.25 steps gives i = 2 and w = 0.25, a quarter of the way from entry 2 to
    // entry 3.
    const double w = at - double(i);
    return table[i] + w * (table[i + 1] - table[i]);
}

// Sizes every tally before the first family is added. Arrays by interval or chromosome hold two
// entries for each, at 2 * index + sex, mothers before fathers. The tally keeps a pointer to the
// map, so the map must outlive it.
map_check_tally map_check_begin(const run_script& script, const run_map& map, int most_alleles) {
    map_check_tally t;
    t.map = &map;
    const map_file_data& f = map.map;
    const size_t n = size_t(f.markers());
    t.column_of.assign(n, -1);
    // The script's marker columns are the map's markers in file order.
    size_t k = 0;
    for (size_t c = 0; c < script.columns.size() && k < n; ++c)
        if (script.columns[c].role == locus_role::marker) t.column_of[k++] = int(c);
    // With fewer marker columns than map markers the match by order means nothing, so the whole
    // check is switched off: map_check_family then returns at once and map_check_rows gives a
    // single row saying so.
    t.markers_in_file = k == n && n > 0;
    // When both sexes share one map and one nu their expected fractions are equal, and their
    // meioses can be added into one row per interval.
    t.pooled = !f.sex_specific && map.nu_female == map.nu_male;
    // An entry stays NaN where marker m has no right neighbour on its chromosome, and
    // map_check_rows skips it.
    t.theta_female.assign(n, not_a_number);
    t.theta_male.assign(n, not_a_number);
    // Written as m + 1 < n because n - 1 would wrap round for an empty map. The division by 100
    // turns cM into morgans: markers at 10 and 12.5 cM are 0.025 apart, 0.0244 by Haldane.
    for (size_t m = 0; m + 1 < n; ++m)
        if (f.chromosome[m] == f.chromosome[m + 1]) {
            t.theta_female[m] = gamma_recombination((f.female_cm[m + 1] - f.female_cm[m]) / 100, map.nu_female);
            t.theta_male[m] = gamma_recombination((f.male_cm[m + 1] - f.male_cm[m]) / 100, map.nu_male);
        }
    t.meioses.assign(2 * n, 0);
    t.recombinants.assign(2 * n, 0);
    const size_t ends = 2 * f.chromosomes.size();
    t.end_meioses.assign(ends, 0);
    t.end_recombinants.assign(ends, 0);
    t.end_expected.assign(ends, 0);
    t.end_variance.assign(ends, 0);
    t.switch_sum.assign(ends, 0);
    t.switch_expected.assign(ends, 0);
    t.excess_sum.assign(ends, 0);
    t.excess_squares.assign(ends, 0);
    t.function_female = map_function_table(map.nu_female);
    t.function_male = map.nu_male == map.nu_female ? t.function_female : map_function_table(map.nu_male);
    int largest = 0;
    // freq_end holds running ends, so marker m's frequencies lie between its neighbour's end and
    // its own: ends 3 and 5 mean three alleles, then two. It is empty when the map file gives no
    // frequencies.
    for (size_t m = 0; m < n && !f.freq_end.empty(); ++m) {
        const uint32_t b = m == 0 ? 0 : f.freq_end[m - 1];
        largest = std::max(largest, int(f.freq_end[m] - b));
    }
    // One allele more than expected or seen, as a place for numbers beyond them, as far as the
    // program's limit allows.
    t.alleles = std::min(std::max(largest, most_alleles) + 1, most_marker_alleles);
    // Alleles count from 1, so each marker has a row of alleles + 1 entries whose entry 0 stays
    // unused.
    if (t.markers_in_file) t.counts.assign(n * size_t(t.alleles + 1), 0);
    t.given.assign(n, -1);
    return t;
}

// Adds one family in two passes: the founders' alleles to the counts, then the children's meioses
// to the recombination tallies. It only ever adds, so families may come in any order but each only
// once.
void map_check_family(const pedigree_data& ped, const family_record& f, map_check_tally& t) {
    if (!t.markers_in_file) return;
    const map_file_data& m = t.map->map;
    const size_t room = size_t(t.alleles + 1);
    for (int i = f.first; i < f.first + f.count; ++i) {
        const person_record& p = ped.persons[size_t(i)];
        // Only founders' alleles are independent draws from the table; a child's are copies of
        // them.
        if (!p.founder()) continue;
        for (size_t k = 0; k < t.column_of.size(); ++k) {
            const int c = t.column_of[k];
            const bool one = p.sex == 1 && m.chromosomes[size_t(m.chromosome[k])].x;  // a male's one X
            for (int s = 0; s < (one ? 1 : 2); ++s) {
                const int a = ped.allele(i, c, s);
                // Allele 0 is left out, and a number above the room goes to the last entry instead
                // of into the next marker's row.
                if (a > 0) t.counts[k * room + size_t(std::min(a, t.alleles))] += 1;
            }
        }
    }
    for (int i = f.first; i < f.first + f.count; ++i) {
        const person_record& p = ped.persons[size_t(i)];
        if (p.founder() || i == f.mz_first) continue;  // a co-twin's copies are its twin's meioses
        // Among children with twin == 2 and the same parents and sex only the last in the family
        // is kept, so that meioses they share are counted once. Of three such children the first
        // two are skipped.
        bool later_co_twin = false;
        for (int j = i + 1; j < f.first + f.count && p.twin == 2 && !later_co_twin; ++j) {
            const person_record& q = ped.persons[size_t(j)];
            later_co_twin = q.twin == 2 && q.father == p.father && q.mother == p.mother && q.sex == p.sex;
        }
        if (later_co_twin) continue;
        // Side and sex run opposite ways: side 0 is the copy from the father, whose tallies are at
        // sex 1.
        for (int side = 0; side < 2; ++side) {
            const int parent = side == 0 ? p.father_index : p.mother_index;
            const int sex = side == 0 ? 1 : 0;   // fathers' meioses on the male map
            const std::vector<double>& cm = sex == 1 ? m.male_cm : m.female_cm;
            const double nu = sex == 1 ? t.map->nu_male : t.map->nu_female;
            const std::vector<double>& function = sex == 1 ? t.function_male : t.function_female;
            for (size_t c = 0; c < m.chromosomes.size(); ++c) {
                const map_chromosome& ch = m.chromosomes[c];
                int64_t first = -1, last = -1;
                int first_slot = -1, last_slot = -1;
                double switches = 0, expected = 0;
                for (int64_t k = ch.first; k < ch.first + ch.count; ++k) {
                    // A negative slot means the meiosis is not informative at this marker. It is
                    // passed over, and the next informative marker is compared with the last one
                    // before the gap.
                    const int g = slot_given(ped, i, parent, t.column_of[size_t(k)], side);
                    if (g < 0) continue;
                    // An interval counts only when both its markers are informative; with markers
                    // 3, 4 and 7 informative, 3-4 counts and 4-7 does not. The test of last >= 0
                    // is needed as well, since at marker 0 the initial -1 equals k - 1.
                    if (last == k - 1 && last >= 0) {
                        const size_t v = 2 * size_t(last) + size_t(sex);
                        t.meioses[v] += 1;
                        if (g != last_slot) t.recombinants[v] += 1;
                    }
                    // Unlike the interval tally this takes gaps of any length, setting an observed
                    // change of slot against the chance of one over the same distance.
                    if (last >= 0) {
                        switches += g != last_slot;
                        expected += tabled_recombination(function, (cm[size_t(k)] - cm[size_t(last)]) / 100);
                    }
                    if (first < 0) {
                        first = k;
                        first_slot = g;
                    }
                    last = k;
                    last_slot = g;
                }
                // Two different informative markers are needed; with one there is no distance to
                // recombine over.
                if (first >= 0 && last > first) {
                    const size_t e = 2 * c + size_t(sex);
                    const double theta = gamma_recombination((cm[size_t(last)] - cm[size_t(first)]) / 100, nu);
                    t.end_meioses[e] += 1;
                    // Compares the two ends only, so an even number of changes does not show:
                    // slots 0, 1, 1, 0 make two switches but no recombinant here.
                    if (first_slot != last_slot) t.end_recombinants[e] += 1;
                    t.end_expected[e] += theta;
                    // Each meiosis has its own first and last marker and so its own theta; the
                    // variances are summed one by one, as one from the mean theta would be too
                    // large.
                    t.end_variance[e] += theta * (1 - theta);
                    t.switch_sum[e] += switches;
                    t.switch_expected[e] += expected;
                    // The difference is taken within each meiosis, so that the spread does not
                    // include the varying distances between informative markers.
                    t.excess_sum[e] += switches - expected;
                    t.excess_squares[e] += (switches - expected) * (switches - expected);
                }
            }
        }
    }
}

// Turns the finished tallies into rows and changes nothing in them. The table is the fallback for
// markers to which the map file gives no frequencies, and a positive error rate leaves every row
// without a z.
void map_check_rows(const map_check_tally& t, const std::vector<double>& table, double errors,
                    std::vector<check_row>& rows) {
    const run_map& map = *t.map;
    const map_file_data& f = map.map;
    if (!t.markers_in_file) {
        check_row r;
        r.name = "markers of the map file";
        r.note = "not in the pedigree file (genotypes written to PLINK, BCF or VCF files): not checked";
        rows.push_back(r);
        return;
    }
    // Both flag and text: empty means the file has no simulated errors, anything else is the
    // reason the rows give for having no z.
    const std::string with_errors =
        errors > 0 ? "genotyping errors in the file (rate " + fixed(errors, "%g") + "): observed only" : std::string();
    const size_t n = size_t(f.markers());
    auto chromosome_of = [&](size_t k) { return f.chromosomes[size_t(f.chromosome[k])].name; };
    // Every interval between neighbouring markers, from the meioses informative at both.
    for (size_t k = 0; k + 1 < n; ++k) {
        // True for NaN, the last marker of a chromosome, which begins no interval.
        if (!(t.theta_female[k] >= 0)) continue;
        // When pooled the single turn uses the female theta and positions, which are the male ones
        // too.
        for (int sex = 0; sex < (t.pooled ? 1 : 2); ++sex) {
            const double meioses = t.pooled ? t.meioses[2 * k] + t.meioses[2 * k + 1] : t.meioses[2 * k + size_t(sex)];
            const double recombinants =
                t.pooled ? t.recombinants[2 * k] + t.recombinants[2 * k + 1] : t.recombinants[2 * k + size_t(sex)];
            const double theta = sex == 1 ? t.theta_male[k] : t.theta_female[k];
            const std::vector<double>& cm = sex == 1 ? f.male_cm : f.female_cm;
            check_row r;
            r.name = "recombination, " + chromosome_of(k) + " " + std::string(f.name(int64_t(k))) + "-" +
                     std::string(f.name(int64_t(k + 1))) + (t.pooled ? "" : std::string(", ") + sex_words[sex]);
            // The kind of row, the same text for all intervals, by which many such rows can be
            // shown as one.
            r.fold = std::string("recombination by interval") + (t.pooled ? "" : std::string(", ") + sex_words[sex]);
            r.share = true;
            r.binomial = true;
            r.trials = meioses;
            r.observed = meioses > 0 ? recombinants / meioses : not_a_number;
            r.expected = theta;
            r.no_z = with_errors;
            r.note = fixed(meioses, "%.0f") + " informative meioses; " + fixed(cm[k + 1] - cm[k], "%.4f") + " cM";
            rows.push_back(r);
        }
    }
    // Over each chromosome: the recombinations between successive informative markers of a meiosis
    // (their mean is the map's length between its first and last informative marker, in the
    // recombination fractions of its gaps); the standard error from the meioses' own spread.
    for (size_t c = 0; c < f.chromosomes.size(); ++c)
        for (int sex = 0; sex < 2; ++sex) {
            const size_t e = 2 * c + size_t(sex);
            const double meioses = t.end_meioses[e];
            if (meioses == 0 && sex == 1 && f.chromosomes[c].x) continue;
            check_row r;
            r.name = "recombinations on chromosome " + f.chromosomes[c].name + ", " + sex_words[sex];
            r.fold = "recombinations by chromosome";
            if (meioses > 0) {
                r.observed = t.switch_sum[e] / meioses;
                r.expected = t.switch_expected[e] / meioses;
                const double mean = t.excess_sum[e] / meioses;
                // The sample variance of the excesses. For 0.5, -0.5 and 0.3 the mean is 0.1 and
                // the squares sum to 0.59, so it is (0.59 - 0.03) / 2 = 0.28 and the standard
                // error sqrt(0.28 / 3) = 0.31. One meiosis has no spread to measure.
                const double spread = meioses > 1 ? (t.excess_squares[e] - meioses * mean * mean) / (meioses - 1) : 0;
                r.se = std::sqrt(std::max(0.0, spread) / meioses);
            }
            r.note = fixed(meioses, "%.0f") + " meioses, per meiosis between successive informative markers";
            r.no_z = with_errors;
            // The reason about errors takes precedence; this one is given only when there is none.
            if (with_errors.empty() && meioses > 0 && meioses < fewest_expected)
                r.no_z = "fewer than " + fixed(fewest_expected, "%.0f") + " meioses: no z";
            rows.push_back(r);
        }
    // Over each chromosome: between the first and last markers informative in a meiosis.
    for (size_t c = 0; c < f.chromosomes.size(); ++c)
        for (int sex = 0; sex < 2; ++sex) {
            const size_t e = 2 * c + size_t(sex);
            const double meioses = t.end_meioses[e];
            if (meioses == 0 && sex == 1 && f.chromosomes[c].x) continue;   // no father's meiosis on an X
            check_row r;
            r.name = "recombination over chromosome " + f.chromosomes[c].name + "'s ends, " + sex_words[sex];
            r.fold = "recombination over chromosomes' ends";
            r.observed = meioses > 0 ? t.end_recombinants[e] / meioses : not_a_number;
            r.expected = meioses > 0 ? t.end_expected[e] / meioses : not_a_number;
            // The standard error of a mean of independent yes-or-no outcomes: 100 meioses of theta
            // 0.4 have a summed variance of 24, giving 4.9 / 100 = 0.049.
            r.se = meioses > 0 ? std::sqrt(t.end_variance[e]) / meioses : not_a_number;
            r.note = fixed(meioses, "%.0f") + " meioses, from the first to the last informative marker (" +
                     fixed(f.length_cm(int32_t(c), sex == 1), "%.1f") + " cM in all)";
            r.no_z = with_errors;
            // Both outcomes must be expected often enough for a normal z: 30 meioses of theta 0.4
            // expect only 12 recombinants, so they get none.
            if (with_errors.empty() && meioses > 0 &&
                std::min(t.end_expected[e], meioses - t.end_expected[e]) < fewest_expected)
                r.no_z = "fewer than " + fixed(fewest_expected, "%.0f") + " expected recombinants or non-recombinants: no z";
            rows.push_back(r);
        }
    // Every marker's founder alleles against its frequencies.
    const size_t room = size_t(t.alleles + 1);
    std::vector<double> counts(room), freqs;
    for (size_t k = 0; k < n; ++k) {
        freqs.clear();
        const uint32_t b = f.freq_end.empty() ? 0 : k == 0 ? 0 : f.freq_end[k - 1];
        if (!f.freq_end.empty()) freqs.assign(f.freqs.begin() + b, f.freqs.begin() + f.freq_end[k]);
        // The marker's own frequencies come first, the run's table second; a marker with neither
        // has nothing to be held to and gets no row.
        if (freqs.empty()) freqs = table;
        if (freqs.empty()) continue;   // fully informative
        std::copy(t.counts.begin() + long(k * room), t.counts.begin() + long((k + 1) * room), counts.begin());
        // The counts up to the largest allele seen or expected.
        size_t top = freqs.size();
        // Starts from the number of expected alleles, so one that no founder carries is still
        // shown with count 0. With three frequencies and allele 5 seen, top becomes 5, and the
        // unexpected allele reaches the row.
        for (size_t a = room - 1; a > top; --a)
            if (counts[a] > 0) {
                top = a;
                break;
            }
        std::vector<double> shown(counts.begin(), counts.begin() + long(top + 1));
        check_row r = marker_frequency_row(
            "allele frequencies, " + chromosome_of(k) + " " + std::string(f.name(int64_t(k))), shown, freqs);
        r.fold = "allele frequencies by marker";
        // Has to follow the call above, which works out a z of its own; it is withdrawn here
        // because errors alter the observed alleles.
        if (!with_errors.empty()) {
            r.z_given = false;
            r.z = not_a_number;
            r.no_z = with_errors;
        }
        rows.push_back(r);
    }
}

}  // namespace kr
