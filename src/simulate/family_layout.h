// Choosing a family's kind and filling in its pedigree structure (persons, parents, sexes, twins).
#pragma once
#include <cstdint>

#include "model/settings.h"
#include "simulate/family_block.h"

namespace kr {

// How many generated families have been made MZ and half-sib families; both start
// at 0 with every simulate command and count rejected families too.
struct family_counters {
    int32_t mz_made = 0;
    int32_t hs_made = 0;
};

// The family's kind, founders, children, parents, sexes and twin column.
// Draws: the third founder's sex (half-sib families), then one sex per generated child.
// The caller has made sure that founders + nsibs fits the block (0 <= nsibs, at most 20 persons).
void make_layout(family_block& f, const model_settings& m, family_counters& n);

}  // namespace kr
