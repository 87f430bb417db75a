// Jump-ahead of the three seeds by modular powers of their multipliers, and the period they lie on.
#include "numeric/seed_jump.h"

#include <numeric>

namespace kr {

namespace {

// a^n mod m by squaring; every product stays below 2^32 since m < 2^16.
uint64_t power_mod(uint64_t a, uint64_t n, uint64_t m) {
    uint64_t result = 1 % m, base = a % m;
    while (n > 0) {
        if (n & 1) result = result * base % m;
        base = base * base % m;
        n >>= 1;
    }
    return result;
}

// The least d > 0 with a^d = 1 mod m (m prime): a divisor of m - 1.
uint64_t multiplier_order(const generator_component& c) {
    const uint64_t n = uint64_t(c.m) - 1;
    uint64_t best = n;
    for (uint64_t d = 1; d * d <= n; ++d) {
        if (n % d != 0) continue;
        if (d < best && power_mod(c.a, d, c.m) == 1) best = d;
        if (n / d < best && power_mod(c.a, n / d, c.m) == 1) best = n / d;
    }
    return best;
}

}  // namespace

rand_state jump_seeds(const rand_state& s, uint64_t n) {
    int32_t out[3];
    for (int k = 0; k < 3; ++k) {
        const generator_component& c = generator_components[k];
        out[k] = static_cast<int32_t>(uint64_t(seed_of(s, k)) * power_mod(c.a, n, c.m) % uint64_t(c.m));
    }
    return rand_state{out[0], out[1], out[2]};
}

rand_state replicate_seeds(const rand_state& master, uint64_t k) {
    // stream_draws x (k - 1) overflows 64 bits from k = 2^32 + 1 on; reducing it modulo each
    // multiplier's order leaves that component's power unchanged.
    int32_t out[3];
    for (int c = 0; c < 3; ++c) {
        const generator_component& comp = generator_components[c];
        const uint64_t order = multiplier_order(comp);
        const uint64_t n = (stream_draws % order) * ((k - 1) % order) % order;
        out[c] = static_cast<int32_t>(uint64_t(seed_of(master, c)) * power_mod(comp.a, n, comp.m) % uint64_t(comp.m));
    }
    return rand_state{out[0], out[1], out[2]};
}

uint64_t seed_period(const rand_state& s) {
    uint64_t period = 1;
    for (int k = 0; k < 3; ++k)
        if (seed_of(s, k) != 0) period = std::lcm(period, multiplier_order(generator_components[k]));
    return period;
}

uint64_t stream_count(const rand_state& s) {
    const uint64_t n = seed_period(s) / stream_draws;
    return n > 0 ? n : 1;
}

}  // namespace kr
