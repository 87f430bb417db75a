// Trait values: mean, polygenes, trait-locus value and the two environments; classes; probands.
#include "simulate/trait_values.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "simulate/transmission.h"
#include "support/extended.h"
#include "support/normal.h"

namespace kr {

namespace {

uint64_t bits_of(double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

}  // namespace

double poly_scale_of(const model_settings& m) {
    if (m.nqtl <= 0) return 0;
    const double q = 2 * m.va / m.nqtl;
    return std::sqrt(q);
}

proband_counts trait_values(family_block& f, const model_settings& m, double poly_scale) {
    proband_counts n;
    const int nqtl = block_nqtl(m);
    const int qtl = m.map.qtl_locus >= 0 && m.map.qtl_locus <= block_loci ? m.map.qtl_locus : 0;
    const int nclass = m.nclass > max_classes ? max_classes : m.nclass;
    const double sd_c = std::sqrt(m.vc);
    const double sd_e = std::sqrt(m.ve);

    const double genotype_means[3] = {m.mu11, m.mu12, m.mu22};
    // Every deviate takes its draws in order, the shared environment's first and then every
    // person's, all at once: the divisions and sums that make the values then overlap instead
    // of waiting one after another.
    leva_point point[max_persons + 1];
    rannor_points(point, f.persons + 1);
    const double c = sd_c * rannor_of(point[0], 0, 1);
    // The polygene score is needed always with polygenic variance, else perhaps when the
    // family's constant parts are zero.
    const bool score_always = poly_scale != 0, score_may = m.mean == 0 && c == 0;
    term_columns parts;
    parts.n_terms = 5;
    // Row r of the columns: the parts of person p's sum, from the environment e.
    auto parts_of = [&](int p, double e, int r) __attribute__((always_inline)) {
        const int g = f.hap[p][qtl][1] + f.hap[p][qtl][2] - 1;
        // mu11 for g 1, mu12 for 2, else mu22: read from a table, the genotype is too random to branch on.
        const unsigned row = unsigned(g - 1) < 2u ? unsigned(g - 1) : 2u;
        const double qtl_value = genotype_means[row];
        // Without polygenic variance the polygenic part is a zero, +0 or -0 by the score's
        // sign, which changes the sum only when every other part is zero too: the score is
        // counted only then.
        double poly = 0.0;
        // Two zeros by their bits: one integer test, no branch on each random part.
        if (score_always || (score_may && ((bits_of(qtl_value) | bits_of(e)) << 1) == 0)) {
            int32_t score = 0;
            for (int j = 1; j <= nqtl; ++j) score += f.poly[p][j][1] + f.poly[p][j][2] - 3;
            poly = score * poly_scale;
        }
        parts.t[0][r] = m.mean;
        parts.t[1][r] = poly;
        parts.t[2][r] = qtl_value;
        parts.t[3][r] = c;
        parts.t[4][r] = e;
    };
    // The trait (or class) of persons from..to: the four additions of each with a 64-bit
    // significand, rounded once; all the persons' sums at once, in vector lanes.
    auto traits_of = [&](int from, int to) __attribute__((always_inline)) {
        for (int p = from; p <= to; ++p) parts_of(p, sd_e * rannor_of(point[p], 0, 1), p - from);
        double sum[term_columns::max_rows];
        extended_sums(parts, to - from + 1, sum);
        for (int p = from; p <= to; ++p) {
            double t = sum[p - from];
            if (nclass > 0) {
                int k = 1;
                while (k < nclass && !(t < m.threshold[k])) ++k;
                t = k;
            }
            f.trait[p] = t;
        }
    };
    auto count = [&](double t) __attribute__((always_inline)) {
        n.high += t >= m.high_thresh ? 1 : 0;   // counted without branches on the random values
        n.low += t <= m.low_thresh ? 1 : 0;
    };

    if (m.nhigh <= 0 && m.nlow <= 0) {
        traits_of(1, f.persons);
        for (int p = f.founders + 1; p <= f.persons; ++p) count(f.trait[p]);
        return n;
    }
    // Selection: the values are made children first, one by one, and no further once the
    // family cannot be kept; the founders' only for a family that is.
    for (int p = f.founders + 1; p <= f.persons; ++p) {
        traits_of(p, p);
        count(f.trait[p]);
        const int left = f.persons - p;
        if (n.high + left < m.nhigh || n.low + left < m.nlow) return n;
    }
    if (n.high < m.nhigh || n.low < m.nlow) return n;
    traits_of(1, f.founders);
    return n;
}

}  // namespace kr
