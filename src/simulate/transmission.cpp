// Genotype transmission: founder labels, genof and mumson meioses, found, labels to alleles, co-twin.
#include "simulate/transmission.h"

#include <cmath>
#include <cstring>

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
void genof_slots(family_block& f, int child, int nloci, const double* theta) {
    const double* u = random_run(2 + 2 * nloci);
    int a = pick_of_two(1, u[0]);
    int b = pick_of_two(1, u[1]);
    u += 2;
    for (int i = 1; i <= nloci; ++i, u += 2) {
        a ^= flip(u[0], theta[i]);
        b ^= flip(u[1], theta[i]);
        f.hap[child][i][1] = a;
        f.hap[child][i][2] = b;
    }
}

void mumson_slots(family_block& f, int child, int nloci, const double* theta) {
    const double* u = random_run(1 + nloci);
    int a = pick_of_two(1, u[0]);
    for (int i = 1; i <= nloci; ++i) {
        a ^= flip(u[i], theta[i]);
        f.hap[child][i][1] = a;
        f.hap[child][i][2] = a;
    }
}


// Founder k's marker alleles from the draws u, in locus order (one per marker for a
// hemizygous founder, else two).
void founder_markers(family_block& f, const model_settings& m, int k, const double* u) {
    const int nloci = block_nloci(m);
    const int qtl = m.map.qtl_locus;
    const int nall = m.alleles.nall > max_alleles ? max_alleles : m.alleles.nall;
    const double* cum = m.alleles.allele_cum + 1;
    const bool sorted = ascending(cum, nall);
    // Up to 4 alleles the entries are compared at once; beyond, by buckets kept from
    // family to family while the table stays.
    const bool by_buckets = sorted && nall > 4;
    static allele_buckets buckets;
    if (by_buckets && (buckets.n != nall || std::memcmp(buckets.cum, cum, sizeof(double) * size_t(nall)) != 0))
        fill_buckets(buckets, cum, nall);
    const bool hemi = hemizygous(m, f, k);
    if (by_buckets && !hemi) {   // the common cases, free of unpredictable branches
        for (int i = 1; i <= nloci; ++i) {
            if (i == qtl) continue;
            f.hap[k][i][1] = found_by_buckets(buckets, u[0]);
            f.hap[k][i][2] = found_by_buckets(buckets, u[1]);
            u += 2;
        }
        return;
    }
    if (sorted && !hemi && nall <= 4) {
        // Up to 4 alleles: the three entries compared (those past the table's last
        // compared entry are +inf, below no draw), the loop split around the trait locus.
        double c[3];
        for (int j = 0; j < 3; ++j) c[j] = j + 1 < nall ? cum[j] : HUGE_VAL;
        const int cut = qtl >= 1 && qtl <= nloci ? qtl : nloci + 1;
        auto fill = [&](auto allele) __attribute__((always_inline)) {
            for (int i = 1; i < cut; ++i, u += 2) {
                f.hap[k][i][1] = allele(u[0]);
                f.hap[k][i][2] = allele(u[1]);
            }
            for (int i = cut + 1; i <= nloci; ++i, u += 2) {
                f.hap[k][i][1] = allele(u[0]);
                f.hap[k][i][2] = allele(u[1]);
            }
        };
        if (nall <= 2) fill([&](double x) { return int32_t(1 + (x > c[0])); });   // one entry to compare
        else fill([&](double x) { return int32_t(1 + (x > c[0]) + (x > c[1]) + (x > c[2])); });
        return;
    }
    if (sorted && !hemi) {
        for (int i = 1; i <= nloci; ++i) {
            if (i == qtl) continue;
            f.hap[k][i][1] = found_ascending(cum, nall, u[0]);
            f.hap[k][i][2] = found_ascending(cum, nall, u[1]);
            u += 2;
        }
        return;
    }
    for (int i = 1; i <= nloci; ++i) {
        if (i == qtl) continue;
        f.hap[k][i][1] = found_of(cum, nall, *u++);
        f.hap[k][i][2] = hemi ? f.hap[k][i][1] : found_of(cum, nall, *u++);
    }
}

int marker_count(const model_settings& m) {
    const int nloci = block_nloci(m);
    const int qtl = m.map.qtl_locus;
    return nloci - (qtl >= 1 && qtl <= nloci ? 1 : 0);
}

int marker_alleles_in_use(const model_settings& m) {
    return m.alleles.nall > max_alleles ? max_alleles : m.alleles.nall;
}

// Slots to alleles: label L of a founder's slot is that slot's allele now (a hemizygous
// founder's two slots are equal, as his labels were), at the loci from..to but `skip`.
void resolve_slots(family_block& f, const model_settings& m, int x, int from, int to, int skip) {
    const bool hemi = hemizygous(m, f, x);
    const int32_t(*from1)[3] = f.hap[hemi ? f.mother[x] : f.father[x]];
    const int32_t(*from2)[3] = f.hap[f.mother[x]];
    int32_t(*h)[3] = f.hap[x];
    for (int i = from; i <= to; ++i) {
        if (i == skip) continue;
        h[i][1] = from1[i][h[i][1]];
        h[i][2] = from2[i][h[i][2]];
    }
}

// The stages of transmit; with defer_markers the founders' marker draws are kept in the
// block and the markers are left to finish_markers (the trait stage reads only the trait
// locus and the polygenes).
void transmit_stages(family_block& f, const model_settings& m, bool defer_markers) {
    const int nloci = block_nloci(m);
    const int nqtl = block_nqtl(m);
    const int qtl = m.map.qtl_locus;
    const bool qtl_in_map = qtl >= 1 && qtl <= nloci;
    const int nall = marker_alleles_in_use(m);
    const int first = first_generated_child(f);

    // Founder labels: founder k carries 2k-1 in slot 1 and 2k in slot 2. With marker
    // alleles every one of them is replaced by an allele before it is read (the founder
    // markers at every locus but the trait locus, which gets its own): labels only for
    // perfect markers.
    for (int k = 1; k <= (nall == 0 ? f.founders : 0); ++k) {
        const int32_t second = hemizygous(m, f, k) ? 2 * k - 1 : 2 * k;
        for (int i = 1; i <= nloci; ++i) {
            f.hap[k][i][1] = 2 * k - 1;
            f.hap[k][i][2] = second;
        }
    }

    // Meioses: the children receive the slots of their founder parents.
    for (int x = first; x <= f.persons; ++x) {
        if (hemizygous(m, f, x))
            mumson_slots(f, x, nloci, m.map.theta);
        else
            genof_slots(f, x, nloci, m.map.theta);
    }

    // Founder marker alleles; with perfect markers the labels stay as allele numbers.
    if (nall > 0) {
        const int markers = marker_count(m);
        for (int k = 1; k <= f.founders; ++k) {
            const int n = markers * (hemizygous(m, f, k) ? 1 : 2);
            const double* u = random_run(n);
            if (defer_markers)
                std::memcpy(f.marker_draws[k], u, sizeof(double) * size_t(n));
            else
                founder_markers(f, m, k, u);
        }
    }

    // Founder trait-locus and polygene alleles.
    for (int k = 1; k <= f.founders; ++k) {
        if (qtl_in_map) {
            f.hap[k][qtl][1] = found(m.qtl_freq, 2);
            f.hap[k][qtl][2] = hemizygous(m, f, k) ? f.hap[k][qtl][1] : found(m.qtl_freq, 2);
        }
        const double* u = random_run(2 * nqtl);
        for (int j = 1; j <= nqtl; ++j, u += 2) {
            f.poly[k][j][1] = found_ascending(polygene_cum, 2, u[0]);
            f.poly[k][j][2] = found_ascending(polygene_cum, 2, u[1]);
        }
    }

    // Slots to alleles (deferred: the trait locus only), and the children's polygenes
    // (unlinked, always autosomal).
    for (int x = first; x <= f.persons; ++x) {
        if (!defer_markers) resolve_slots(f, m, x, 1, nloci, 0);
        else if (qtl_in_map) resolve_slots(f, m, x, qtl, qtl, 0);
        const double* u = random_run(2 * nqtl);
        for (int j = 1; j <= nqtl; ++j, u += 2) {
            f.poly[x][j][1] = f.poly[f.father[x]][j][pick_of_two(1, u[0])];
            f.poly[x][j][2] = f.poly[f.mother[x]][j][pick_of_two(1, u[1])];
        }
    }

    // The co-twin: the twin's trait-locus and polygene alleles, untyped markers.
    if (f.mz) {
        const int co = f.founders + 1, tw = f.founders + 2;
        for (int i = 1; i <= nloci; ++i) {
            if (i == qtl) {
                f.hap[co][i][1] = f.hap[tw][i][1];
                f.hap[co][i][2] = f.hap[tw][i][2];
            } else {
                f.hap[co][i][1] = 0;
                f.hap[co][i][2] = 0;
            }
        }
        for (int j = 1; j <= nqtl; ++j) {
            f.poly[co][j][1] = f.poly[tw][j][1];
            f.poly[co][j][2] = f.poly[tw][j][2];
        }
    }
}

}  // namespace

void transmit(family_block& f, const model_settings& m) { transmit_stages(f, m, false); }

void transmit_for_traits(family_block& f, const model_settings& m) { transmit_stages(f, m, true); }

void finish_markers(family_block& f, const model_settings& m) {
    if (marker_alleles_in_use(m) > 0)
        for (int k = 1; k <= f.founders; ++k) founder_markers(f, m, k, f.marker_draws[k]);
    const int nloci = block_nloci(m);
    for (int x = first_generated_child(f); x <= f.persons; ++x) resolve_slots(f, m, x, 1, nloci, m.map.qtl_locus);
}

}  // namespace kr
