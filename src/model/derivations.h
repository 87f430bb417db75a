// Genotype values from the trait-locus variance and back, and class thresholds from proportions.
#pragma once
#include "model/settings.h"

namespace kr {

void qtomu(model_settings& m);   // mu11, mu12, mu22 from p and vq
void mutoq(model_settings& m);   // mean, vq and deviations from p and the genotype values

// Classes of a categorical trait from the n values of `set prevalence` (n at most
// max_classes): with 0 or 1 value, two classes and values[0] the prevalence of
// class 2 (the missing code when n is 0); otherwise n classes of the given
// proportions. Thresholds are normal quantiles of the running sums; mean is set
// to 0 and both proband thresholds to 1.5.
// The males' total variance: their polygenic, family and own variances (the females' without
// set males) and the trait locus's, which a hemizygous male carries twice (2 vq).
double male_total_variance(const model_settings& m);
// Whether sex enters the model at all: set males, or a correlation rg or rc below 1.
inline bool sex_in_model(const model_settings& m) { return m.males != 0 || m.rg != 1 || m.rc != 1; }

void prevalence_thresholds(model_settings& m, const double* values, int n);

}  // namespace kr
