// Missing genotypes and genotyping errors, applied to the written genotypes from a stream of their own.
#pragma once
#include <cstdint>
#include <vector>

#include "model/settings.h"
#include "numeric/random.h"
#include "simulate/family_block.h"
#include "simulate/transmission.h"

namespace kr {

// The seeds of the rates' own stream, from the seeds the command starts from, so that the draws
// of the families (their truth) are the same with the rates or without them: the first seed
// stepped once on its own (a1 x seed1 mod m1), then the three jumped ahead by
// rates_stream_jump(start) draws. The step puts the stream on another cycle of the generator's
// states than the one the session's own draws go round (every component's cycle is of even length,
// so no number of draws steps the first seed once more than the others): no draw of the rates is
// ever a draw of a family, whatever the runs' lengths, of any command or replicate from the same
// seeds. The jump, mixed from the seeds, makes the streams of two commands unrelated (a fixed
// jump made the second command's stream the first's, shifted by the first one's family draws).
rand_state rates_stream_seeds(const rand_state& start);
// The jump: the three seeds as one number (seed1 x 2^32 + seed2 x 2^16 + seed3), mixed by the
// finaliser of SplitMix64, modulo the generator's period from the stepped seeds.
uint64_t rates_stream_jump(const rand_state& start);

struct written_rates {
    double missing = 0, error = 0;
    bool any() const { return missing > 0 || error > 0; }
};

// What the written genotypes need of each marker (from 0, map order), worked out once a run: the
// alleles it can have (1 to A; 0 for perfect markers) and whether it lies on an X (males hemizygous).
struct marker_facts {
    std::vector<uint16_t> alleles;
    std::vector<uint8_t> x;
};
// From the map file in force (its frequencies, else the allele table; X by chromosome), else from
// the map of set map (the allele table; X with set xlinked).
marker_facts marker_facts_of(const model_settings& m, const transmit_plan& plan);

// A family's written alleles at markers [first, first + count) as family_alleles lays them out,
// a hemizygous male's second copy 0 on every X marker.
void family_pairs(const family_block& b, const transmit_plan& plan, const marker_facts& facts, int32_t first,
                  int32_t count, uint16_t* out);

// The rates on the pairs of `persons` persons at markers [first, first + count) (family_pairs'
// layout), marker by marker in map order, person by person in file order. A genotype already
// untyped takes no draw. Otherwise, with a missing rate, one draw u: u < missing makes it untyped
// (0 0) and nothing more is drawn for it; then, with an error rate, one draw v: v < error replaces
// it by another genotype, chosen by one more draw w among the others with equal chances: the
// genotypes of the marker's A alleles listed (1 1), (1 2) ... (1 A), (2 2) ... (A A), the true one
// taken out, the one at floor(w x (count - 1)) written with its smaller allele first; for one copy
// (a hemizygous male's, slot 1 0) the alleles 1 to A, his own taken out. A marker of fewer than two
// alleles takes no error draw.
void apply_rates(uint16_t* pairs, int persons, const marker_facts& facts, int first, int count,
                 const written_rates& r, generator& g);

// The same on the block's own rows, for the pedigree file's marker columns (a hemizygous male's
// copy written twice, as the file has it): the written file, after everything else has read the truth.
void apply_rates(family_block& b, const transmit_plan& plan, const marker_facts& facts, const written_rates& r,
                 generator& g, std::vector<uint16_t>& room);

}  // namespace kr
