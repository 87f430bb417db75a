// The Wichmann-Hill uniform generator (AS 183 with Schrage's decomposition) and clock seeding.
#include "numeric/random.h"

#include <cmath>
#include <type_traits>

#include "numeric/draw_sum.h"
#include "numeric/extended.h"

namespace kr {

namespace rng_detail {

namespace {

// One step of a seed by Schrage's decomposition, with the single correction.
constexpr int32_t schrage(int32_t s, const generator_component& c) {
    s = c.a * (s % c.q) - c.r * (s / c.q);
    if (s < 0) s += c.m;
    return s;
}

// The seed's quotient with a 64-bit significand, rounded to nearest.
xreal extended_quotient(int32_t s, int32_t m) { return x_div(x_of_int(s), x_of_int(m)); }

// Each seed's quotients in cycle order: m - 1 entries, then one for the seed 0, which
// stays 0. hh + ll is the quotient seed/m with a 64-bit significand, exactly (draw_sum.h).
// Made by the compiler: a run starts with them (and a run that never draws pays nothing).
template <int N>
struct cycle_table {
    double hh[N];
    double ll[N];
    uint16_t seed[N];
    uint16_t where[N];   // position of each seed
};

// Each multiplier is a primitive root of its prime modulus: from seed 1 the steps
// visit every seed 1..m-1 once before they return to 1.
template <int N>
constexpr cycle_table<N> cycle_of(const generator_component& c) {
    cycle_table<N> t{};
    int32_t s = 1;
    for (int32_t p = 0; p < c.m - 1; ++p) {
        // By integers (the emulated division gives the same), N the modulus as a constant.
        const quotient_parts q = split_quotient_by(s, std::integral_constant<int32_t, N>{});
        t.hh[p] = q.hh;
        t.ll[p] = q.ll;
        t.seed[p] = static_cast<uint16_t>(s);
        t.where[s] = static_cast<uint16_t>(p);
        s = schrage(s, c);
    }
    t.hh[c.m - 1] = 0;
    t.ll[c.m - 1] = 0;
    t.seed[c.m - 1] = 0;
    t.where[0] = static_cast<uint16_t>(c.m - 1);
    return t;
}
constexpr cycle_table<modulus1> table1 = cycle_of<modulus1>(generator_components[0]);
constexpr cycle_table<modulus2> table2 = cycle_of<modulus2>(generator_components[1]);
constexpr cycle_table<modulus3> table3 = cycle_of<modulus3>(generator_components[2]);
static_assert(table1.seed[0] == 1 && table2.seed[0] == 1 && table3.seed[0] == 1);

// The position n steps on from p on a cycle of length period (the seed 0 stays).
int32_t onward(int32_t p, int32_t n, int32_t period) {
    if (p == period) return p;
    p += n;
    return p >= period ? p - period : p;
}

// The draw of the entries at positions p1, p2, p3.
inline double draw_at(int32_t p1, int32_t p2, int32_t p3) {
    double u;
    if (draw_split(table1.hh[p1], table1.ll[p1], table2.hh[p2], table2.ll[p2], table3.hh[p3], table3.ll[p3], u))
        return u;
    return draw_exact(table1.hh[p1], table1.ll[p1], table2.hh[p2], table2.ll[p2], table3.hh[p3], table3.ll[p3]);
}

}  // namespace

}  // namespace rng_detail

using namespace rng_detail;

// Draws from .. batch_size-1, from the end positions on: in runs that reach no end
// of a cycle, read straight along the three tables.
void generator::fill_batch(batch& b, int from) {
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
            b.u[i++] = draw_at(p1, p2, p3);
            continue;
        }
        if (a1 < run) run = a1;
        if (a2 < run) run = a2;
        if (a3 < run) run = a3;
        draw_run({table1.hh + p1 + 1, table1.ll + p1 + 1}, {table2.hh + p2 + 1, table2.ll + p2 + 1},
                 {table3.hh + p3 + 1, table3.ll + p3 + 1}, b.u + i, run);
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
void generator::fill_by_division(batch& b, int from) {
    rand_state s = from == 0 ? b.start_seeds : b.after[from - 1];
    for (int i = from; i < batch_size; ++i) {
        s.seed1 = schrage(s.seed1, generator_components[0]);
        s.seed2 = schrage(s.seed2, generator_components[1]);
        s.seed3 = schrage(s.seed3, generator_components[2]);
        const xreal sum12 = x_add(extended_quotient(s.seed1, modulus1), extended_quotient(s.seed2, modulus2));
        const double d = x_double(x_add(sum12, extended_quotient(s.seed3, modulus3)));
        b.u[i] = d - std::floor(d);
        b.after[i] = s;
    }
    b.count = batch_size;
}

void generator::start_from(batch& b, const rand_state& s) {
    b.next = 0;
    b.count = 0;
    b.by_division = !seeds_in_range(s);
    b.start_seeds = s;
    if (!b.by_division) {
        b.start_pos[0] = b.end_pos[0] = table1.where[s.seed1];
        b.start_pos[1] = b.end_pos[1] = table2.where[s.seed2];
        b.start_pos[2] = b.end_pos[2] = table3.where[s.seed3];
    }
}


generator::generator() { start_from(b_, rand_state{0, 0, 0}); }

generator::generator(const rand_state& s) { start_from(b_, s); }

void generator::refill() {
    batch& b = b_;
    handed_before_ += uint64_t(b.next);
    if (b.by_division) {
        start_from(b, b.count > 0 ? b.after[b.count - 1] : b.start_seeds);
    } else {
        for (int k = 0; k < 3; ++k) b.start_pos[k] = b.end_pos[k];
        b.next = 0;
    }
    if (b.by_division) fill_by_division(b, 0);
    else fill_batch(b, 0);
}

void generator::top_up() {
    batch& b = b_;
    const int left = b.count - b.next;
    handed_before_ += uint64_t(b.next);
    for (int k = 0; k < left; ++k) b.u[k] = b.u[b.next + k];
    if (b.by_division) {
        if (b.next > 0) b.start_seeds = b.after[b.next - 1];
        for (int k = 0; k < left; ++k) b.after[k] = b.after[b.next + k];
        b.next = 0;
        fill_by_division(b, left);
        return;
    }
    for (int k = 0; k < 3; ++k) b.start_pos[k] = onward(b.start_pos[k], b.next, generator_components[k].m - 1);
    b.next = 0;
    fill_batch(b, left);
}

generator& generator::operator=(const rand_state& s) {
    handed_before_ += uint64_t(b_.next);
    start_from(b_, s);
    seeded_at_ = handed_before_;
    return *this;
}

generator::operator rand_state() const {
    const batch& b = b_;
    if (b.by_division) return b.next == 0 ? b.start_seeds : b.after[b.next - 1];
    return rand_state{table1.seed[onward(b.start_pos[0], b.next, modulus1 - 1)],
                      table2.seed[onward(b.start_pos[1], b.next, modulus2 - 1)],
                      table3.seed[onward(b.start_pos[2], b.next, modulus3 - 1)]};
}

int32_t irandom_general(int32_t lo, int32_t n, double u) {
    return lo + static_cast<int32_t>(x_trunc(x_mul(x_of(u), x_of_int(n))));
}

}  // namespace kr
