// How far a row of kinroll-check may stray: the table's |z| limit, Student's t over few families,
// and z from an exact binomial tail.
#pragma once

namespace kr {

// A correct run has every row of its table within the limit but for this chance at most.
constexpr double family_wise_rate = 0.001;
constexpr double least_z_limit = 4;  // the limit of a short table

// P(Z > z) and its inverse, Z standard normal (the inverse to full double precision).
double normal_above(double z);
double normal_quantile_above(double p);

// The limit of |z| for a table of `tested` rows: the two-sided Bonferroni bound that keeps the
// chance of any row beyond it at `family_wise_rate`, and never below `least_z_limit`.
double table_z_limit(int tested);

// The limit with the same tail chance as `limit` when z's standard error comes from a jackknife
// over `families` families (z then nearly Student's t with families - 1 degrees of freedom;
// Cornish-Fisher expansion of the t quantile from the normal one); `limit` itself below 2.
double limit_over_families(double limit, int families);

// z of k successes in n independent trials of chance between `low` and `high`: 0 when k / n lies
// within, otherwise the normal quantile of the exact binomial tail beyond k at the nearer end
// (negative below), so that |z| > t is no likelier than for a normal z.
double binomial_z(double k, double n, double low, double high);

}  // namespace kr
