// The rows of kinroll-check as each kind is made.
#include "tools/check/check_row_makers.h"

namespace kr {

// Builds rows in layers: allele_share_row extends share_row, which like variance_row extends
// estimate_row. Each layer sets flags by which measure_row later picks its test; z and status are
// not set here.
check_row count_row(const std::string& name, double value, const std::string& note) {
    check_row r;
    r.name = name;
    r.integer = true;
    r.observed = value;
    r.note = note;
    return r;
}

check_row estimate_row(const std::string& name, const estimate& e, const expected_range& expected, double shift) {
    check_row r;
    r.name = name;
    // Adding back a constant moves the mean but not its spread, so the s.e. needs no change.
    r.observed = e.value + shift;
    r.se = e.se;
    r.families = e.families;
    r.expected = expected.value;
    r.expected_low = expected.low;
    r.expected_high = expected.high;
    return r;
}

check_row variance_row(const std::string& name, const estimate& e, const expected_range& expected) {
    check_row r = estimate_row(name, e, expected);
    r.cube_root = true;
    return r;
}

check_row share_row(const std::string& name, const estimate& e, const expected_range& expected) {
    check_row r = estimate_row(name, e, expected);
    r.share = true;
    // The number of trials lets measure_row withhold z when few events are expected: 100 trials at
    // 0.02 give 2.
    r.trials = e.count;
    return r;
}

check_row allele_share_row(const std::string& name, const estimate& e, const expected_range& expected) {
    check_row r = share_row(name, e, expected);
    r.binomial = true;
    return r;
}

std::string plural(double n, const char* one, const char* many) {
    const long v = static_cast<long>(n);
    return std::to_string(v) + " " + (v == 1 ? one : many);
}

}  // namespace kr
