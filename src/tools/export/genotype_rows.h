// Genotypes by variant, as the variant-major writers take them (PLINK's .bed, VCF and BCF): for
// each variant of a block, every person's genotype in file order, two bytes each, in chunks of a
// fixed number of persons (so that rows can grow a family at a time without moving).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "text/capacities.h"

namespace kr {

struct genotype_rows {
    static constexpr int chunk_shift = 16;                       // 65536 persons a chunk
    static constexpr size_t chunk_persons = size_t(1) << chunk_shift;
    int persons = 0;
    int first = 0;     // the block holds variants first .. first + variants - 1
    int variants = 0;

    // Room for `person_count` persons of variants first_variant .. + variant_count - 1, untyped.
    void size_for(int person_count, int first_variant, int variant_count) {
        owned.clear();
        first = first_variant;
        variants = variant_count;
        chunks.assign(static_cast<size_t>(variants), {});
        persons = 0;
        extend(person_count);
    }
    // Room for persons up to `person_count` (the new ones untyped).
    void extend(int person_count) {
        const size_t need = (static_cast<size_t>(person_count) + chunk_persons - 1) >> chunk_shift;
        for (std::vector<uint16_t*>& row : chunks)
            while (row.size() < need) {
                owned.push_back(std::make_unique<uint16_t[]>(chunk_persons));
                row.push_back(owned.back().get());
            }
        persons = person_count;
    }
    // The bytes held.
    size_t bytes() const { return owned.size() * chunk_persons * sizeof(uint16_t); }

    // The paternal allele in the low byte, the maternal in the high byte (alleles 0, untyped, to
    // 255: a perfect marker of a family of shapes reaches 99).
    uint16_t& at(int variant, int person) { return chunks[size_t(variant - first)][size_t(person) >> chunk_shift][size_t(person) & (chunk_persons - 1)]; }
    int paternal(int variant, int person) const { return code(variant, person) & 255; }
    int maternal(int variant, int person) const { return code(variant, person) >> 8; }
    // A variant's chunks, chunk_persons persons each.
    const uint16_t* const* row(int variant) const { return chunks[size_t(variant - first)].data(); }

  private:
    uint16_t code(int variant, int person) const {
        return chunks[size_t(variant - first)][size_t(person) >> chunk_shift][size_t(person) & (chunk_persons - 1)];
    }
    std::vector<std::vector<uint16_t*>> chunks;   // by variant, then chunk
    std::vector<std::unique_ptr<uint16_t[]>> owned;
};
static_assert(max_alleles <= 255, "a marker allele fits a byte");

}  // namespace kr
