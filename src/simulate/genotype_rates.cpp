// Missing genotypes and genotyping errors on the written genotypes.
#include "simulate/genotype_rates.h"

#include "model/map_file.h"
#include "numeric/seed_jump.h"
#include "simulate/family_alleles.h"

namespace kr {

namespace {
// Derives the seeds of a separate random stream, and blanks or replaces genotypes at given rates
// with draws from the generator it is handed. The stepped first seed fixes the period that the
// jump is reduced by, and the same stepped seeds are then jumped ahead. The allele counts and X
// flags worked out per marker steer the rest. The pair form of apply_rates changes an array in
// place; the block form fills such an array through family_pairs, runs the pair form on it and
// writes the result over the block's own rows.
rand_state stepped_first(const rand_state& start) {
    rand_state s = start;
    s.seed1 = int32_t(int64_t(s.seed1) * generator_components[0].a % generator_components[0].m);
    return s;
}
}  // namespace

uint64_t rates_stream_jump(const rand_state& start) {
    // The or equals the sum while the second and third seeds are below 65536, so that no bits
    // overlap; the casts through uint32_t keep a sign from spreading into the high half.
    uint64_t x = uint64_t(uint32_t(start.seed1)) << 32 | uint64_t(uint32_t(start.seed2)) << 16 | uint64_t(uint32_t(start.seed3));
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x % seed_period(stepped_first(start));
}

rand_state rates_stream_seeds(const rand_state& start) { return jump_seeds(stepped_first(start), rates_stream_jump(start)); }

marker_facts marker_facts_of(const model_settings& m, const transmit_plan& plan) {
    marker_facts f;
    const int table = plan.form == marker_form::none ? 0 : plan.nall;
    if (m.map_file) {
        const map_file_data& d = *m.map_file;
        const size_t n = size_t(d.markers());
        f.alleles.resize(n);
        f.x.resize(n);
        for (size_t k = 0; k < n; ++k) {
            // freq_end[k] is where marker k's frequencies end in one common list, and the marker
            // before it gives the start: ends 2 and 5 make 2 alleles, then 3. An empty range falls
            // back to the allele table.
            const uint32_t b = d.freq_end.empty() || k == 0 ? 0 : d.freq_end[k - 1];
            const uint32_t e = d.freq_end.empty() ? 0 : d.freq_end[k];
            f.alleles[k] = uint16_t(e > b ? e - b : uint32_t(table));
            f.x[k] = d.chromosomes[size_t(d.chromosome[k])].x;
        }
        return f;
    }
    f.alleles.assign(size_t(marker_count(plan)), uint16_t(table));
    f.x.assign(size_t(marker_count(plan)), plan.xlinked);
    return f;
}

void family_pairs(const family_block& b, const transmit_plan& plan, const marker_facts& facts, int32_t first,
                  int32_t count, uint16_t* out) {
    family_alleles(b, plan, first, count, out);
    for (int p = 1; p <= b.persons; ++p) {
        if (b.sex[p] != 1) continue;
        uint16_t* o = out + size_t(p - 1) * size_t(count) * 2;
        for (int32_t k = 0; k < count; ++k)
            if (facts.x[size_t(first + k)]) o[2 * k + 1] = 0;
    }
}

namespace {

// The chosen other of `n` choices: index floor(w x (n - 1)) among them, the true one (`own`) taken out.
int other_of(double w, int n, int own) {
    // With n = 3, own = 1 and w = 0.7, j is 1, which is moved past own to 2. The clamp below keeps
    // j in range even for w = 1.
    int j = static_cast<int>(w * (n - 1));
    if (j > n - 2) j = n - 2;
    return j >= own ? j + 1 : j;
}

// The index of genotype (a, b), a <= b, among the A alleles' genotypes listed in order.
int genotype_index(int a, int b, int alleles) { return (a - 1) * alleles - (a - 1) * (a - 2) / 2 + (b - a); }

// The inverse of genotype_index: it walks over the rows (a a) to (a A), each one shorter than the
// last. With 3 alleles, index 4 loses the 3 genotypes of row 1 and ends as (2 3).
void genotype_at(int index, int alleles, uint16_t* pair) {
    int a = 1;
    while (index >= alleles - a + 1) {
        index -= alleles - a + 1;
        ++a;
    }
    pair[0] = uint16_t(a);
    pair[1] = uint16_t(a + index);
}

}  // namespace

void apply_rates(uint16_t* pairs, int persons, const marker_facts& facts, int first, int count,
                 const written_rates& r, generator& g) {
    for (int k = 0; k < count; ++k) {
        const int alleles = facts.alleles[size_t(first + k)];
        for (int p = 0; p < persons; ++p) {
            uint16_t* pair = pairs + (size_t(p) * size_t(count) + size_t(k)) * 2;
            if (pair[0] == 0) continue;   // untyped already
            if (r.missing > 0 && g.random() < r.missing) {
                pair[0] = pair[1] = 0;
                continue;
            }
            // The order of the tests decides how many draws are taken: the draw comes last, so a
            // zero rate or a marker with fewer than two alleles leaves the stream where it was.
            if (!(r.error > 0) || alleles < 2 || !(g.random() < r.error)) continue;
            const double w = g.random();
            if (pair[1] == 0) {   // one copy
                pair[0] = uint16_t(other_of(w, alleles, pair[0] - 1) + 1);
                continue;
            }
            // genotype_index needs the smaller allele first, while the pair comes in order of
            // copies.
            const int a = pair[0] < pair[1] ? pair[0] : pair[1], b = pair[0] < pair[1] ? pair[1] : pair[0];
            const int n = alleles * (alleles + 1) / 2;
            genotype_at(other_of(w, n, genotype_index(a, b, alleles)), alleles, pair);
        }
    }
}

void apply_rates(family_block& b, const transmit_plan& plan, const marker_facts& facts, const written_rates& r,
                 generator& g, std::vector<uint16_t>& room) {
    const int n = b.persons, count = marker_count(plan);
    room.resize(size_t(n) * size_t(count) * 2);
    family_pairs(b, plan, facts, 0, count, room.data());
    apply_rates(room.data(), n, facts, 0, count, r, g);
    for (int p = 1; p <= n; ++p) {
        const uint16_t* pair = room.data() + size_t(p - 1) * size_t(count) * 2;
        for (int k = 0; k < count; ++k) {
            // Row plan.cut holds no marker and is stepped over: with cut = 3, markers 0, 1 and 2
            // go to rows 1, 2 and 4.
            const int locus = k + 1 < plan.cut ? k + 1 : k + 2;
            const bool one_copy = b.sex[p] == 1 && facts.x[size_t(k)];
            b.hap[p][locus][1] = pair[2 * k];
            b.hap[p][locus][2] = one_copy ? pair[2 * k] : pair[2 * k + 1];
        }
    }
}

}  // namespace kr
