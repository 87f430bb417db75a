// The family_block record: one simulated family while it is made and written.
#pragma once
#include <cstdint>

#include "model/settings.h"

namespace kr {

// Fixed room of the block.
constexpr int block_loci = max_loci;          // markers and the trait locus
constexpr int block_polygenes = max_polygenes;

// The founders come first: the father (person 1) and the mother (person 2), and in a half-sib
// family the half-sib's other parent (person 3).
constexpr int nuclear_founders = 2;
constexpr int max_founders = 3;
constexpr int half_sib_parent = 3;

// Every array is indexed from 1 (persons, loci, polygenes, slots); entry 0 is unused.
// Slot 1 of hap and poly is the copy from the father, slot 2 the copy from the mother.
struct family_block {
    int32_t famno = 0;
    int32_t persons = 0;
    int32_t founders = 0;
    int32_t id[max_persons + 1] = {};
    int32_t father[max_persons + 1] = {};
    int32_t mother[max_persons + 1] = {};
    int32_t sex[max_persons + 1] = {};      // 1 male, 2 female
    int32_t twin[max_persons + 1] = {};     // 2 for both members of an MZ pair, else 1
    int32_t hap[max_persons + 1][block_loci + 1][3] = {};
    int32_t poly[max_persons + 1][block_polygenes + 1][3] = {};
    double trait[max_persons + 1] = {};

    // Kind of the family in the making, set by the layout stage.
    bool mz = false;        // persons founders+1 (co-twin) and founders+2 (twin) are an MZ pair
    int32_t hs_child = 0;   // the child whose parent is the third founder; 0 when none

    // The founders' marker draws, kept by transmit_for_traits until the family is accepted.
    double marker_draws[max_founders + 1][2 * block_loci] = {};
};

// Position of the first generated child: the co-twin's slot comes first in an MZ family.
inline int first_generated_child(const family_block& f) { return f.founders + (f.mz ? 2 : 1); }

// A person is hemizygous at the map loci when the map is X-linked and the person is male.
inline bool hemizygous(const model_settings& m, const family_block& f, int p) {
    return m.xlinked != 0 && f.sex[p] == 1;
}

}  // namespace kr
