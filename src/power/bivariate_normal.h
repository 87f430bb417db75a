// The standard normal distribution function and the bivariate normal one.
#pragma once

namespace kr::power {

// P(X < x) for a standard normal X, by erfc.
double normal_cdf(double x);
double normal_pdf(double x);

// P(X < h, Y < k) for standard normals of correlation r (|r| < 1; h and k may be infinite), by
// Genz's method (A. Genz, Numerical computation of rectangular bivariate and trivariate normal and
// t probabilities, Statistics and Computing 14 (2004) 251-260): Gauss-Legendre quadrature of
// Plackett's integral over asin(r) for |r| < 0.925, and of Drezner and Wesolowsky's form of the
// remainder beside the singular part for |r| nearer 1; about 15 correct digits.
double bivariate_normal_cdf(double h, double k, double r);

// The density of the pair at (h, k): the derivative of the distribution function in r.
double bivariate_normal_pdf(double h, double k, double r);

}  // namespace kr::power
