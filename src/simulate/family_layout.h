// Choosing a family's kind and filling in its pedigree structure (persons, parents, sexes, twins).
#pragma once
#include <cstdint>

#include "model/settings.h"
#include "simulate/family_block.h"
#include "simulate/pedigree_shape.h"
#include "numeric/random.h"

namespace kr {

// The shapes of today's kinds of family for nsibs children.
struct family_shapes {
    int32_t nsibs = 0;
    bool made = false;
    pedigree_shape nuclear, mz, half_sib, mz_half_sib;
};
family_shapes family_shapes_of(int32_t nsibs);

// How many generated families have been made MZ and half-sib families; both start at 0 with
// every simulate command and count rejected families too. The shapes are those of the
// settings' nsibs, made again only when it is not the nsibs they were made for.
struct family_counters {
    int32_t mz_made = 0;
    int32_t hs_made = 0;
    family_shapes shapes;
};

// The kind of the next generated family, counted: MZ while fewer than mzfam have been made
// (with two children or more), half-sib while fewer than halfsibs (and with twins only with
// three children or more).
const pedigree_shape& choose_shape(const model_settings& m, family_counters& n);

// The family's persons, parents, sexes and twin column from its shape, the block grown to
// hold it should it not. Draws from g: one sex per person of drawn sex, in the order of the persons.
void lay_out(family_block& f, const pedigree_shape& s, generator& g);

// choose_shape, then lay_out. Draws: the third founder's sex (half-sib families), then one sex
// per generated child.
void make_layout(family_block& f, const model_settings& m, family_counters& n, generator& g);

}  // namespace kr
