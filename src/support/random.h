// The Wichmann-Hill uniform generator, its one global seed state, and start-up seeding.
#pragma once
#include <cstdint>

#include "support/seeds.h"

namespace kr {

namespace rng_detail {

// Every seed in 1..m-1 lies on one cycle of length m-1, so the draws are read
// from each seed's cycle, 1024 at a time (few top-ups, long runs of the draw loop), with
// each quotient seed/m (a 64-bit-significand value kept split two ways, see draw_sum.h)
// filled once by an exact integer division. The seeds are the state; positions on the
// cycles only serve to find the draws.
constexpr int batch_size = 1024;

struct draw_batch {
    double u[batch_size];
    int32_t next = 0;              // the next draw to hand out
    int32_t count = 0;             // draws in the batch
    bool by_division = true;       // seeds outside 0..m-1: draws made by the arithmetic itself
    int32_t start_pos[3] = {};     // cycle positions before the batch's first draw
    int32_t end_pos[3] = {};       // and after its last
    rand_state start_seeds = {0, 0, 0};   // when by_division: the seeds before the batch
    rand_state after[batch_size] = {};    // and after each of its draws
};

extern draw_batch draws;
// Draws handed out before the batch's first: draws_used() adds the batch's own.
extern uint64_t handed_before;
// draws_used() when the seeds were last set.
extern uint64_t seeded_at;
void refill();
// Keeps the draws not yet handed out and makes the batch full again behind them.
void top_up();

}  // namespace rng_detail

// The generator's whole state, one for the run: the three seeds, read and set as
// a whole (set from outside, they replace the state at once).
struct rand_block {
    rand_block& operator=(const rand_state& s);
    operator rand_state() const;
    int32_t seed1() const { return rand_state(*this).seed1; }
    int32_t seed2() const { return rand_state(*this).seed2; }
    int32_t seed3() const { return rand_state(*this).seed3; }
};
extern rand_block rand;

// One uniform draw in [0, 1); advances all three seeds.
inline double random() {
    rng_detail::draw_batch& b = rng_detail::draws;
    if (b.next == b.count) rng_detail::refill();
    return b.u[b.next++];
}

// The next n draws (n at most batch_size) at once, in order: exactly what n calls of random()
// return, for loops that use a run of draws.
inline const double* random_run(int n) {
    rng_detail::draw_batch& b = rng_detail::draws;
    if (b.count - b.next < n) rng_detail::top_up();
    const double* run = b.u + b.next;
    b.next += n;
    return run;
}

// The next draws, at least n (n at most batch_size), without handing them out; ready is how
// many may be read. A loop reads ahead and then takes, by random_run, as many as it used.
inline const double* random_peek(int n, int& ready) {
    rng_detail::draw_batch& b = rng_detail::draws;
    if (b.count - b.next < n) rng_detail::top_up();
    ready = b.count - b.next;
    return b.u + b.next;
}

// Draws handed out since the program started, across every change of the seeds: each random()
// and irandom() counts one, random_run(n) n, random_peek none. It costs one addition a batch.
inline uint64_t draws_used() { return rng_detail::handed_before + uint64_t(rng_detail::draws.next); }
// Draws handed out since the seeds were last set (by start-up seeding or from outside).
inline uint64_t draws_since_seeding() { return draws_used() - rng_detail::seeded_at; }

// The choice between lo and lo + 1 that irandom(lo, lo + 1) makes from the draw u.
inline int32_t pick_of_two(int32_t lo, double u) { return u < 0.5 ? lo : lo + 1; }

// lo + the product u x n with a 64-bit significand, truncated toward zero.
int32_t irandom_general(int32_t lo, int32_t n, double u);

// lo + floor(u * (hi - lo + 1)) from exactly one draw, the product in extended precision.
inline int32_t irandom(int32_t lo, int32_t hi) {
    const double u = random();
    const int32_t n = hi - lo + 1;
    if (n == 2) return pick_of_two(lo, u);   // the exact product is below 1 just when u < 0.5
    return irandom_general(lo, n, u);
}

// Start-up seeding from the clock reading kept as the job start (seeds_from_clock).
void seed_from_clock(int32_t t);

}  // namespace kr
