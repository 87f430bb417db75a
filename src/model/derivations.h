// Genotype values from the trait-locus variance and back, and class thresholds from proportions.
#pragma once
#include "model/settings.h"

namespace kr {

void qtomu(model_settings& m);   // mu11, mu12, mu22 from p and vq
void mutoq(model_settings& m);   // mean, vq and deviations from p and the genotype values

}  // namespace kr
