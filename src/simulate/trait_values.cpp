// Trait values: mean, polygenes, trait-locus value and the two environments; classes; probands.
#include "simulate/trait_values.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "model/derivations.h"
#include "simulate/pedigree_shape.h"
#include "simulate/transmission.h"
#include "numeric/extended.h"
#include "numeric/normal.h"

namespace kr {

namespace {

uint64_t bits_of(double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

// A male's parts of the trait with sex in the model: his mean, family value and own SD, and his
// polygenic value from the scores S1 (the first set) and S2 (the second, with rg below 1).
struct male_terms {
    double mean = 0, c = 0, sd_e = 0;
    double scale = 0, rg = 1, rg_other = 0;
    double polygenic(const int32_t (*poly)[3], int nqtl, int32_t s1) const {
        if (rg == 1) return s1 * scale;
        int32_t s2 = 0;
        for (int j = nqtl + 1; j <= 2 * nqtl; ++j) s2 += poly[j][1] + poly[j][2] - 3;
        const double mixed = rg * s1 + rg_other * s2;
        return mixed * scale;
    }
};

// c1 and c2: the family's deviate and (with rc below 1) the males' second one.
male_terms male_terms_of(const model_settings& m, int nqtl, double c1, double c2) {
    male_terms t;
    const bool own = m.males != 0;
    t.mean = own ? m.mean + m.male_mean : m.mean;
    const double va = own ? m.male_va : m.va, vc = own ? m.male_vc : m.vc, ve = own ? m.male_ve : m.ve;
    t.sd_e = std::sqrt(ve);
    const double sd_c = std::sqrt(vc);
    if (m.rc == 1) {
        t.c = sd_c * c1;
    } else {
        const double mixed = m.rc * c1 + std::sqrt(1 - m.rc * m.rc) * c2;
        t.c = sd_c * mixed;
    }
    if (nqtl > 0) {
        const double q = 2 * va / nqtl;
        t.scale = std::sqrt(q);
    }
    t.rg = m.rg;
    t.rg_other = std::sqrt(1 - m.rg * m.rg);
    return t;
}

}  // namespace

double poly_scale_of(const model_settings& m) {
    if (m.nqtl <= 0) return 0;
    const double q = 2 * m.va / m.nqtl;
    return std::sqrt(q);
}

namespace {

// The values of a family. Plain: a run without sex in the model whose family has no households,
// its terms left out at compile time; the general form (Plain false) takes every run.
template <bool Plain>
proband_counts values_of(family_block& f, const model_settings& m, double poly_scale, generator& g) {
    proband_counts n;
    const int nqtl = block_nqtl(m);
    const int qtl = m.map.qtl_locus >= 0 && m.map.qtl_locus <= f.hap.genes() ? m.map.qtl_locus : 0;
    const int nclass = m.nclass > max_classes ? max_classes : m.nclass;
    const double sd_c = std::sqrt(m.vc);
    const double sd_e = std::sqrt(m.ve);

    const double genotype_means[3] = {m.mu11, m.mu12, m.mu22};
    double* const trait = f.trait.data();
    const int persons = f.persons, founders = f.founders;
    // The trait locus's two slots of person p at qtl_slots + p x row (the rows held apart from
    // the block, which the calls out below could otherwise be taken to change).
    const char* const qtl_slots = reinterpret_cast<const char*>(&f.hap[0][qtl][1]);
    const size_t row = f.hap.row_bytes();
    // Every deviate takes its draws in order, the shared environment's first and then every
    // person's, all at once: the divisions and sums that make the values then overlap instead
    // of waiting one after another.
    // With rc below 1 the males' family deviate follows the family's: every person's one later.
    // The block has room for persons + 2 points.
    const bool sexed = !Plain && sex_in_model(m);
    const int second_c = sexed && m.rc < 1 ? 1 : 0;
    // A shape of households draws the family's deviates (one, or two with rc below 1) for each
    // household in turn, in the order of the households.
    const pedigree_shape* const shape = f.shape;
    const int32_t* const household = !Plain && shape && shape->households > 0 ? shape->household.data() : nullptr;
    const int per_household = 1 + second_c;
    const int shared = (household ? shape->households : 1) * per_household;
    leva_point* const point = f.points.data();   // room for persons + shared, as the run made it
    rannor_points(g, point, f.persons + shared);
    const double c1 = rannor_of(point[0], 0, 1);
    const double c = sd_c * c1;
    const male_terms male = sexed ? male_terms_of(m, nqtl, c1, second_c ? rannor_of(point[1], 0, 1) : 0.0) : male_terms{};
    leva_point* const person_point = point + (shared - 1);
    // Person p's family value in a shape of households: its household's.
    auto household_value = [&](int p, bool is_male) {
        const leva_point* const h = point + household[p] * per_household;
        const double d1 = rannor_of(h[0], 0, 1);
        if (!is_male) return sd_c * d1;
        return male_terms_of(m, nqtl, d1, second_c ? rannor_of(h[1], 0, 1) : 0.0).c;
    };
    // The polygene score is needed always with polygenic variance, else perhaps when the
    // family's constant parts are zero (always with sex in the model or households).
    const bool score_always = poly_scale != 0 || sexed || household, score_may = m.mean == 0 && c == 0;
    term_columns parts;
    parts.n_terms = 5;
    // Row r of the columns: the parts of person p's sum, from the environment e.
    auto parts_of = [&](int p, double e, int r) __attribute__((always_inline)) {
        const int32_t* const slots = reinterpret_cast<const int32_t*>(qtl_slots + size_t(p) * row);
        const int genotype = slots[0] + slots[1] - 1;
        // mu11 for genotype 1, mu12 for 2, else mu22: read from a table, the genotype is too random to branch on.
        const unsigned at = unsigned(genotype - 1) < 2u ? unsigned(genotype - 1) : 2u;
        const double qtl_value = genotype_means[at];
        // Without polygenic variance the polygenic part is a zero, +0 or -0 by the score's
        // sign, which changes the sum only when every other part is zero too: the score is
        // counted only then.
        double poly = 0.0;
        // Two zeros by their bits: one integer test, no branch on each random part.
        if (score_always || (score_may && ((bits_of(qtl_value) | bits_of(e)) << 1) == 0)) {
            int32_t score = 0;
            for (int j = 1; j <= nqtl; ++j) score += f.poly[p][j][1] + f.poly[p][j][2] - 3;
            poly = score * poly_scale;
            if (sexed && f.sex[p] == 1) poly = male.polygenic(f.poly[p], nqtl, score);
        }
        const bool is_male = sexed && f.sex[p] == 1;
        parts.t[0][r] = is_male ? male.mean : m.mean;
        parts.t[1][r] = poly;
        parts.t[2][r] = qtl_value;
        parts.t[3][r] = household ? household_value(p, is_male) : is_male ? male.c : c;
        parts.t[4][r] = e;
    };
    // The trait (or class) of persons from..to, at most a table of rows: the four additions of
    // each with a 64-bit significand, rounded once; all the persons' sums at once, in vector lanes.
    auto rows_of = [&](int from, int to) __attribute__((always_inline)) {
        for (int p = from; p <= to; ++p)
            parts_of(p, (sexed && f.sex[p] == 1 ? male.sd_e : sd_e) * rannor_of(person_point[p], 0, 1), p - from);
        double sum[term_columns::max_rows];
        extended_sums(parts, to - from + 1, sum);
        for (int p = from; p <= to; ++p) {
            double t = sum[p - from];
            if (nclass > 0) {
                int k = 1;
                while (k < nclass && !(t < m.threshold[k])) ++k;
                t = k;
            }
            trait[p] = t;
        }
    };
    // Persons from..to, a table of rows after another.
    auto traits_of = [&](int from, int to) __attribute__((always_inline)) {
        if (to - from < term_columns::max_rows) return rows_of(from, to);   // every family of the settings' room
        for (; to - from >= term_columns::max_rows; from += term_columns::max_rows)
            rows_of(from, from + term_columns::max_rows - 1);
        rows_of(from, to);
    };
    auto count = [&](double t) __attribute__((always_inline)) {
        n.high += t >= m.high_thresh ? 1 : 0;   // counted without branches on the random values
        n.low += t <= m.low_thresh ? 1 : 0;
    };

    // A shape that marks its possible probands: every value, the marked ones counted.
    if (shape && !shape->proband.empty()) {
        traits_of(1, persons);
        for (int p = 1; p <= persons; ++p)
            if (shape->proband[size_t(p)]) count(trait[p]);
        return n;
    }
    if (m.nhigh <= 0 && m.nlow <= 0) {
        traits_of(1, persons);
        for (int p = founders + 1; p <= persons; ++p) count(trait[p]);
        return n;
    }
    // Selection: the values are made children first, one by one, and no further once the
    // family cannot be kept; the founders' only for a family that is.
    for (int p = founders + 1; p <= persons; ++p) {
        traits_of(p, p);
        count(trait[p]);
        const int left = persons - p;
        if (n.high + left < m.nhigh || n.low + left < m.nlow) return n;
    }
    if (n.high < m.nhigh || n.low < m.nlow) return n;
    traits_of(1, founders);
    return n;
}

}  // namespace

proband_counts trait_values(family_block& f, const model_settings& m, double poly_scale, generator& g) {
    if (!sex_in_model(m) && !(f.shape && f.shape->households > 0)) return values_of<true>(f, m, poly_scale, g);
    return values_of<false>(f, m, poly_scale, g);
}

proband_counts trait_values_general(family_block& f, const model_settings& m, double poly_scale, generator& g) {
    return values_of<false>(f, m, poly_scale, g);
}

}  // namespace kr
