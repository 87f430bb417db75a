// Writing one accepted family to the pedigree file, one line per person.
#pragma once
#include "model/settings.h"
#include "simulate/family_block.h"

namespace kr {

// Persons 1 to persons on `stream`: the person's columns, then the genotype columns of
// the print level (columns_at): the loci in map order, then the polygenes.
// Values in the common ranges go straight into the file's buffer, the rest by the layouts.
void write_family(int stream, const family_block& f, const model_settings& m);
// What the writer reads of the settings, made once for a run of families.
struct record_plan {
    int nloci = 0, skipped = 0, nqtl = 0;   // the genotype columns: loci 1..nloci but `skipped`, nqtl polygenes
    int npieces = 0;                        // the pairs of a line
    bool two_class = false;                 // the trait column is a class letter
    bool narrow = false;                    // alleles are expected below 4 (only a choice of the first try)
};
record_plan record_plan_of(const model_settings& m);
void write_family(int stream, const family_block& f, const model_settings& m, const record_plan& r);
// The same bytes, every record by the layout walk.
void write_family_by_layouts(int stream, const family_block& f, const model_settings& m);

}  // namespace kr
