// The generator's constants and its seeds: the three components' moduli and multipliers, the range
// of a seed, and the seeds taken from the clock at start-up. Nothing here draws.
#pragma once
#include <cstdint>

namespace kr {

// The generator's whole state: the three seeds, in this order.
struct rand_state {
    int32_t seed1, seed2, seed3;
};

// The three multiplicative congruential generators of the Wichmann-Hill combination, in seed
// order: seed <- (a x seed) mod m, computed by Schrage's decomposition with q = m div a and
// r = m mod a, so that no product leaves 32 bits.
struct generator_component {
    int32_t m, a, q, r;   // the modulus (a prime), the multiplier, m div a, m mod a
};
constexpr generator_component generator_components[3] = {
    {30269, 171, 177, 2}, {30307, 172, 176, 35}, {30323, 170, 178, 63}};
constexpr int32_t modulus1 = generator_components[0].m, modulus2 = generator_components[1].m,
                  modulus3 = generator_components[2].m;

constexpr bool schrage_parts_hold() {
    for (const generator_component& c : generator_components)
        if (c.q != c.m / c.a || c.r != c.m % c.a || c.r >= c.q) return false;   // r < q: no overflow
    return true;
}
static_assert(schrage_parts_hold(), "q and r are m div a and m mod a, with r < q");

constexpr int32_t seed_of(const rand_state& s, int k) { return k == 0 ? s.seed1 : k == 1 ? s.seed2 : s.seed3; }

// Every seed in 0..m-1 of its own modulus: the range in which each step is (a x seed) mod m.
constexpr bool seeds_in_range(const rand_state& s) {
    for (int k = 0; k < 3; ++k)
        if (seed_of(s, k) < 0 || seed_of(s, k) >= generator_components[k].m) return false;
    return true;
}
// All three 0 (every draw is then 0).
constexpr bool seeds_all_zero(const rand_state& s) { return s.seed1 == 0 && s.seed2 == 0 && s.seed3 == 0; }

// The seeds of start-up from the clock reading t (seconds since 1970), kept as the job start.
constexpr rand_state seeds_from_clock(int32_t t) {
    constexpr int32_t m = 29282;
    rand_state s{};
    s.seed1 = t % m;
    s.seed2 = t > m ? (t / m) % m : (419 * s.seed1 + 6173) % m;
    s.seed3 = (419 * s.seed2 + 6173) % m;
    return s;
}
static_assert(seeds_from_clock(1000000000).seed1 == 19700 && seeds_from_clock(1000000000).seed2 == 4868 &&
              seeds_from_clock(1000000000).seed3 == 25407);

}  // namespace kr
