// Genotype transmission: founder labels, genof and mumson meioses, found, labels to alleles, co-twins;
// the walk over any shape and the two-generation loops beside it.
#include "simulate/transmission.h"

#include <cmath>
#include <cstring>

#include "simulate/draw_runs.h"
#include "simulate/transmission_loops.h"
#include "numeric/random.h"

namespace kr {

namespace {

// The polygene allele table: 1 or 2 with probability one half each.
constexpr double polygene_cum[2] = {0.5, 1.0};

int within(int n, int most) { return n < 0 ? 0 : n > most ? most : n; }

}  // namespace

int block_nloci(const model_settings& m) { return within(m.map.nloci, block_loci); }
int block_nqtl(const model_settings& m) { return within(m.nqtl, block_polygenes); }

gene_model gene_model_of(const model_settings& m) {
    gene_model g;
    g.nloci = block_nloci(m);
    g.theta = m.map.theta;
    g.qtl = m.map.qtl_locus;
    g.nall = m.alleles.nall > max_alleles ? max_alleles : m.alleles.nall;
    g.cum = m.alleles.allele_cum + 1;
    g.qtl_freq = m.qtl_freq;
    // With a male-female polygenic correlation below 1 every person carries a second set of as
    // many polygenes, genes nqtl+1..2 nqtl: drawn and passed on right after the first set.
    g.nqtl = block_nqtl(m) * (m.rg < 1 ? 2 : 1);
    g.xlinked = m.xlinked != 0;
    return g;
}

void fill_buckets(allele_buckets& t, const double* cum, int n) {
    t.n = n;
    for (int j = 0; j < n; ++j) t.cum[j] = cum[j];
    for (int b = 0; b < allele_buckets::count; ++b) {
        const double lo = double(b) / allele_buckets::count, hi = double(b + 1) / allele_buckets::count;
        int below = 0, inside = 0;
        for (int j = 0; j + 1 < n; ++j) {   // the last entry is never compared
            if (cum[j] < lo) ++below;
            else if (cum[j] < hi) ++inside;
        }
        t.below[b] = uint8_t(below);
        t.inside[b] = uint8_t(inside);
    }
}

// A recombination turns slot 1 to 2 and 2 to 1: a ^ 3, taken without a branch (the
// crossovers are too rare and too random to predict).
inline int flip(double u, double theta) { return 3 & -int(u < theta); }

// The draws of a meiosis are taken as one run: the starting slots, then per locus
// the father's and the mother's recombination draws.
void genof(family_block& f, int child, int father, int mother, int nloci, const double* theta, generator& g) {
    f.fit_genes(nloci, 0);
    const double* u = draws_of(g, 2 + 2 * nloci, f.long_draws);
    int a = pick_of_two(1, u[0]);
    int b = pick_of_two(1, u[1]);
    u += 2;
    int32_t(*h)[3] = f.hap[child];
    const int32_t(*from1)[3] = f.hap[father];
    const int32_t(*from2)[3] = f.hap[mother];
    for (int i = 1; i <= nloci; ++i, u += 2) {
        a ^= flip(u[0], theta[i]);
        b ^= flip(u[1], theta[i]);
        h[i][1] = from1[i][a];
        h[i][2] = from2[i][b];
    }
}

void mumson(family_block& f, int child, int mother, int nloci, const double* theta, generator& g) {
    f.fit_genes(nloci, 0);
    const double* u = draws_of(g, 1 + nloci, f.long_draws);
    int a = pick_of_two(1, u[0]);
    int32_t(*h)[3] = f.hap[child];
    const int32_t(*from)[3] = f.hap[mother];
    for (int i = 1; i <= nloci; ++i) {
        a ^= flip(u[i], theta[i]);
        h[i][2] = from[i][a];
        h[i][1] = h[i][2];
    }
}

void fill_plan(transmit_plan& t, const gene_model& g) {
    t.nloci = g.nloci < 0 ? 0 : g.nloci;
    t.nqtl = g.nqtl < 0 ? 0 : g.nqtl;
    t.qtl = g.qtl;
    t.qtl_in_map = t.qtl >= 1 && t.qtl <= t.nloci;
    t.cut = t.qtl_in_map ? t.qtl : t.nloci + 1;
    t.markers = t.nloci - (t.qtl_in_map ? 1 : 0);
    t.nall = g.nall < 0 ? 0 : g.nall;
    t.xlinked = g.xlinked;
    t.cum = g.cum;
    t.theta = g.theta;
    t.qtl_freq = g.qtl_freq;
    t.long_runs = 2 + 2 * size_t(t.nloci > t.nqtl ? t.nloci : t.nqtl) > size_t(longest_run);
    t.theta2.resize(size_t(t.nloci) + 1);
    for (int i = 0; i <= t.nloci; ++i) t.theta2[size_t(i)].v[0] = t.theta2[size_t(i)].v[1] = g.theta[i];
    for (int j = 0; j < 3; ++j) t.compared[j] = j + 1 < t.nall ? t.cum[j] : HUGE_VAL;
    if (t.nall <= 0) t.form = marker_form::none;
    else if (!ascending(t.cum, t.nall)) t.form = marker_form::search;
    else if (t.nall <= 2) t.form = marker_form::compare_1;
    else if (t.nall <= 4) t.form = marker_form::compare_3;
    else if (t.nall <= max_alleles) t.form = marker_form::buckets;
    else t.form = marker_form::search;   // beyond the buckets' room
    if (t.form == marker_form::buckets) fill_buckets(t.buckets, t.cum, t.nall);
}

void fill_plan(transmit_plan& t, const model_settings& m) { fill_plan(t, gene_model_of(m)); }

namespace {

// Founder k's marker alleles from the draws u, in locus order (one per marker for a
// hemizygous founder, else two), entry by entry: the general way.
void founder_markers_searched(int32_t (*h)[3], const transmit_plan& t, bool hemi, const double* u) {
    for (int i = 1; i <= t.nloci; ++i) {
        if (i == t.qtl) continue;
        h[i][1] = found_of(t.cum, t.nall, *u++);
        h[i][2] = hemi ? h[i][1] : found_of(t.cum, t.nall, *u++);
    }
}

// The founder's trait-locus alleles (one draw each; a hemizygous founder's one copy twice),
// then two draws a polygene. Both ways take them so.
// Runs of draws: the generator's own when no run of the plan can be longer than one (Long false).
template <bool Long>
inline __attribute__((always_inline)) const double* run_of(int n, family_block& f, generator& g) {
    return Long ? draws_of(g, n, f.long_draws) : g.run(n);
}

template <bool Long = true>
inline __attribute__((always_inline)) void founder_trait_genes(family_block& f, const transmit_plan& t, int k,
                                                                generator& g) {
    if (t.qtl_in_map) {
        int32_t* const q = f.hap[k][t.qtl];
        q[1] = found_of(t.qtl_freq, 2, g.random());
        q[2] = hemizygous(t, f, k) ? q[1] : found_of(t.qtl_freq, 2, g.random());
    }
    alleles_by_compare(f.poly[k], 1, t.nqtl, run_of<Long>(2 * t.nqtl, f, g), polygene_cum, 1);   // 1 + (u > 0.5)
}

// ---- The two-generation loops ----

// The meioses of the two-generation loops: per locus the number of the parent's slot the
// child copies (1 or 2), stored in the child's slots, with exactly the draws of genof and
// mumson. The parents are founders, so the copied label always names the parent's own slot,
// and the slots are resolved to alleles in one step once the founders have theirs.
template <bool Long>
void genof_slots(family_block& f, int child, const transmit_plan& t, generator& g) {
    const double* u = run_of<Long>(2 + 2 * t.nloci, f, g);
    meiosis_slots(f.hap[child], t.nloci, u + 2, t.theta, &t.theta2[0].v, pick_of_two(1, u[0]), pick_of_two(1, u[1]));
}

template <bool Long>
void mumson_slots(family_block& f, int child, const transmit_plan& t, generator& g) {
    const double* u = run_of<Long>(1 + t.nloci, f, g);
    int a = pick_of_two(1, u[0]);
    int32_t(*h)[3] = f.hap[child];
    for (int i = 1; i <= t.nloci; ++i) {
        a ^= flip(u[i], t.theta[i]);
        h[i][1] = a;
        h[i][2] = a;
    }
}

// Founder alleles by buckets at the loci from..to, slot 1 from u[0], slot 2 from u[1], u
// moving on by two a locus. Returns u past the last.
const double* alleles_by_buckets(int32_t (*h)[3], int from, int to, const double* u, const allele_buckets& b) {
    for (int i = from; i <= to; ++i, u += 2) {
        h[i][1] = found_by_buckets(b, u[0]);
        h[i][2] = found_by_buckets(b, u[1]);
    }
    return u;
}

// Founder k's marker alleles from the draws u, in locus order (one per marker for a
// hemizygous founder, else two), by the form the plan chose for the table.
void founder_markers(family_block& f, const transmit_plan& t, int k, bool hemi, const double* u) {
    int32_t(*h)[3] = f.hap[k];
    if (hemi || t.form == marker_form::search) return founder_markers_searched(h, t, hemi, u);
    // The common cases, free of unpredictable branches: the loop split around the trait locus.
    switch (t.form) {
        case marker_form::compare_1:   // entries past the last compared one are +inf, below no draw
        case marker_form::compare_3: {
            const int ncompared = t.form == marker_form::compare_1 ? 1 : 3;
            u = alleles_by_compare(h, 1, t.cut - 1, u, t.compared, ncompared);
            alleles_by_compare(h, t.cut + 1, t.nloci, u, t.compared, ncompared);
            break;
        }
        case marker_form::buckets:
            u = alleles_by_buckets(h, 1, t.cut - 1, u, t.buckets);
            alleles_by_buckets(h, t.cut + 1, t.nloci, u, t.buckets);
            break;
        case marker_form::none:
        case marker_form::search:
            break;
    }
}

// Slots to alleles: label L of a founder's slot is that slot's allele now (a hemizygous
// founder's two slots are equal, as his labels were), at the loci from..to.
void resolve_slots(family_block& f, const transmit_plan& t, int x, int from, int to) {
    const bool hemi = hemizygous(t, f, x);
    const int32_t(*from1)[3] = f.hap[hemi ? f.mother[x] : f.father[x]];
    const int32_t(*from2)[3] = f.hap[f.mother[x]];
    int32_t(*h)[3] = f.hap[x];
    auto locus = [&](int i) {   // the label is the index of the parent's slot: no branch
        h[i][1] = from1[i][h[i][1]];
        h[i][2] = from2[i][h[i][2]];
    };
    int i = from;
    for (; i < to; i += 2) {   // two loci a round
        locus(i);
        locus(i + 1);
    }
    if (i == to) locus(i);
}

// ---- The walk over the shape ----

// Person x's labels at the map loci, both slots, to the alleles of the founder copies they name.
void resolve_labels(family_block& f, const transmit_plan& t, int x) {
    int32_t(*h)[3] = f.hap[x];
    // Founder (L + 1) / 2 and its slot 2 - L % 2, by its row's bytes (labels are positive).
    const char* const rows = reinterpret_cast<const char*>(f.hap[0]);
    const size_t row = f.hap.row_bytes();
    for (int i = 1; i <= t.nloci; ++i)
        for (int s = 1; s <= 2; ++s) {
            const uint32_t label = uint32_t(h[i][s]);
            const int32_t(*from)[3] = reinterpret_cast<const int32_t(*)[3]>(rows + size_t((label + 1) >> 1) * row);
            h[i][s] = from[i][2 - (label & 1)];
        }
}

// Rows of n genes (from 1) of person `from` copied to person `to`.
void copy_genes(allele_rows& r, int to, int from, int n) {
    if (n > 0) std::memcpy(&r[to][1][0], &r[from][1][0], sizeof(int32_t[3]) * size_t(n));
}

// The co-twins of x take what x has of the rows.
void to_co_twins(const pedigree_shape& s, allele_rows& r, int x, int n) {
    for (const int32_t c : s.co_twins)
        if (s.person[size_t(c)].twin_of == x) copy_genes(r, c, x, n);
}

}  // namespace

namespace {

template <bool Long>
void two_generations(family_block& f, const transmit_plan& t, bool defer_markers, generator& g) {
    const int nloci = t.nloci;
    const int nqtl = t.nqtl;
    const int qtl = t.qtl;
    const int first = first_generated_child(f);

    // Founder labels: founder k carries 2k-1 in slot 1 and 2k in slot 2. With marker
    // alleles every one of them is replaced by an allele before it is read (the founder
    // markers at every locus but the trait locus, which gets its own): labels only for
    // perfect markers.
    for (int k = 1; k <= (t.nall == 0 ? f.founders : 0); ++k) {
        const int32_t second = hemizygous(t, f, k) ? 2 * k - 1 : 2 * k;
        int32_t(*h)[3] = f.hap[k];
        for (int i = 1; i <= nloci; ++i) {
            h[i][1] = 2 * k - 1;
            h[i][2] = second;
        }
    }

    // Meioses: the children receive the slots of their founder parents.
    for (int x = first; x <= f.persons; ++x) {
        if (hemizygous(t, f, x))
            mumson_slots<Long>(f, x, t, g);
        else
            genof_slots<Long>(f, x, t, g);
    }

    // Founder marker alleles; with perfect markers the labels stay as allele numbers.
    if (t.nall > 0) {
        for (int k = 1; k <= f.founders; ++k) {
            const bool hemi = hemizygous(t, f, k);
            const int n = t.markers * (hemi ? 1 : 2);
            const double* u = run_of<Long>(n, f, g);
            if (defer_markers)
                std::memcpy(f.marker_draws_of(k), u, sizeof(double) * size_t(n));
            else
                founder_markers(f, t, k, hemi, u);
        }
    }

    // Founder trait-locus and polygene alleles.
    for (int k = 1; k <= f.founders; ++k) founder_trait_genes<Long>(f, t, k, g);

    // Slots to alleles (deferred: the trait locus only), and the children's polygenes
    // (unlinked, always autosomal).
    for (int x = first; x <= f.persons; ++x) {
        if (!defer_markers) resolve_slots(f, t, x, 1, nloci);
        else if (t.qtl_in_map) resolve_slots(f, t, x, qtl, qtl);
        inherit_unlinked(f.poly[x], f.poly[f.father[x]], f.poly[f.mother[x]], nqtl, run_of<Long>(2 * nqtl, f, g));
    }

    // The co-twin: the twin's trait-locus and polygene alleles, untyped markers.
    if (f.mz) {
        const int co = f.founders + 1, tw = f.founders + 2;
        std::memset(&f.hap[co][1][0], 0, sizeof(int32_t[3]) * size_t(nloci));   // slot 0 is unused: all of it cleared
        if (t.qtl_in_map) {
            f.hap[co][qtl][1] = f.hap[tw][qtl][1];
            f.hap[co][qtl][2] = f.hap[tw][qtl][2];
        }
        copy_genes(f.poly, co, tw, nqtl);
    }
}

}  // namespace

void drop_genes_two_generations(family_block& f, const transmit_plan& t, bool defer_markers, generator& g) {
    f.fit_genes(t.nloci, t.nqtl);
    if (t.long_runs)
        two_generations<true>(f, t, defer_markers, g);
    else
        two_generations<false>(f, t, defer_markers, g);
}

void drop_genes(family_block& f, const transmit_plan& t, generator& g) {
    f.fit_genes(t.nloci, t.nqtl);
    const pedigree_shape& s = *f.shape;
    const int nloci = t.nloci;
    const int nqtl = t.nqtl;

    // Founder labels: founder k carries 2k-1 in slot 1 and 2k in slot 2 (2k-1 in both when
    // hemizygous).
    for (int k = 1; k <= f.founders; ++k) {
        const int32_t second = hemizygous(t, f, k) ? 2 * k - 1 : 2 * k;
        int32_t(*h)[3] = f.hap[k];
        for (int i = 1; i <= nloci; ++i) {
            h[i][1] = 2 * k - 1;
            h[i][2] = second;
        }
    }

    // Meioses in the order of the persons, each from its parents' labels; a co-twin takes its
    // twin's, without a meiosis of its own.
    for (int x = f.founders + 1; x <= f.persons; ++x) {
        if (s.person[x].twin_of != 0) continue;
        if (hemizygous(t, f, x))
            mumson(f, x, f.mother[x], nloci, t.theta, g);
        else
            genof(f, x, f.father[x], f.mother[x], nloci, t.theta, g);
        to_co_twins(s, f.hap, x, nloci);
    }

    // Founder marker alleles, in locus order; with perfect markers the labels are the alleles.
    if (t.nall > 0)
        for (int k = 1; k <= f.founders; ++k) {
            const bool hemi = hemizygous(t, f, k);
            founder_markers(f, t, k, hemi, draws_of(g, t.markers * (hemi ? 1 : 2), f.long_draws));   // the table's form
        }

    // Founder trait-locus and polygene alleles.
    for (int k = 1; k <= f.founders; ++k) founder_trait_genes(f, t, k, g);

    // Labels to alleles; the polygenes (unlinked, always autosomal) in the order of the
    // persons, from the parents' own, a co-twin taking its twin's.
    for (int x = f.founders + 1; x <= f.persons; ++x) resolve_labels(f, t, x);
    for (int x = f.founders + 1; x <= f.persons; ++x) {
        if (s.person[x].twin_of != 0) continue;
        const double* u = draws_of(g, 2 * nqtl, f.long_draws);
        int32_t(*h)[3] = f.poly[x];
        for (int j = 1; j <= nqtl; ++j, u += 2) {
            h[j][1] = f.poly[f.father[x]][j][pick_of_two(1, u[0])];
            h[j][2] = f.poly[f.mother[x]][j][pick_of_two(1, u[1])];
        }
        to_co_twins(s, f.poly, x, nqtl);
    }

    // A co-twin's markers are untyped (a shape of a file types every member of a zygote); its
    // trait locus is its twin's.
    for (int c = f.founders + 1; c <= (s.typed_twins ? 0 : f.persons); ++c) {
        if (s.person[c].twin_of == 0) continue;
        for (int i = 1; i <= nloci; ++i)
            if (i != t.qtl) f.hap[c][i][1] = f.hap[c][i][2] = 0;
    }
}

void transmit(family_block& f, const transmit_plan& t, generator& g) {
    if (f.shape->two_generations)
        drop_genes_two_generations(f, t, false, g);
    else
        drop_genes(f, t, g);
}

void transmit_for_traits(family_block& f, const transmit_plan& t, generator& g) {
    if (f.shape->two_generations)
        drop_genes_two_generations(f, t, true, g);
    else
        drop_genes(f, t, g);   // every allele at once
}

void finish_markers(family_block& f, const transmit_plan& t) {
    if (!f.shape->two_generations) return;   // the walk has made them
    if (t.nall > 0)
        for (int k = 1; k <= f.founders; ++k) founder_markers(f, t, k, hemizygous(t, f, k), f.marker_draws_of(k));
    for (int x = first_generated_child(f); x <= f.persons; ++x) {
        resolve_slots(f, t, x, 1, t.cut - 1);   // the loci but the trait locus, resolved already
        resolve_slots(f, t, x, t.cut + 1, t.nloci);
    }
}

void transmit(family_block& f, const model_settings& m, generator& g) {
    transmit_plan t;
    fill_plan(t, m);
    transmit(f, t, g);
}

void transmit_for_traits(family_block& f, const model_settings& m, generator& g) {
    transmit_plan t;
    fill_plan(t, m);
    transmit_for_traits(f, t, g);
}

void finish_markers(family_block& f, const model_settings& m) {
    transmit_plan t;
    fill_plan(t, m);
    finish_markers(f, t);
}

}  // namespace kr
