// Family sums and the delete-one-family jackknife of means, variances and correlations.
#include "tools/check/family_stats.h"

#include <cassert>
#include <cmath>
#include <limits>

namespace kr {

namespace {

// Each statistic is a function of additive sums, so leaving a family out means subtracting its row
// from the totals rather than rereading the data. With rows kept, jackknife does this itself.
// Without rows, end_family_sums adds up totals in one reading, then second_reading fixes the whole
// values and the same families are read again to gather deviations. NaN marks a value that is not
// defined and passes through the arithmetic to the estimate.
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

}  // namespace

void start_sums(family_sums& s, int k) {
    assert(k > 0 && k <= family_sums::most_sums);
    s.k = k;
    s.rows.clear();
    s.current.fill(0.0);
}

void end_family_sums(family_sums& s) {
    if (s.current[0] == 0) {
        s.current.fill(0.0);
        return;
    }
    if (s.keep_rows) {
        s.rows.insert(s.rows.end(), s.current.begin(), s.current.begin() + s.k);
    } else if (!s.second) {
        for (size_t j = 0; j < family_sums::most_sums; ++j) s.total[j] += s.current[j];  // 0 beyond k
        ++s.families;
    } else {
        std::array<double, family_sums::most_sums>& left = s.current;  // the totals less this family, in place
        for (size_t j = 0; j < family_sums::most_sums; ++j) left[j] = s.total[j] - left[j];
        double before = 0;
        for (family_sums::tracked& t : s.stats) {
            // Fisher's value reuses the correlation just computed for this family, so the order of
            // `stats` matters.
            const double v = t.fisher_of_before ? fisher_of(before) : t.f(left.data());
            before = v;
            // The sums hold about any value: the whole one, or when it is not defined the first
            // family's (the values left out may be defined where the whole is not).
            if (!(t.whole - t.whole == 0) && t.d == 0 && t.d2 == 0) t.whole = v;
            // Deviations from a value near the left-out ones stay small, which limits rounding
            // loss when their squares are summed.
            const double d = v - t.whole;
            t.d += d;
            t.d2 += d * d;
        }
    }
    s.current.fill(0.0);
}

void first_reading(family_sums& s) {
    s.keep_rows = false;
    s.second = false;
    s.rows.clear();
    s.total.fill(0.0);
    s.families = 0;
    s.stats.clear();
}

void second_reading(family_sums& s, const std::vector<statistic>& stats) {
    s.second = true;
    s.stats.clear();
    for (statistic f : stats) {
        // The shortcut holds only when the correlation is tracked immediately before its Fisher
        // form; otherwise the statistic is worked out from the sums.
        const bool fisher = f == fisher_correlation_of && !s.stats.empty() && s.stats.back().f == correlation_of;
        s.stats.push_back({f, f(s.total.data()), 0, 0, fisher});
    }
}

estimate jackknife(const family_sums& s, statistic f) {
    const int k = s.k;
    if (!s.keep_rows) {
        const int g = s.families;
        estimate e{not_a_number, not_a_number, g, k > 0 && g > 0 ? s.total[0] : 0.0};
        if (g == 0) return e;
        e.value = f(s.total.data());
        if (g < 2 || !s.second) return e;
        for (const family_sums::tracked& t : s.stats)
            if (t.f == f) {
                // The centre cancels out: left-out values 3, 4, 5 about 4 give 2 - 0/3 = 2, and
                // about 3 give 5 - 9/3 = 2.
                const double ss = t.d2 - t.d * t.d / g;  // NaN when a value left out is not defined
                // ss - ss is 0 only for a finite ss, so NaN and infinity give no standard error; a
                // slightly negative ss from rounding counts as 0.
                e.se = ss - ss == 0 ? std::sqrt((g - 1.0) / g * (ss > 0 ? ss : 0.0)) : not_a_number;
            }
        return e;
    }
    const int g = k > 0 ? static_cast<int>(s.rows.size()) / k : 0;
    std::vector<double> total(k, 0.0), left(k, 0.0);
    for (int i = 0; i < g; ++i)
        for (int j = 0; j < k; ++j) total[j] += s.rows[static_cast<size_t>(i) * k + j];
    estimate e{not_a_number, not_a_number, g, k > 0 ? total[0] : 0.0};
    if (g == 0) return e;
    e.value = f(total.data());
    if (g < 2) return e;
    std::vector<double> t(g);
    double mean = 0;
    for (int i = 0; i < g; ++i) {
        for (int j = 0; j < k; ++j) left[j] = total[j] - s.rows[static_cast<size_t>(i) * k + j];
        t[i] = f(left.data());
        mean += t[i];
    }
    mean /= g;
    double ss = 0;
    for (int i = 0; i < g; ++i) ss += (t[i] - mean) * (t[i] - mean);
    e.se = std::sqrt((g - 1.0) / g * ss);
    return e;
}

double mean_of(const double* s) { return s[0] > 0 ? s[1] / s[0] : not_a_number; }

double variance_of(const double* s) {
    if (s[0] < 2) return not_a_number;
    // Values 1, 2, 3 have sums 3, 6, 14, giving (14 - 36/3) / 2 = 1.
    return (s[2] - s[1] * s[1] / s[0]) / (s[0] - 1);
}

double correlation_of(const double* s) {
    const double n = s[0];
    if (n < 2) return not_a_number;
    const double sxx = s[3] - s[1] * s[1] / n;
    const double syy = s[4] - s[2] * s[2] / n;
    const double sxy = s[5] - s[1] * s[2] / n;
    // A constant variable has no correlation; the negated tests also catch NaN and a spread
    // rounded below 0.
    if (!(sxx > 0) || !(syy > 0)) return not_a_number;
    return sxy / std::sqrt(sxx * syy);
}

double fisher_of(double r) { return r > -1 && r < 1 ? std::atanh(r) : not_a_number; }

double fisher_correlation_of(const double* s) { return fisher_of(correlation_of(s)); }

}  // namespace kr
