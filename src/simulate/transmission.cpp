// Genotype transmission: founder labels, genof and mumson meioses, found, labels to alleles, co-twin.
#include "simulate/transmission.h"

#include <cmath>
#include <cstring>

#include "simulate/transmission_loops.h"
#include "support/random.h"

namespace kr {

namespace {

// The polygene allele table: 1 or 2 with probability one half each.
constexpr double polygene_cum[2] = {0.5, 1.0};

}  // namespace

int block_nloci(const model_settings& m) {
    const int n = m.map.nloci;
    return n < 0 ? 0 : n > block_loci ? block_loci : n;
}

int block_nqtl(const model_settings& m) {
    const int n = m.nqtl;
    return n < 0 ? 0 : n > block_polygenes ? block_polygenes : n;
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

static_assert(2 + 2 * block_loci <= rng_detail::batch_size, "a meiosis's draws fit one run");

// The draws of a meiosis are taken as one run: the starting slots, then per locus
// the father's and the mother's recombination draws.
void genof(family_block& f, int child, int father, int mother, int nloci, const double* theta) {
    const double* u = random_run(2 + 2 * nloci);
    int a = pick_of_two(1, u[0]);
    int b = pick_of_two(1, u[1]);
    u += 2;
    for (int i = 1; i <= nloci; ++i, u += 2) {
        a ^= flip(u[0], theta[i]);
        b ^= flip(u[1], theta[i]);
        f.hap[child][i][1] = f.hap[father][i][a];
        f.hap[child][i][2] = f.hap[mother][i][b];
    }
}

void mumson(family_block& f, int child, int mother, int nloci, const double* theta) {
    const double* u = random_run(1 + nloci);
    int a = pick_of_two(1, u[0]);
    for (int i = 1; i <= nloci; ++i) {
        a ^= flip(u[i], theta[i]);
        f.hap[child][i][2] = f.hap[mother][i][a];
        f.hap[child][i][1] = f.hap[child][i][2];
    }
}

namespace {

// The meioses of transmit: per locus the number of the parent's slot the child copies
// (1 or 2), stored in the child's slots, with exactly the draws of genof and mumson.
// The parents are founders, so the copied label always names the parent's own slot, and
// the slots are resolved to alleles in one step once the founders have theirs.
void genof_slots(family_block& f, int child, const transmit_plan& t) {
    const double* u = random_run(2 + 2 * t.nloci);
    meiosis_slots(f.hap[child], t.nloci, u + 2, t.theta, t.theta2, pick_of_two(1, u[0]), pick_of_two(1, u[1]));
}

void mumson_slots(family_block& f, int child, const transmit_plan& t) {
    const double* u = random_run(1 + t.nloci);
    int a = pick_of_two(1, u[0]);
    for (int i = 1; i <= t.nloci; ++i) {
        a ^= flip(u[i], t.theta[i]);
        f.hap[child][i][1] = a;
        f.hap[child][i][2] = a;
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
    if (hemi || t.form == marker_form::search) {
        for (int i = 1; i <= t.nloci; ++i) {
            if (i == t.qtl) continue;
            h[i][1] = found_of(t.cum, t.nall, *u++);
            h[i][2] = hemi ? h[i][1] : found_of(t.cum, t.nall, *u++);
        }
        return;
    }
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
void resolve_slots(family_block& f, const model_settings& m, int x, int from, int to) {
    const bool hemi = hemizygous(m, f, x);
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

// The stages of transmit; with defer_markers the founders' marker draws are kept in the
// block and the markers are left to finish_markers (the trait stage reads only the trait
// locus and the polygenes).
void transmit_stages(family_block& f, const model_settings& m, const transmit_plan& t, bool defer_markers) {
    const int nloci = t.nloci;
    const int nqtl = t.nqtl;
    const int qtl = t.qtl;
    const int first = first_generated_child(f);

    // Founder labels: founder k carries 2k-1 in slot 1 and 2k in slot 2. With marker
    // alleles every one of them is replaced by an allele before it is read (the founder
    // markers at every locus but the trait locus, which gets its own): labels only for
    // perfect markers.
    for (int k = 1; k <= (t.nall == 0 ? f.founders : 0); ++k) {
        const int32_t second = hemizygous(m, f, k) ? 2 * k - 1 : 2 * k;
        for (int i = 1; i <= nloci; ++i) {
            f.hap[k][i][1] = 2 * k - 1;
            f.hap[k][i][2] = second;
        }
    }

    // Meioses: the children receive the slots of their founder parents.
    for (int x = first; x <= f.persons; ++x) {
        if (hemizygous(m, f, x))
            mumson_slots(f, x, t);
        else
            genof_slots(f, x, t);
    }

    // Founder marker alleles; with perfect markers the labels stay as allele numbers.
    if (t.nall > 0) {
        for (int k = 1; k <= f.founders; ++k) {
            const bool hemi = hemizygous(m, f, k);
            const int n = t.markers * (hemi ? 1 : 2);
            const double* u = random_run(n);
            if (defer_markers)
                std::memcpy(f.marker_draws[k], u, sizeof(double) * size_t(n));
            else
                founder_markers(f, t, k, hemi, u);
        }
    }

    // Founder trait-locus and polygene alleles.
    for (int k = 1; k <= f.founders; ++k) {
        if (t.qtl_in_map) {
            f.hap[k][qtl][1] = found(m.qtl_freq, 2);
            f.hap[k][qtl][2] = hemizygous(m, f, k) ? f.hap[k][qtl][1] : found(m.qtl_freq, 2);
        }
        alleles_by_compare(f.poly[k], 1, nqtl, random_run(2 * nqtl), polygene_cum, 1);   // 1 + (u > 0.5)
    }

    // Slots to alleles (deferred: the trait locus only), and the children's polygenes
    // (unlinked, always autosomal).
    for (int x = first; x <= f.persons; ++x) {
        if (!defer_markers) resolve_slots(f, m, x, 1, nloci);
        else if (t.qtl_in_map) resolve_slots(f, m, x, qtl, qtl);
        inherit_unlinked(f.poly[x], f.poly[f.father[x]], f.poly[f.mother[x]], nqtl, random_run(2 * nqtl));
    }

    // The co-twin: the twin's trait-locus and polygene alleles, untyped markers.
    if (f.mz) {
        const int co = f.founders + 1, tw = f.founders + 2;
        std::memset(&f.hap[co][1][0], 0, sizeof(f.hap[co][0]) * size_t(nloci));   // slot 0 is unused: all of it cleared
        if (t.qtl_in_map) {
            f.hap[co][qtl][1] = f.hap[tw][qtl][1];
            f.hap[co][qtl][2] = f.hap[tw][qtl][2];
        }
        for (int j = 1; j <= nqtl; ++j) {
            f.poly[co][j][1] = f.poly[tw][j][1];
            f.poly[co][j][2] = f.poly[tw][j][2];
        }
    }
}

}  // namespace

void fill_plan(transmit_plan& t, const model_settings& m) {
    t.nloci = block_nloci(m);
    t.nqtl = block_nqtl(m);
    t.qtl = m.map.qtl_locus;
    t.qtl_in_map = t.qtl >= 1 && t.qtl <= t.nloci;
    t.cut = t.qtl_in_map ? t.qtl : t.nloci + 1;
    t.markers = t.nloci - (t.qtl_in_map ? 1 : 0);
    t.nall = m.alleles.nall > max_alleles ? max_alleles : m.alleles.nall;
    t.cum = m.alleles.allele_cum + 1;
    t.theta = m.map.theta;
    for (int i = 0; i <= block_loci; ++i) t.theta2[i][0] = t.theta2[i][1] = m.map.theta[i];
    for (int j = 0; j < 3; ++j) t.compared[j] = j + 1 < t.nall ? t.cum[j] : HUGE_VAL;
    if (t.nall <= 0) t.form = marker_form::none;
    else if (!ascending(t.cum, t.nall)) t.form = marker_form::search;
    else if (t.nall <= 2) t.form = marker_form::compare_1;
    else if (t.nall <= 4) t.form = marker_form::compare_3;
    else t.form = marker_form::buckets;
    if (t.form == marker_form::buckets) fill_buckets(t.buckets, t.cum, t.nall);
}

void transmit(family_block& f, const model_settings& m, const transmit_plan& t) { transmit_stages(f, m, t, false); }

void transmit_for_traits(family_block& f, const model_settings& m, const transmit_plan& t) {
    transmit_stages(f, m, t, true);
}

void finish_markers(family_block& f, const model_settings& m, const transmit_plan& t) {
    if (t.nall > 0)
        for (int k = 1; k <= f.founders; ++k) founder_markers(f, t, k, hemizygous(m, f, k), f.marker_draws[k]);
    for (int x = first_generated_child(f); x <= f.persons; ++x) {
        resolve_slots(f, m, x, 1, t.cut - 1);   // the loci but the trait locus, resolved already
        resolve_slots(f, m, x, t.cut + 1, t.nloci);
    }
}

void transmit(family_block& f, const model_settings& m) {
    transmit_plan t;
    fill_plan(t, m);
    transmit(f, m, t);
}

void transmit_for_traits(family_block& f, const model_settings& m) {
    transmit_plan t;
    fill_plan(t, m);
    transmit_for_traits(f, m, t);
}

void finish_markers(family_block& f, const model_settings& m) {
    transmit_plan t;
    fill_plan(t, m);
    finish_markers(f, m, t);
}

}  // namespace kr
