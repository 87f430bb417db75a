// The Wichmann-Hill uniform generator, its one global seed state, and start-up seeding.
#pragma once
#include <cstdint>

namespace kr {

struct rand_state {
    int32_t seed1, seed2, seed3;
};

// The generator's whole state, one for the run.
extern rand_state rand;

// One uniform draw in [0, 1); advances all three seeds.
double random();
// lo + floor(u * (hi - lo + 1)) from exactly one draw.
int32_t irandom(int32_t lo, int32_t hi);
// Start-up seeding from the clock reading kept as the job start.
void seed_from_clock(int32_t t);

}  // namespace kr
