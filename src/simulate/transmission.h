// Gene dropping: founder labels, meioses with recombination, founder alleles and their resolution.
#pragma once
#include <cstdint>

#include "model/settings.h"
#include "simulate/family_block.h"
#include "support/random.h"

namespace kr {

// One allele from a cumulative table: one uniform draw u, then the smallest k
// (counting from 1) with u <= cum[k-1]. The table holds n entries, the last 1.0;
// n itself is returned should no entry reach u.
inline int32_t found_of(const double* cum, int n, double u) {
    for (int k = 1; k < n; ++k)
        if (u <= cum[k - 1]) return k;
    return n;
}
inline int32_t found(const double* cum, int n) { return found_of(cum, n, random()); }

// Whether the table never decreases (NaN entries do not count as ascending).
inline bool ascending(const double* cum, int n) {
    for (int j = 0; j + 1 < n; ++j)
        if (!(cum[j] <= cum[j + 1])) return false;
    return true;
}
// found_of for an ascending table: the entries below u counted, without branches.
inline int32_t found_ascending(const double* cum, int n, double u) {
    int32_t k = 1;
    for (int j = 0; j + 1 < n; ++j) k += u > cum[j] ? 1 : 0;
    return k;
}

// The child's two slots at loci 1..nloci from one meiosis of each parent:
// starting slots of father and mother, then per locus the father's and the mother's draw.
void genof(family_block& f, int child, int father, int mother, int nloci, const double* theta);
// A hemizygous son's single copy from one maternal meiosis, stored in both slots.
void mumson(family_block& f, int child, int mother, int nloci, const double* theta);

// Every person's alleles at the map loci and the polygenes, after make_layout.
void transmit(family_block& f, const model_settings& m);

// The map and polygene counts the block can hold: nloci limited to 60, nqtl to 0..10.
int block_nloci(const model_settings& m);
int block_nqtl(const model_settings& m);

}  // namespace kr
