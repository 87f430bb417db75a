// Jumping the generator's three seeds ahead by any number of draws, and the streams of 2^32 draws
// that separate replicates of one study.
#pragma once
#include <cstdint>

#include "numeric/seeds.h"

namespace kr {

// Draws in one replicate's stream.
constexpr uint64_t stream_draws = uint64_t(1) << 32;

// The seeds after n draws from s (each seed in 0..m-1): seed x a^n mod m for each component.
rand_state jump_seeds(const rand_state& s, uint64_t n);

// Replicate k's seeds (k from 1): the state stream_draws x (k - 1) draws after the master seeds.
rand_state replicate_seeds(const rand_state& master, uint64_t k);

// The cycle length of the combined generator from s: the least common multiple of the
// orders of the multipliers of the components whose seed is not 0.
uint64_t seed_period(const rand_state& s);

// How many streams of stream_draws draws the period from s holds (at least 1).
uint64_t stream_count(const rand_state& s);

}  // namespace kr
