// Genotypes by variant, as the variant-major writers take them (PLINK's .bed, VCF and BCF): for
// each variant of a block, every person's genotype in file order, two bytes each.
#pragma once

#include <cstdint>
#include <vector>

#include "text/capacities.h"

namespace kr {

struct genotype_rows {
    int persons = 0;
    int first = 0;     // the block holds variants first .. first + variants - 1
    int variants = 0;
    // Variant-major: the paternal allele in the low byte, the maternal in the high byte
    // (alleles 0, untyped, to 255: a perfect marker of a family of shapes reaches 99).
    std::vector<uint16_t> codes;

    void size_for(int person_count, int first_variant, int variant_count) {
        persons = person_count;
        first = first_variant;
        variants = variant_count;
        codes.assign(static_cast<size_t>(persons) * static_cast<size_t>(variants), 0);
    }
    uint16_t& at(int variant, int person) {
        return codes[static_cast<size_t>(variant - first) * static_cast<size_t>(persons) + static_cast<size_t>(person)];
    }
    // A variant's codes, person by person.
    const uint16_t* row(int variant) const {
        return codes.data() + static_cast<size_t>(variant - first) * static_cast<size_t>(persons);
    }
    int paternal(int variant, int person) const { return code(variant, person) & 255; }
    int maternal(int variant, int person) const { return code(variant, person) >> 8; }

private:
    uint16_t code(int variant, int person) const {
        return codes[static_cast<size_t>(variant - first) * static_cast<size_t>(persons) + static_cast<size_t>(person)];
    }
};
static_assert(max_alleles <= 255, "a marker allele fits a byte");

}  // namespace kr
