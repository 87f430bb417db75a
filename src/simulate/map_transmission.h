// Gene dropping on a map file: meioses drawn as crossovers along each chromosome from the parent's
// sex's map, every person's two copies held as segments of founder copies, the founders' marker
// alleles drawn for each family and the persons' alleles made only for the families written.
//
// Draw order of one family (after its layout, before its trait values):
//   1. the meioses, person by person in the family's order (a co-twin has none: it takes its
//      twin's copies): the father's meiosis over every chromosome, then the mother's (the draws of
//      one meiosis as simulate/crossovers.h has them); a son's X is his mother's copy alone;
//   2. the founders' marker alleles, founder by founder, marker by marker in file order: one draw
//      for the copy from the founder's father, then one for the other (none for it on a male's X),
//      each from the marker's own frequencies or else the allele table of the settings (none at
//      all for perfect markers: every founder copy is its own allele, 2k - 1 and 2k for founder k);
//   3. the founders' trait-locus and polygene alleles as without a map file;
//   4. the children's polygenes as without a map file.
#pragma once
#include <cstdint>
#include <vector>

#include "model/map_loci.h"
#include "model/settings.h"
#include "numeric/random.h"
#include "simulate/crossovers.h"
#include "simulate/family_block.h"
#include "simulate/transmission.h"

namespace kr {

// What a run on a map file reads, worked out once: the loci (the trait locus placed among the
// markers), the crossovers' plan, the interference, and each marker's cumulative allele table.
struct map_run {
    map_loci loci;
    crossover_plan cross;
    interference nu;
    int64_t markers = 0;
    bool trait_on_x = false;
    std::vector<uint8_t> x_marker;     // per marker: on an X chromosome
    std::vector<uint32_t> cum_begin;   // marker k's table: cum[cum_begin[k] .. cum_begin[k + 1]); empty: perfect
    std::vector<double> cum;
    int64_t founder_draws[2] = {};     // the marker draws of a female and of a male founder
    // Every marker has two alleles: the founders' alleles by one comparison with threshold[k]
    // (allele 1 for a draw at or below it), chromosome by chromosome (the fast path, the same
    // alleles from the same draws as the general one).
    bool two_alleles = false;
    std::vector<double> threshold;
    struct chromosome_run {
        int64_t first, count;
        bool x;
    };
    std::vector<chromosome_run> runs;
};
void plan_map_run(map_run& r, const model_settings& m);

// One family's copies and founder alleles; the room is kept from family to family.
struct map_family {
    std::vector<haplotype> hap;               // person p's copy s (0 from the father) at 2 p + s, over every locus
    std::vector<uint16_t> founder_alleles;    // founder copy L's (from 1) at marker k: [(L - 1) * markers + k]
    // With two alleles at every marker (map_run::two_alleles) these in its place: founder copy L
    // has allele 2 at marker k when bit k % 64 of founder_bits[(L - 1) * words + k / 64] is 1.
    std::vector<uint64_t> founder_bits;
    size_t words = 0;
    meiosis_draw from_father, from_mother;
};

// Founder copy L's (from 1) allele at marker k (from 0).
inline uint16_t founder_allele(const map_run& r, const map_family& h, int32_t copy, size_t k) {
    if (r.two_alleles) return uint16_t(1 + (h.founder_bits[size_t(copy - 1) * h.words + k / 64] >> (k % 64) & 1));
    return h.founder_alleles[size_t(copy - 1) * size_t(r.markers) + k];
}

// Person p (from 1) is a male, hemizygous on the X.
inline bool male_of(const family_block& f, int p) { return f.sex[p] == 1; }

// Steps 1 to 4 above: the trait locus's alleles (at row t.qtl of the block, the trait locus's
// locus + 1) and the polygenes in the block, the copies and founder alleles in h.
void drop_genes_on_map(family_block& f, const transmit_plan& t, const map_run& r, map_family& h, generator& g);

// The written alleles of every marker into the block's rows, locus l (from 0) at row l + 1 (the
// trait locus's row left as it is): an untyped co-twin's 0, a male's X copy in both slots.
void markers_to_rows(family_block& f, const map_run& r, const map_family& h);

// family_alleles of a run on a map file, straight from the segments and the founders' alleles:
// persons in the family's order, markers [first, first + count) of the file, out[(p * count + k) * 2
// + s]; an untyped co-twin's 0, a male's X copy in slot 0 and 0 in slot 1.
void map_alleles(const family_block& f, const map_run& r, const map_family& h, int64_t first, int32_t count,
                 uint16_t* out);

// The fast path of PLINK's .bed for markers of two alleles (r.two_alleles): each person's
// genotype at markers [first, first + count) as its two-bit .bed code with allele 2 as the .bim's
// allele 2 (00 allele 1 twice, 10 both, 11 allele 2 twice), persons in the family's order, four a
// byte from the low bits up, each marker on (persons + 3) / 4 bytes of its own, marker k at
// out + (k - first) * that (the places past the last person 0). A co-twin carries its twin's genotypes and a
// male's X copy counts twice: the genotypes that map_alleles gives, a co-twin's taken from its
// twin, as bed_row writes them. `room` holds a person's copies as bits.
void map_bed_codes(const family_block& f, const map_run& r, const map_family& h, int64_t first, int32_t count,
                   unsigned char* out, std::vector<uint64_t>& room);

}  // namespace kr
