// Trait values, classes of a categorical trait and the family's proband counts.
#pragma once
#include <cstdint>

#include "model/settings.h"
#include "simulate/family_block.h"
#include "numeric/random.h"

namespace kr {

// The factor of the polygene score: sqrt(2 va / nqtl) when nqtl > 0, else 0.
double poly_scale_of(const model_settings& m);

struct proband_counts {
    int32_t high = 0;   // children at or above high_thresh
    int32_t low = 0;    // children at or below low_thresh
};

// Every person's trait (or class number), after transmit. Draws from g one normal
// deviate for the shared environment, then one per person in position order.
// Without sex in the model and households, by a form that leaves their terms out.
proband_counts trait_values(family_block& f, const model_settings& m, double poly_scale, generator& g);
// The same by the general form alone, which every run may take (the tests hold the two together).
proband_counts trait_values_general(family_block& f, const model_settings& m, double poly_scale, generator& g);

}  // namespace kr
