// The master seeds of the companion programs' --seeds A B C (kinroll-replicate, kinroll-power):
// three whole numbers, each in the range of its generator's modulus, not all 0.
#pragma once
#include <string>

#include "numeric/seeds.h"

namespace kr {

// "A in 0..30268, B in 0..30306, C in 0..30322", from the moduli.
std::string seed_ranges_text();

// The three words after argv[i] as the seeds, i moved past them; false with the usage error's
// text ("--seeds needs three seeds: A in 0.., ...", "--seeds: the seeds must not all be 0").
bool read_seed_words(int argc, const char* const* argv, int& i, rand_state& seeds, std::string& why);

}  // namespace kr
