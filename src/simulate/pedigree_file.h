// Writing one accepted family to the pedigree file, one line per person.
#pragma once
#include "model/settings.h"
#include "simulate/family_block.h"

namespace kr {

// Persons 1 to persons on `stream`: the person's columns, then the genotype columns of
// the print level (columns_at): the loci in map order, then the polygenes.
// Values in the common ranges go straight into the file's buffer, the rest by the layouts.
void write_family(int stream, const family_block& f, const model_settings& m);
// The same bytes, every record by the layout walk.
void write_family_by_layouts(int stream, const family_block& f, const model_settings& m);

}  // namespace kr
