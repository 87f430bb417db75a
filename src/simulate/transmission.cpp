// Genotype transmission: founder labels, genof and mumson meioses, found, labels to alleles, co-twin.
#include "simulate/transmission.h"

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

static_assert(2 + 2 * block_loci <= rng_detail::batch_size, "a meiosis's draws fit one run");

// The draws of a meiosis are taken as one run: the starting slots, then per locus
// the father's and the mother's recombination draws.
void genof(family_block& f, int child, int father, int mother, int nloci, const double* theta) {
    const double* u = random_run(2 + 2 * nloci);
    int a = pick_of_two(1, u[0]);
    int b = pick_of_two(1, u[1]);
    u += 2;
    for (int i = 1; i <= nloci; ++i, u += 2) {
        if (u[0] < theta[i]) a = 3 - a;
        if (u[1] < theta[i]) b = 3 - b;
        f.hap[child][i][1] = f.hap[father][i][a];
        f.hap[child][i][2] = f.hap[mother][i][b];
    }
}

void mumson(family_block& f, int child, int mother, int nloci, const double* theta) {
    const double* u = random_run(1 + nloci);
    int a = pick_of_two(1, u[0]);
    for (int i = 1; i <= nloci; ++i) {
        if (u[i] < theta[i]) a = 3 - a;
        f.hap[child][i][2] = f.hap[mother][i][a];
        f.hap[child][i][1] = f.hap[child][i][2];
    }
}

void transmit(family_block& f, const model_settings& m) {
    const int nloci = block_nloci(m);
    const int nqtl = block_nqtl(m);
    const int qtl = m.map.qtl_locus;
    const int nall = m.alleles.nall > max_alleles ? max_alleles : m.alleles.nall;
    const int first = first_generated_child(f);

    // Founder labels: founder k carries 2k-1 in slot 1 and 2k in slot 2.
    for (int k = 1; k <= f.founders; ++k) {
        const int32_t second = hemizygous(m, f, k) ? 2 * k - 1 : 2 * k;
        for (int i = 1; i <= nloci; ++i) {
            f.hap[k][i][1] = 2 * k - 1;
            f.hap[k][i][2] = second;
        }
    }

    // Meioses: the children receive founder labels.
    for (int x = first; x <= f.persons; ++x) {
        if (hemizygous(m, f, x))
            mumson(f, x, f.mother[x], nloci, m.map.theta);
        else
            genof(f, x, f.father[x], f.mother[x], nloci, m.map.theta);
    }

    // Founder marker alleles; with perfect markers the labels stay as allele numbers.
    if (nall > 0) {
        const double* cum = m.alleles.allele_cum + 1;
        const bool sorted = ascending(cum, nall);
        for (int k = 1; k <= f.founders; ++k) {
            const bool hemi = hemizygous(m, f, k);
            const int markers = nloci - (qtl >= 1 && qtl <= nloci ? 1 : 0);
            const double* u = random_run(markers * (hemi ? 1 : 2));
            if (sorted && !hemi) {   // the common case, free of unpredictable branches
                for (int i = 1; i <= nloci; ++i) {
                    if (i == qtl) continue;
                    f.hap[k][i][1] = found_ascending(cum, nall, u[0]);
                    f.hap[k][i][2] = found_ascending(cum, nall, u[1]);
                    u += 2;
                }
                continue;
            }
            for (int i = 1; i <= nloci; ++i) {
                if (i == qtl) continue;
                f.hap[k][i][1] = found_of(cum, nall, *u++);
                f.hap[k][i][2] = hemi ? f.hap[k][i][1] : found_of(cum, nall, *u++);
            }
        }
    }

    // Founder trait-locus and polygene alleles.
    for (int k = 1; k <= f.founders; ++k) {
        if (qtl >= 1 && qtl <= nloci) {
            f.hap[k][qtl][1] = found(m.qtl_freq, 2);
            f.hap[k][qtl][2] = hemizygous(m, f, k) ? f.hap[k][qtl][1] : found(m.qtl_freq, 2);
        }
        const double* u = random_run(2 * nqtl);
        for (int j = 1; j <= nqtl; ++j, u += 2) {
            f.poly[k][j][1] = found_ascending(polygene_cum, 2, u[0]);
            f.poly[k][j][2] = found_ascending(polygene_cum, 2, u[1]);
        }
    }

    // Labels to alleles, and the children's polygenes (unlinked, always autosomal).
    // Label L names founder (L+1)/2, slot 1 for odd L and 2 for even L.
    int32_t (*label_person[2 * max_founders + 1])[block_loci + 1][3] = {};
    int label_slot[2 * max_founders + 1] = {};
    for (int k = 1; k <= f.founders; ++k) {
        label_person[2 * k - 1] = label_person[2 * k] = &f.hap[k];
        label_slot[2 * k - 1] = 1;
        label_slot[2 * k] = 2;
    }
    for (int x = first; x <= f.persons; ++x) {
        for (int i = 1; i <= nloci; ++i) {
            for (int s = 1; s <= 2; ++s) {
                const int32_t label = f.hap[x][i][s];
                f.hap[x][i][s] = (*label_person[label])[i][label_slot[label]];
            }
        }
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

}  // namespace kr
