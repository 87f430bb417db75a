// The written alleles of a family at a range of markers, whatever holds them (the block's rows
// for today's maps; segments of founder copies for a map file).
#pragma once
#include <cstdint>

#include "simulate/family_block.h"
#include "simulate/transmission.h"

namespace kr {

// The markers are the map's loci but the trait locus, in map order, counted from 0.
inline int marker_count(const transmit_plan& plan) { return plan.markers; }

// The written alleles of one family's persons (in the pedigree file's order) at markers
// [first, first + count): out[(person * count + k) * 2 + s] for person 0 to b.persons - 1, s 0 the
// father's copy, 1 the mother's; allele numbers from 1, 0 for none (an untyped co-twin's both, a
// hemizygous male's second: his one copy stands in slot 0). The truth, before any missing
// genotype or error of the written files.
void family_alleles(const family_block& b, const transmit_plan& plan, int32_t first, int32_t count, uint16_t* out);

}  // namespace kr
