// Correctly rounded exp and log of doubles, by integer arithmetic alone (no libm in the result).
#pragma once

namespace kr {

// exp(x) and ln(x) rounded to the nearest double (ties cannot occur: apart from
// exp(0) and ln(1), both are transcendental at every double). Infinities, NaNs,
// zero and negative arguments give what IEEE prescribes: exp(-inf) = 0, ln(0) = -inf,
// ln of a negative number is a NaN. Each takes some microseconds: for settings and
// rare cases, not for loops over draws.
double cr_exp(double x);
double cr_log(double x);

}  // namespace kr
