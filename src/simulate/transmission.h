// Gene dropping: founder labels, meioses with recombination, founder alleles and their resolution.
#pragma once
#include <cstdint>

#include <vector>

#include "model/settings.h"
#include "simulate/family_block.h"
#include "simulate/pedigree_shape.h"
#include "numeric/random.h"

namespace kr {

// One allele from a cumulative table: one uniform draw u, then the smallest k
// (counting from 1) with u <= cum[k-1]. The table holds n entries, the last 1.0;
// n itself is returned should no entry reach u.
inline int32_t found_of(const double* cum, int n, double u) {
    for (int k = 1; k < n; ++k)
        if (u <= cum[k - 1]) return k;
    return n;
}
inline int32_t found(const double* cum, int n, generator& g) { return found_of(cum, n, g.random()); }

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

// found_of for an ascending table of up to 10 entries by buckets of the unit interval:
// the entries below the draw's bucket are counted in advance, those inside it compared.
// Exact: b = floor(u * 1024) is exact, an entry below b/1024 is below u, one at or above
// (b+1)/1024 above it. A draw outside [0, 1) is counted entry by entry.
struct allele_buckets {
    static constexpr int count = 1024;
    int n = 0;
    double cum[10] = {};
    uint8_t below[count] = {};    // entries under the bucket
    uint8_t inside[count] = {};   // entries in it, which follow them
};
// Builds the buckets of an ascending table of n <= 10 entries.
void fill_buckets(allele_buckets& t, const double* cum, int n);
inline int32_t found_by_buckets(const allele_buckets& t, double u) {
    if (!(u >= 0.0 && u < 1.0)) return found_ascending(t.cum, t.n, u);
    const int b = static_cast<int>(u * allele_buckets::count);
    int32_t k = 1 + t.below[b];
    for (int j = t.below[b], e = j + t.inside[b]; j < e; ++j) k += u > t.cum[j] ? 1 : 0;
    return k;
}

// The child's two slots at loci 1..nloci from one meiosis of each parent:
// starting slots of father and mother, then per locus the father's and the mother's draw.
void genof(family_block& f, int child, int father, int mother, int nloci, const double* theta, generator& g);
// A hemizygous son's single copy from one maternal meiosis, stored in both slots.
void mumson(family_block& f, int child, int mother, int nloci, const double* theta, generator& g);

// How the founders' marker alleles come from their draws.
enum class marker_form {
    none,        // perfect markers: the founders' labels are the alleles
    compare_1,   // ascending table of up to 2 alleles: one entry compared
    compare_3,   // ascending table of 3 or 4 alleles: three entries compared
    buckets,     // ascending table of 5 to 10 alleles: by allele_buckets
    search,      // a table that is not ascending: found_of entry by entry
};

// What gene dropping reads of the model, of any size: the map's loci with theta[1..nloci], the
// trait locus among them (none when outside 1..nloci), the marker allele table cum[0..nall-1]
// (0 alleles: perfect markers), the trait locus's two-allele table, the polygenes and X-linkage.
struct gene_model {
    int nloci = 0;
    const double* theta = nullptr;
    int qtl = 0;
    int nall = 0;
    const double* cum = nullptr;
    const double* qtl_freq = nullptr;
    int nqtl = 0;             // the polygenes of both sets (the second only with rg below 1)
    bool xlinked = false;
};
// The settings' model, within the block's room: nloci limited to 60, nqtl to 0..10, nall to 10.
gene_model gene_model_of(const model_settings& m);

// A recombination fraction twice, for both lanes of a meiosis.
struct alignas(16) theta_pair {
    double v[2];
};

struct map_run;

// What gene dropping reads, worked out once for a run of families (the model does not change
// while the families are made).
struct transmit_plan {
    int nloci = 0;
    int nqtl = 0;
    int qtl = 0;              // the trait locus, as set (maybe outside the map)
    bool qtl_in_map = false;
    int cut = 1;              // the trait locus when in the map, else nloci + 1
    int markers = 0;          // the map loci but the trait locus
    int nall = 0;             // marker alleles in use
    bool xlinked = false;
    bool long_runs = false;   // a meiosis or the polygenes may take more draws than one run of the generator
    marker_form form = marker_form::none;
    double compared[3] = {};  // compare_1/compare_3: the table's entries, +inf past its last compared one
    const double* cum = nullptr;        // the table (the model's own, from allele 1)
    const double* theta = nullptr;      // the map's recombination fractions (the model's own)
    const double* qtl_freq = nullptr;   // the trait locus's table (the model's own)
    std::vector<theta_pair> theta2;     // theta[0..nloci], each twice
    const map_run* map = nullptr;       // a run on a map file: its loci (cut and markers are then theirs)
    allele_buckets buckets;   // form buckets
};
void fill_plan(transmit_plan& t, const gene_model& g);
void fill_plan(transmit_plan& t, const model_settings& m);

// A person is hemizygous at the map loci when the map is X-linked and the person is male.
inline bool hemizygous(const transmit_plan& t, const family_block& f, int p) { return t.xlinked && f.sex[p] == 1; }

// Every person's alleles at the map loci and the polygenes, after the layout stage, from the
// draws of g: the
// two-generation loops when the family's shape allows them, else the walk over the shape.
void transmit(family_block& f, const transmit_plan& t, generator& g);
// The same draws, with what the trait stage reads: the trait locus and the polygenes. In the
// two-generation loops the founders' marker draws are kept in the block and the children's
// markers hold the parents' slots (1 or 2) until finish_markers, which gives the markers what
// transmit gives them: for families that selection may reject, whose markers are never written.
void transmit_for_traits(family_block& f, const transmit_plan& t, generator& g);
void finish_markers(family_block& f, const transmit_plan& t);
// The same, the plan made for the one family.
void transmit(family_block& f, const model_settings& m, generator& g);
void transmit_for_traits(family_block& f, const model_settings& m, generator& g);
void finish_markers(family_block& f, const model_settings& m);

// The two ways of transmit. The walk over any shape whose founders come first and whose persons
// come after their parents: founder labels, a meiosis of each person from its parents' labels
// (genof, or mumson for a hemizygous son), the founders' alleles, and the labels resolved. The
// two-generation loops, for a shape of founders and their children (with at most one co-twin,
// just after the founders): slots in place of labels, the same draws in the same order.
void drop_genes(family_block& f, const transmit_plan& t, generator& g);
void drop_genes_two_generations(family_block& f, const transmit_plan& t, bool defer_markers, generator& g);

// The map and polygene counts the block can hold: nloci limited to 60, nqtl to 0..10.
int block_nloci(const model_settings& m);
int block_nqtl(const model_settings& m);

}  // namespace kr
