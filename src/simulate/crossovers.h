// Crossovers of one meiosis along the chromosomes of a map file, and the haplotypes they make:
// each chromosome copy held as segments of founder copies between crossovers.
//
// Draw order of one meiosis, chromosome by chromosome in map order (none on the X of a father):
//   1. the parent's copy the gamete starts with: one irandom(1, 2);
//   2. without interference (nu 1), stretch by stretch of 100 cM from the chromosome's start (the
//      last one shorter): the number of crossovers in it by inversion of its Poisson law (one
//      draw), then one draw per crossover for its place, uniform along the stretch;
//   3. with interference nu, the chiasmata of the four-strand bundle in order: the first from the
//      stationary law (a gamma deviate of shape nu + 1, then one draw for the fraction of it), each
//      further one a gamma deviate of shape nu after the one before, until past the chromosome's
//      end; each chiasma inside the chromosome then takes one draw that keeps it in the gamete with
//      probability 1/2. A gamma deviate takes its draws by Marsaglia and Tsang's method (normal
//      deviates by the polar method).
#pragma once
#include <cstdint>
#include <vector>

#include "model/map_file.h"
#include "numeric/random.h"

namespace kr {

// Crossovers along one chromosome of length `length_cm` (cM), appended in increasing order to
// `out` as positions from the chromosome's start. nu 1: a Poisson process of rate 1 per Morgan
// (Haldane); any other nu (it must be above 0): chiasmata a stationary gamma renewal process of shape nu and rate
// 2 nu per Morgan, each kept with probability 1/2.
void draw_crossovers(generator& g, double length_cm, double nu, std::vector<double>& out);

// One chromosome copy: founder copies over runs of markers; segment s covers the chromosome's
// markers from the end of segment s - 1 (0 for the first) to `end` - 1.
struct segment {
    int32_t end = 0;
    int32_t copy = 0;   // the founder copy (a label of the family's founders)
};
using haplotype = std::vector<segment>;

// A founder's copy `copy` over a chromosome of `markers` markers.
void founder_haplotype(int32_t markers, int32_t copy, haplotype& out);

// The gamete of one meiosis along one chromosome: it starts on `first` (0: parent copy a, 1: b) and
// changes copy at every crossover, a crossover between two markers taking effect from the later one
// (the positions of the chromosome's markers in the parent's sex's map in `pos`, the crossovers
// measured from pos[0]). Adjacent segments of one founder copy are joined.
void gamete(const haplotype& a, const haplotype& b, int first, const std::vector<double>& crossovers,
            const double* pos, int32_t markers, haplotype& out);

// The same for the loci [from, to) of a chromosome within longer haplotypes (pos indexed as they
// are, the crossovers measured from pos[from]), appended to `out`.
void append_gamete(const haplotype& a, const haplotype& b, int first, const double* crossovers, int32_t n,
                   const double* pos, int32_t from, int32_t to, haplotype& out);

// The founder copy at marker k (from 0) of a haplotype.
int32_t copy_at(const haplotype& h, int32_t k);

// Interference of the meioses: shape nu for mothers and fathers (1: none).
struct interference {
    double female = 1;
    double male = 1;
};

// One meiosis over every chromosome of the map: for chromosome c its first copy (0 or 1) and its
// crossovers at[begin[c] .. begin[c + 1]). A father (`male`) draws on his map's lengths and has
// none on the X, starting there on copy a without a draw (his copies are one).
struct meiosis_draw {
    std::vector<uint8_t> first;
    std::vector<int32_t> begin;
    std::vector<double> at;
};

// The map's chromosome lengths in each sex and what the Poisson draws need of them, worked out once.
struct crossover_plan {
    std::vector<double> length[2];    // [0] female, [1] male, cM
    std::vector<double> no_crossover[2];   // exp(-Morgans of the last 100 cM stretch)
    std::vector<uint8_t> x;
};
crossover_plan plan_crossovers(const map_file_data& map);

void draw_meiosis(generator& g, const crossover_plan& plan, bool male, const interference& nu, meiosis_draw& out);

}  // namespace kr
