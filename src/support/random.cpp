// The Wichmann-Hill uniform generator (AS 183 with Schrage's decomposition) and clock seeding.
#include "support/random.h"

#include <cmath>

namespace kr {

rand_state rand = {0, 0, 0};

// The sum of the three quotients is formed with a 64-bit significand and rounded
// once to double; plain double arithmetic would move the last bits of many draws.
double random() {
    rand.seed1 = 171 * (rand.seed1 % 177) - 2 * (rand.seed1 / 177);
    rand.seed2 = 172 * (rand.seed2 % 176) - 35 * (rand.seed2 / 176);
    rand.seed3 = 170 * (rand.seed3 % 178) - 63 * (rand.seed3 / 178);
    if (rand.seed1 < 0) rand.seed1 += 30269;
    if (rand.seed2 < 0) rand.seed2 += 30307;
    if (rand.seed3 < 0) rand.seed3 += 30323;

    const long double q1 = static_cast<long double>(rand.seed1) / 30269.0L;
    const long double q2 = static_cast<long double>(rand.seed2) / 30307.0L;
    const long double q3 = static_cast<long double>(rand.seed3) / 30323.0L;
    const long double sum12 = q1 + q2;
    const double s = static_cast<double>(sum12 + q3);
    return s - std::floor(s);   // exact
}

int32_t irandom(int32_t lo, int32_t hi) {
    const double u = random();
    const int32_t n = hi - lo + 1;
    const long double p = static_cast<long double>(u) * static_cast<long double>(n);
    return lo + static_cast<int32_t>(p);
}

void seed_from_clock(int32_t t) {
    constexpr int32_t m = 29282;
    rand.seed1 = t % m;
    if (t > m)
        rand.seed2 = (t / m) % m;
    else
        rand.seed2 = (419 * rand.seed1 + 6173) % m;
    rand.seed3 = (419 * rand.seed2 + 6173) % m;
}

}  // namespace kr
