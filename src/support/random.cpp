// The Wichmann-Hill uniform generator (AS 183 with Schrage's decomposition) and clock seeding.
#include "support/random.h"

#include <cmath>
#ifdef KINROLL_COUNT_DRAWS
#include <cstdio>
#endif

namespace kr {

rand_block rand;

namespace rng_detail {

draw_batch draws;

namespace {

struct component {
    int32_t m, a, q, r;
};
constexpr component components[3] = {{modulus1, 171, 177, 2}, {modulus2, 172, 176, 35}, {modulus3, 170, 178, 63}};

// One step of a seed by Schrage's decomposition, with the single correction.
int32_t schrage(int32_t s, const component& c) {
    s = c.a * (s % c.q) - c.r * (s / c.q);
    if (s < 0) s += c.m;
    return s;
}

// The seed's quotient with a 64-bit significand, rounded to nearest.
long double extended_quotient(int32_t s, int32_t m) {
    return static_cast<long double>(s) / static_cast<long double>(m);
}

struct cycle_entry {
    double hi;   // seed/m in extended precision = hi + lo, exactly
    float lo;
    uint16_t seed;
};

// m - 1 entries in cycle order, then one for the seed 0, which stays 0.
cycle_entry table1[modulus1], table2[modulus2], table3[modulus3];
uint16_t where1[modulus1], where2[modulus2], where3[modulus3];   // position of each seed
cycle_entry* const tables[3] = {table1, table2, table3};
uint16_t* const wheres[3] = {where1, where2, where3};

// Each multiplier is a primitive root of its prime modulus: from seed 1 the steps
// visit every seed 1..m-1 once before they return to 1.
bool fill_cycles() {
    for (int k = 0; k < 3; ++k) {
        const component& c = components[k];
        cycle_entry* t = tables[k];
        int32_t s = 1;
        for (int32_t p = 0; p < c.m - 1; ++p) {
            const long double q = extended_quotient(s, c.m);
            t[p].hi = static_cast<double>(q);
            t[p].lo = static_cast<float>(q - static_cast<long double>(t[p].hi));
            t[p].seed = static_cast<uint16_t>(s);
            wheres[k][s] = static_cast<uint16_t>(p);
            s = schrage(s, c);
        }
        t[c.m - 1] = cycle_entry{0.0, 0.0f, 0};
        wheres[k][0] = static_cast<uint16_t>(c.m - 1);
    }
    return true;
}
const bool cycles_filled = fill_cycles();

bool in_range(const rand_state& s) {
    return s.seed1 >= 0 && s.seed1 < modulus1 && s.seed2 >= 0 && s.seed2 < modulus2 && s.seed3 >= 0 && s.seed3 < modulus3;
}

// The position n steps on from p on a cycle of length period (the seed 0 stays).
int32_t onward(int32_t p, int32_t n, int32_t period) {
    if (p == period) return p;
    p += n;
    return p >= period ? p - period : p;
}

inline long double quotient(const cycle_entry& e) {
    return static_cast<long double>(e.hi) + static_cast<long double>(e.lo);
}

// The draw of the entries at positions p1, p2, p3: the sum of the three quotients
// with a 64-bit significand, rounded once to double; 0 <= s < 3, so the fractional
// part is s less its integer part, exactly.
inline double draw_at(const cycle_entry& e1, const cycle_entry& e2, const cycle_entry& e3) {
    const long double sum12 = quotient(e1) + quotient(e2);
    const double s = static_cast<double>(sum12 + quotient(e3));
    return s - static_cast<double>(static_cast<int32_t>(s));
}

// Draws from .. batch_size-1, from the end positions on: in runs that reach no end
// of a cycle, read straight along the three tables.
void fill_batch(draw_batch& b, int from = 0) {
    int32_t p1 = b.end_pos[0], p2 = b.end_pos[1], p3 = b.end_pos[2];
    constexpr int32_t n1 = modulus1 - 1, n2 = modulus2 - 1, n3 = modulus3 - 1;
    int i = from;
    while (i < batch_size) {
        int run = batch_size - i;
        const int32_t a1 = n1 - 1 - p1, a2 = n2 - 1 - p2, a3 = n3 - 1 - p3;   // steps before a cycle ends
        if (p1 == n1 || p2 == n2 || p3 == n3 || a1 <= 0 || a2 <= 0 || a3 <= 0) {
            // One step by the rule: around the end of a cycle, or a seed that stays 0.
            if (++p1 >= n1) p1 = p1 == n1 ? 0 : n1;
            if (++p2 >= n2) p2 = p2 == n2 ? 0 : n2;
            if (++p3 >= n3) p3 = p3 == n3 ? 0 : n3;
            b.u[i++] = draw_at(table1[p1], table2[p2], table3[p3]);
            continue;
        }
        if (a1 < run) run = a1;
        if (a2 < run) run = a2;
        if (a3 < run) run = a3;
        const cycle_entry* e1 = table1 + p1 + 1;
        const cycle_entry* e2 = table2 + p2 + 1;
        const cycle_entry* e3 = table3 + p3 + 1;
        for (int k = 0; k < run; ++k) b.u[i + k] = draw_at(e1[k], e2[k], e3[k]);
        i += run;
        p1 += run;
        p2 += run;
        p3 += run;
    }
    b.end_pos[0] = p1;
    b.end_pos[1] = p2;
    b.end_pos[2] = p3;
    b.count = batch_size;
}

// Draws by the arithmetic itself, for seeds outside 0..m-1 (which may stay outside):
// draws from .. batch_size, each seed state kept.
void fill_by_division(draw_batch& b, int from = 0) {
    rand_state s = from == 0 ? b.start_seeds : b.after[from - 1];
    for (int i = from; i < batch_size; ++i) {
        s.seed1 = schrage(s.seed1, components[0]);
        s.seed2 = schrage(s.seed2, components[1]);
        s.seed3 = schrage(s.seed3, components[2]);
        const long double sum12 = extended_quotient(s.seed1, modulus1) + extended_quotient(s.seed2, modulus2);
        const double d = static_cast<double>(sum12 + extended_quotient(s.seed3, modulus3));
        b.u[i] = d - std::floor(d);
        b.after[i] = s;
    }
    b.count = batch_size;
}

void start_from(draw_batch& b, const rand_state& s) {
    b.next = 0;
    b.count = 0;
    b.by_division = !in_range(s);
    b.start_seeds = s;
    if (!b.by_division) {
        b.start_pos[0] = b.end_pos[0] = wheres[0][s.seed1];
        b.start_pos[1] = b.end_pos[1] = wheres[1][s.seed2];
        b.start_pos[2] = b.end_pos[2] = wheres[2][s.seed3];
    }
}

}  // namespace

#ifdef KINROLL_COUNT_DRAWS
namespace {
unsigned long long handed_out = 0;
struct draw_report {
    ~draw_report() { std::fprintf(stderr, "draws %llu\n", handed_out + unsigned(draws.next)); }
} report_at_exit;
}  // namespace
#endif

// The batch is used up: the next one starts where it ended.
void refill() {
    draw_batch& b = draws;
#ifdef KINROLL_COUNT_DRAWS
    handed_out += unsigned(b.count);
#endif
    if (b.by_division) {
        start_from(b, b.count > 0 ? b.after[b.count - 1] : b.start_seeds);
    } else {
        for (int k = 0; k < 3; ++k) b.start_pos[k] = b.end_pos[k];
        b.next = 0;
    }
    if (b.by_division) fill_by_division(b);
    else fill_batch(b);
}

void top_up() {
    draw_batch& b = draws;
    const int left = b.count - b.next;
#ifdef KINROLL_COUNT_DRAWS
    handed_out += unsigned(b.next);
#endif
    for (int k = 0; k < left; ++k) b.u[k] = b.u[b.next + k];
    if (b.by_division) {
        if (b.next > 0) b.start_seeds = b.after[b.next - 1];
        for (int k = 0; k < left; ++k) b.after[k] = b.after[b.next + k];
        b.next = 0;
        fill_by_division(b, left);
        return;
    }
    for (int k = 0; k < 3; ++k) b.start_pos[k] = onward(b.start_pos[k], b.next, components[k].m - 1);
    b.next = 0;
    fill_batch(b, left);
}

}  // namespace rng_detail

rand_block& rand_block::operator=(const rand_state& s) {
#ifdef KINROLL_COUNT_DRAWS
    rng_detail::handed_out += unsigned(rng_detail::draws.next);
#endif
    rng_detail::start_from(rng_detail::draws, s);
    return *this;
}

rand_block::operator rand_state() const {
    using namespace rng_detail;
    const draw_batch& b = draws;
    if (b.by_division) return b.next == 0 ? b.start_seeds : b.after[b.next - 1];
    return rand_state{table1[onward(b.start_pos[0], b.next, modulus1 - 1)].seed,
                      table2[onward(b.start_pos[1], b.next, modulus2 - 1)].seed,
                      table3[onward(b.start_pos[2], b.next, modulus3 - 1)].seed};
}

void seed_from_clock(int32_t t) {
    constexpr int32_t m = 29282;
    rand_state s;
    s.seed1 = t % m;
    if (t > m)
        s.seed2 = (t / m) % m;
    else
        s.seed2 = (419 * s.seed1 + 6173) % m;
    s.seed3 = (419 * s.seed2 + 6173) % m;
    rand = s;
}

}  // namespace kr
