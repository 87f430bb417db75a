// Statistics pooled over families, with standard errors from the delete-one-family jackknife.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace kr {

// Per family a row of k sums; sum 0 is the count of observations, and a family whose count
// stays 0 contributes no row.
struct family_sums {
    static constexpr int most_sums = 6;  // a correlation's
    int k = 0;
    std::vector<double> rows;
    std::array<double, most_sums> current{};  // the family being read; 0 beyond k
    // Without rows, for a file read again and again, memory flat: a first reading adds the
    // totals; a second, with them known, adds for each tracked statistic the values with each
    // family left out, less the whole value, and their squares.
    bool keep_rows = true;
    bool second = false;
    std::array<double, most_sums> total{};  // 0 beyond k, as `current`
    int families = 0;
    struct tracked {
        double (*f)(const double*);
        double whole, d = 0, d2 = 0;
        bool fisher_of_before = false;  // Fisher's value of the correlation tracked before it
    };
    std::vector<tracked> stats;
};

void start_sums(family_sums& s, int k);
inline void begin_family(family_sums& s) { s.current.fill(0.0); }
inline void add_to(family_sums& s, int j, double v) { s.current[static_cast<size_t>(j)] += v; }
// The family's sums into the reading (end_family_sums, the first reading's totals inline); a
// family without observations adds nothing.
void end_family_sums(family_sums& s);
inline void end_family(family_sums& s) {
    if (s.current[0] == 0) return;  // nothing added (each observation adds its count): every sum still 0
    if (s.keep_rows || s.second) return end_family_sums(s);
    for (size_t j = 0; j < family_sums::most_sums; ++j) s.total[j] += s.current[j];  // 0 beyond k
    ++s.families;
    s.current.fill(0.0);
}

struct estimate {
    double value;   // NaN when not defined
    double se;      // NaN with fewer than two families, or when a leave-one-out value is not defined
    int families;   // families that contributed
    double count;   // total of sum 0
};

using statistic = double (*)(const double* sums);

// From here on the sums keep no rows: the families read now give the totals.
void first_reading(family_sums& s);
// The totals known: the families read again give the jackknife of each statistic in `stats`.
void second_reading(family_sums& s, const std::vector<statistic>& stats);

// The statistic of the pooled sums, and sqrt((g-1)/g * sum (t_i - mean t)^2) over the g values
// t_i of the statistic with family i left out: families are the independent units, so
// relatives within a family may be as correlated as they like. Without rows: from the second
// reading's sums of d_i = t_i - t, as (g-1)/g (sum d^2 - (sum d)^2 / g); no s.e. for a statistic
// not tracked.
estimate jackknife(const family_sums& s, statistic f);

// Sums: n, sum y.
double mean_of(const double* s);
// Sums: n, sum y, sum y^2 (divisor n - 1).
double variance_of(const double* s);
// Sums: n, sum x, sum y, sum x^2, sum y^2, sum xy.
double correlation_of(const double* s);
// The same, on Fisher's scale atanh(r), where its sampling error hardly depends on r.
double fisher_correlation_of(const double* s);
// atanh(r), NaN outside -1 < r < 1: fisher_correlation_of from the correlation.
double fisher_of(double r);

// Helpers that add one observation with its sums in the orders above.
inline void add_value(family_sums& s, double y) {  // k = 3 (mean and variance)
    add_to(s, 0, 1);
    add_to(s, 1, y);
    add_to(s, 2, y * y);
}
inline void add_pair(family_sums& s, double x, double y) {  // k = 6 (correlation)
    add_to(s, 0, 1);
    add_to(s, 1, x);
    add_to(s, 2, y);
    add_to(s, 3, x * x);
    add_to(s, 4, y * y);
    add_to(s, 5, x * y);
}

}  // namespace kr
