// The rows of kinroll-check as each kind is made: a count, an estimate of the jackknife against
// its expected range, a variance, a share of persons or of independent alleles; and the words of
// their notes.
#pragma once

#include <limits>
#include <string>

#include "tools/check/check_table.h"
#include "tools/check/family_stats.h"
#include "tools/check/model_expectations.h"

namespace kr {

constexpr expected_range unknown_expectation = {std::numeric_limits<double>::quiet_NaN(),
                                                std::numeric_limits<double>::quiet_NaN(),
                                                std::numeric_limits<double>::quiet_NaN()};
inline expected_range exactly(double v) { return {v, v, v}; }

check_row count_row(const std::string& name, double value, const std::string& note = "");
// The estimate's value, less `shift` taken off its sums for precision.
check_row estimate_row(const std::string& name, const estimate& e, const expected_range& expected, double shift = 0);
// A variance: z on the scale of its cube root, where a sample variance is nearly normal (Wilson
// and Hilferty), with the jackknife's relative s.e.: a sample that happens to vary little has a
// small jackknife s.e. too, which on the plain scale makes its z too large.
check_row variance_row(const std::string& name, const estimate& e, const expected_range& expected);
// A share among founders: its row says whether an empty or full class can be judged.
check_row share_row(const std::string& name, const estimate& e, const expected_range& expected);
// A share of alleles of founders, each drawn alone: binomial.
check_row allele_share_row(const std::string& name, const estimate& e, const expected_range& expected);

// "1 family", "20 families".
std::string plural(double n, const char* one, const char* many);

}  // namespace kr
