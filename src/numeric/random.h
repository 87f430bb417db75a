// The Wichmann-Hill uniform generator as a value, and the draws it hands out.
#pragma once
#include <cstdint>

#include "numeric/seeds.h"

namespace kr {

struct generator_batch_access;   // a test's view of the batch, defined by it alone

// The generator as a value: the three seeds and the draws made from them ahead, nothing shared.
// Each simulation is given one and draws from it alone, so that several can run at once, each
// with its own stream. A new generator stands at seeds 0 0 0 until it is seeded.
class generator {
  public:
    // The longest run of draws taken at once (run, peek).
    static constexpr int max_run = 1024;

    generator();
    explicit generator(const rand_state& s);

    // The state as three seeds, read and set as a whole (set, they replace the state at once).
    generator& operator=(const rand_state& s);
    operator rand_state() const;
    int32_t seed1() const { return rand_state(*this).seed1; }
    int32_t seed2() const { return rand_state(*this).seed2; }
    int32_t seed3() const { return rand_state(*this).seed3; }

    // One uniform draw in [0, 1); advances all three seeds.
    double random() {
        if (b_.next == b_.count) refill();
        return b_.u[b_.next++];
    }

    // The next n draws (n at most max_run) at once, in order: exactly what n calls of random()
    // return, for loops that use a run of draws.
    const double* run(int n) {
        if (b_.count - b_.next < n) top_up();
        const double* r = b_.u + b_.next;
        b_.next += n;
        return r;
    }

    // The next draws, at least n (n at most max_run), without handing them out; ready is how
    // many may be read. A loop reads ahead and then takes, by run, as many as it used.
    const double* peek(int n, int& ready) {
        if (b_.count - b_.next < n) top_up();
        ready = b_.count - b_.next;
        return b_.u + b_.next;
    }

    // Draws handed out since the generator was made, across every change of the seeds: each
    // random() and irandom() counts one, run(n) n, peek none. It costs one addition a batch.
    uint64_t draws_used() const { return handed_before_ + uint64_t(b_.next); }
    // Draws handed out since the seeds were last set.
    uint64_t draws_since_seeding() const { return draws_used() - seeded_at_; }

  private:
    friend struct generator_batch_access;

    // Every seed in 1..m-1 lies on one cycle of length m-1, so the draws are read from each
    // seed's cycle, max_run at a time (few top-ups, long runs of the draw loop), with each
    // quotient seed/m (a 64-bit-significand value kept split two ways) filled once by an exact
    // integer division. The seeds are the state; positions on the cycles only serve to find
    // the draws.
    static constexpr int batch_size = max_run;
    struct batch {
        double u[batch_size];
        int32_t next = 0;              // the next draw to hand out
        int32_t count = 0;             // draws in the batch
        bool by_division = true;       // seeds outside 0..m-1: draws made by the arithmetic itself
        int32_t start_pos[3] = {};     // cycle positions before the batch's first draw
        int32_t end_pos[3] = {};       // and after its last
        rand_state start_seeds = {0, 0, 0};   // when by_division: the seeds before the batch
        rand_state after[batch_size] = {};    // and after each of its draws
    };
    static void start_from(batch& b, const rand_state& s);
    static void fill_batch(batch& b, int from);         // draws from .. batch_size-1 along the cycles
    static void fill_by_division(batch& b, int from);   // the same by the arithmetic itself
    void refill();   // the batch is used up: the next one starts where it ended
    void top_up();   // keeps the draws not yet handed out and makes the batch full again behind them

    batch b_;
    uint64_t handed_before_ = 0;   // draws handed out before the batch's first
    uint64_t seeded_at_ = 0;       // draws_used() when the seeds were last set
};

// The choice between lo and lo + 1 that irandom(lo, lo + 1) makes from the draw u.
inline int32_t pick_of_two(int32_t lo, double u) { return u < 0.5 ? lo : lo + 1; }

// lo + the product u x n with a 64-bit significand, truncated toward zero.
int32_t irandom_general(int32_t lo, int32_t n, double u);

// lo + floor(u * (hi - lo + 1)) from exactly one draw of g, the product in extended precision.
inline int32_t irandom(generator& g, int32_t lo, int32_t hi) {
    const double u = g.random();
    const int32_t n = hi - lo + 1;
    if (n == 2) return pick_of_two(lo, u);   // the exact product is below 1 just when u < 0.5
    return irandom_general(lo, n, u);
}

}  // namespace kr
