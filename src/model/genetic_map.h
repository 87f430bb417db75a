// Placing the trait locus in the map, Haldane fractions, and the marker allele table.
#pragma once
#include "model/settings.h"

namespace kr {

void place(double qtl_pos, locus_map& map);
void mkfreq(int nall, marker_alleles& alleles);

}  // namespace kr
