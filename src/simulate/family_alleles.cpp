// A family's alleles at a range of markers, from the block's rows.
#include "simulate/family_alleles.h"

#include "simulate/map_transmission.h"

namespace kr {

void family_alleles(const family_block& b, const transmit_plan& plan, int32_t first, int32_t count, uint16_t* out) {
    if (plan.map && b.copies) return map_alleles(b, *plan.map, *b.copies, first, count, out);   // from the segments
    for (int p = 1; p <= b.persons; ++p) {
        const auto row = b.hap[p];
        const bool hemi = hemizygous(plan, b, p);
        uint16_t* o = out + size_t(p - 1) * size_t(count) * 2;
        for (int32_t k = 0; k < count; ++k) {
            const int marker = first + k;                           // from 0
            const int locus = marker + 1 < plan.cut ? marker + 1 : marker + 2;   // the trait locus left out
            o[2 * k] = uint16_t(row[locus][1]);
            o[2 * k + 1] = hemi ? uint16_t(0) : uint16_t(row[locus][2]);
        }
    }
}

}  // namespace kr
