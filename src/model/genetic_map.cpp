// Placing the trait locus among the markers, Haldane fractions, and equal allele frequencies.
#include "model/genetic_map.h"

#include <cmath>

#include "numeric/exact_math.h"

namespace kr {

void place(double qtl_pos, locus_map& map) {
    // The record has room for 59 markers; a count outside 0..59 never reaches here,
    // but the loops below stay inside the arrays whatever they are given.
    int nmark = map.nmark;
    if (nmark < 0) nmark = 0;
    if (nmark > max_markers) nmark = max_markers;
    map.nmark = nmark;
    map.nloci = nmark + 1;

    // Take the old trait locus out, so that entries 1..nmark are the markers.
    if (map.qtl_locus != 0) {
        int next = 1;
        for (int j = 1; j <= nmark + 1; ++j)
            if (j != map.qtl_locus) map.locus_pos[next++] = map.locus_pos[j];
    }

    // Before the first marker strictly beyond it; a marker at the same spot comes first.
    int k = 1;
    while (k <= nmark && !(map.locus_pos[k] > qtl_pos)) ++k;
    for (int j = nmark; j >= k; --j) map.locus_pos[j + 1] = map.locus_pos[j];
    map.locus_pos[k] = qtl_pos;
    map.qtl_locus = k;

    // Haldane: 0.02 turns cM into twice the distance in Morgans. The first
    // fraction is taken from 0 cM; a position below the previous one gives a
    // negative fraction, as entered. exp is correctly rounded, the same everywhere.
    double prev = 0;
    for (int i = 1; i <= map.nloci; ++i) {
        map.theta[i] = 0.5 * (1.0 - cr_exp(-0.02 * (map.locus_pos[i] - prev)));
        prev = map.locus_pos[i];
    }
}

void mkfreq(int nall, marker_alleles& alleles) {
    if (nall < 0 || nall > max_alleles) return;   // refused by the caller
    alleles.nall = nall;
    if (nall == 0) {
        alleles.het = 1;   // perfect markers: the table is not consulted
        return;
    }
    const double f = 1.0 / nall;
    double sum = 0;
    for (int k = 1; k <= nall - 1; ++k) {
        sum += f;
        alleles.allele_cum[k] = sum;
    }
    alleles.allele_cum[nall] = 1;
    alleles.het = 1 - f;
}

}  // namespace kr
