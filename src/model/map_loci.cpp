// The loci of a map file's run, the trait locus placed among the markers.
#include "model/map_loci.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kr {

map_loci loci_of(const map_file_data& f, double qtl_pos) {
    map_loci r;
    map_file_data& l = r.loci;
    l.file = f.file;
    l.sex_specific = f.sex_specific;
    l.chromosomes = f.chromosomes;
    const int32_t qc = f.has_qtl ? f.qtl_chromosome : 0;
    const double q_cm = f.has_qtl ? f.qtl_cm : qtl_pos;
    double q_f = f.has_qtl ? f.qtl_female_cm : qtl_pos;
    double q_m = f.has_qtl ? f.qtl_male_cm : qtl_pos;
    const int64_t q_bp = f.has_qtl ? f.qtl_bp : -1;
    r.qtl_chromosome = qc;
    // The first marker of the trait locus's chromosome strictly after it, or the chromosome's end.
    const map_chromosome& c = f.chromosomes[size_t(qc)];
    int64_t at = c.first + c.count;
    for (int64_t k = c.first; k < c.first + c.count; ++k)
        if (f.cm[size_t(k)] > q_cm) {
            at = k;
            break;
        }
    if (c.count == 0) {   // a chromosome of the trait locus alone: after the chromosomes before it
        at = 0;
        for (int32_t j = 0; j < qc; ++j) at += f.chromosomes[size_t(j)].count;
    }
    r.qtl = int32_t(at);
    // On a sex-specific map the trait locus must lie between its neighbours on the female and the
    // male map too (the crossovers are found among the loci by their positions): a position of
    // its own that does not, or none (then the sex-averaged one stands for it), is put where the
    // sex-averaged position falls between them, in proportion; beyond the chromosome's last or
    // first marker, as far from it as on the sex-averaged map.
    if (f.sex_specific && c.count > 0) {
        const int64_t lo = at - 1, hi = at;   // its neighbours on the chromosome, where it has them
        const bool has_lo = lo >= c.first, has_hi = hi < c.first + c.count;
        const bool own = f.has_qtl && f.qtl_sexes;
        auto between = [&](double at_sex, const std::vector<double>& sex) {
            const double low = has_lo ? sex[size_t(lo)] : 0, high = has_hi ? sex[size_t(hi)] : at_sex;
            if (own && at_sex >= low && at_sex <= high) return at_sex;
            if (has_lo && has_hi) {
                const double span = f.cm[size_t(hi)] - f.cm[size_t(lo)];
                const double t = span > 0 ? (q_cm - f.cm[size_t(lo)]) / span : 0.0;
                return low + t * (high - low);
            }
            if (has_lo) return low + (q_cm - f.cm[size_t(lo)]);
            return std::max(0.0, high - (f.cm[size_t(hi)] - q_cm));
        };
        q_f = between(q_f, f.female_cm);
        q_m = between(q_m, f.male_cm);
    }
    const size_t n = size_t(f.markers()) + 1;
    l.chromosome.reserve(n);
    l.cm.reserve(n);
    l.female_cm.reserve(n);
    l.male_cm.reserve(n);
    l.bp.reserve(n);
    for (int64_t k = 0; k <= f.markers(); ++k) {
        if (k == at) {
            l.chromosome.push_back(qc);
            l.cm.push_back(q_cm);
            l.female_cm.push_back(q_f);
            l.male_cm.push_back(q_m);
            l.bp.push_back(q_bp);
        }
        if (k == f.markers()) break;
        l.chromosome.push_back(f.chromosome[size_t(k)]);
        l.cm.push_back(f.cm[size_t(k)]);
        l.female_cm.push_back(f.female_cm[size_t(k)]);
        l.male_cm.push_back(f.male_cm[size_t(k)]);
        l.bp.push_back(f.bp[size_t(k)]);
    }
    // The chromosomes' runs of loci, the trait locus's one longer and those after it moved on.
    int32_t first = 0;
    for (size_t j = 0; j < l.chromosomes.size(); ++j) {
        map_chromosome& x = l.chromosomes[j];
        x.first = first;
        if (int32_t(j) == qc) ++x.count;
        first += x.count;
    }
    return r;
}

bool trait_locus_on_x(const map_file_data& f) {
    const int32_t qc = f.has_qtl ? f.qtl_chromosome : 0;
    return !f.chromosomes.empty() && f.chromosomes[size_t(qc)].x;
}

std::string map_size_text(const map_file_data& f) {
    double length = 0;
    for (const map_chromosome& c : f.chromosomes)
        if (c.count > 0) length += f.cm[size_t(c.first + c.count - 1)] - f.cm[size_t(c.first)];
    char cm[64];
    std::snprintf(cm, sizeof cm, "%.1f", length);
    const size_t nc = f.chromosomes.size();
    return std::to_string(f.markers()) + (f.markers() == 1 ? " marker on " : " markers on ") + std::to_string(nc) +
           (nc == 1 ? " chromosome, " : " chromosomes, ") + cm + " cM";
}

}  // namespace kr
