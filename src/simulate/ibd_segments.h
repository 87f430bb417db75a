// The segments relatives share identical by descent in a run on a map file (PREFIX.seg), from the
// founder copies their alleles came from.
//
// One line a segment (no header, as ped-sim writes them), tab-separated, in the columns of ped-sim's .seg: the two persons (FAMNO_ID,
// the first before the second in the family's order), the chromosome, the base-pair positions of
// the segment's first and last markers (NA where the map gives none), IBD1 or IBD2, their cM
// positions (sex-averaged) and the length in cM. On the X a male's one copy counts once: a pair
// with a male is IBD1 where his copy is one of the other's, never IBD2. Pairs of one family only;
// runs of one IBD state between two markers are one segment.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

#include "simulate/family_block.h"
#include "simulate/map_transmission.h"

namespace kr {

// PREFIX.seg for the pedigree file's name (PREFIX: the name without a final ".ped").
std::string ibd_file_name(std::string_view pedigree_name);

// The family's segments, every pair of its persons, appended to out.
void write_ibd_segments(std::FILE* out, const family_block& f, const map_run& r, const map_family& h);

}  // namespace kr
