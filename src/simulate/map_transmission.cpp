// Gene dropping on a map file: segments of founder copies, founder alleles by marker.
#include "simulate/map_transmission.h"

#include <algorithm>

#include "simulate/draw_runs.h"
#include "simulate/pedigree_shape.h"

namespace kr {

void plan_map_run(map_run& r, const model_settings& m) {
    const map_file_data& f = *m.map_file;
    r.loci = loci_of(f, m.qtl_pos);
    r.cross = plan_crossovers(r.loci.loci);
    r.nu = {m.nu_female, m.nu_male};
    r.markers = f.markers();
    r.trait_on_x = f.chromosomes[size_t(r.loci.qtl_chromosome)].x;
    r.x_marker.resize(size_t(r.markers));
    for (int64_t k = 0; k < r.markers; ++k) r.x_marker[size_t(k)] = f.chromosomes[size_t(f.chromosome[size_t(k)])].x;
    r.cum_begin.assign(size_t(r.markers) + 1, 0);
    r.cum.clear();
    const int nall = m.alleles.nall > max_alleles ? max_alleles : m.alleles.nall;
    for (int64_t k = 0; k < r.markers; ++k) {
        r.cum_begin[size_t(k)] = uint32_t(r.cum.size());
        const bool listed = !f.freq_end.empty();   // no marker of the file lists frequencies: none are kept
        const uint32_t b = !listed || k == 0 ? 0 : f.freq_end[size_t(k - 1)], e = listed ? f.freq_end[size_t(k)] : 0;
        if (e > b) {
            double sum = 0;
            for (uint32_t j = b; j < e; ++j) r.cum.push_back(sum += f.freqs[j]);
            r.cum.back() = 1;
        } else {
            for (int j = 1; j <= nall; ++j) r.cum.push_back(m.alleles.allele_cum[j]);
        }
    }
    r.cum_begin[size_t(r.markers)] = uint32_t(r.cum.size());
    r.two_alleles = r.markers > 0;
    r.threshold.resize(size_t(r.markers));
    for (int64_t k = 0; k < r.markers; ++k) {
        const uint32_t b = r.cum_begin[size_t(k)];
        r.two_alleles = r.two_alleles && r.cum_begin[size_t(k) + 1] - b == 2;
        if (r.cum_begin[size_t(k) + 1] > b) r.threshold[size_t(k)] = r.cum[b];
    }
    r.runs.clear();
    for (const map_chromosome& c : f.chromosomes)
        if (c.count > 0) r.runs.push_back({c.first, c.count, c.x});
    r.founder_draws[0] = r.founder_draws[1] = 0;
    for (int64_t k = 0; k < r.markers; ++k)
        if (r.cum_begin[size_t(k) + 1] > r.cum_begin[size_t(k)]) {
            r.founder_draws[0] += 2;
            r.founder_draws[1] += r.x_marker[size_t(k)] ? 1 : 2;
        }
}

namespace {

// The child's copy from one parent over chromosome c: the parent's gamete, or for a son's X his
// mother's copy (appended in place of his father's).
void append_copy(const haplotype& a, const haplotype& b, const meiosis_draw& d, const map_run& r, bool male,
                 int32_t c, haplotype& out) {
    const map_chromosome& x = r.loci.loci.chromosomes[size_t(c)];
    const double* pos = male ? r.loci.loci.male_cm.data() : r.loci.loci.female_cm.data();
    const int32_t b0 = d.begin[size_t(c)];
    append_gamete(a, b, d.first[size_t(c)], d.at.data() + b0, d.begin[size_t(c) + 1] - b0, pos, x.first,
                  x.first + x.count, out);
}

// Appends h's copies over loci [s, e) to out, joining runs of one copy.
void append_run(const haplotype& h, int32_t s, int32_t e, haplotype& out) {
    auto it = std::upper_bound(h.begin(), h.end(), s, [](int32_t k, const segment& x) { return k < x.end; });
    for (; it != h.end() && s < e; ++it) {
        const int32_t end = std::min(it->end, e);
        if (!out.empty() && out.back().copy == it->copy) out.back().end = end;
        else out.push_back({end, it->copy});
        s = end;
    }
}

// Biallelic founder alleles from runs of draws: allele 1 for a draw at or below the marker's
// threshold, else 2; two draws a marker (the founder's father's copy first), or one for both
// copies of a male's X.
void two_draw_alleles(const double* __restrict u, const double* __restrict cut, uint16_t* __restrict a,
                      uint16_t* __restrict b, int n) {
    for (int i = 0; i < n; ++i) {
        a[i] = uint16_t(1 + (u[2 * i] > cut[i]));
        b[i] = uint16_t(1 + (u[2 * i + 1] > cut[i]));
    }
}
void one_draw_alleles(const double* __restrict u, const double* __restrict cut, uint16_t* __restrict a,
                      uint16_t* __restrict b, int n) {
    for (int i = 0; i < n; ++i) a[i] = b[i] = uint16_t(1 + (u[i] > cut[i]));
}

// Founder k's copies: 2k - 1 from its father, 2k from its mother (2k - 1 again on a male's X).
void founder_copies(const map_run& r, bool male, int k, haplotype& a, haplotype& b) {
    const int32_t loci = int32_t(r.loci.loci.markers());
    a.clear();
    a.push_back({loci, 2 * k - 1});
    b.clear();
    for (const map_chromosome& x : r.loci.loci.chromosomes) {
        const int32_t copy = male && x.x ? 2 * k - 1 : 2 * k;
        if (!b.empty() && b.back().copy == copy) b.back().end = x.first + x.count;
        else b.push_back({x.first + x.count, copy});
    }
}

}  // namespace

void drop_genes_on_map(family_block& f, const transmit_plan& t, const map_run& r, map_family& h, generator& g) {
    const pedigree_shape& s = *f.shape;
    if (h.hap.size() < size_t(2 * f.persons + 2)) h.hap.resize(size_t(2 * f.persons + 2));
    for (int k = 1; k <= f.founders; ++k) founder_copies(r, male_of(f, k), k, h.hap[size_t(2 * k)], h.hap[size_t(2 * k + 1)]);

    // 1. The meioses.
    const int32_t chromosomes = int32_t(r.loci.loci.chromosomes.size());
    for (int x = f.founders + 1; x <= f.persons; ++x) {
        if (s.person[x].twin_of != 0) continue;
        const int fa = f.father[x], mo = f.mother[x];
        draw_meiosis(g, r.cross, true, r.nu, h.from_father);
        draw_meiosis(g, r.cross, false, r.nu, h.from_mother);
        haplotype& c0 = h.hap[size_t(2 * x)];
        haplotype& c1 = h.hap[size_t(2 * x + 1)];
        c0.clear();
        c1.clear();
        const bool son = male_of(f, x);
        for (int32_t c = 0; c < chromosomes; ++c) {
            append_copy(h.hap[size_t(2 * mo)], h.hap[size_t(2 * mo + 1)], h.from_mother, r, false, c, c1);
            if (son && r.cross.x[size_t(c)]) {
                const map_chromosome& ch = r.loci.loci.chromosomes[size_t(c)];
                append_run(c1, ch.first, ch.first + ch.count, c0);
            } else {
                append_copy(h.hap[size_t(2 * fa)], h.hap[size_t(2 * fa + 1)], h.from_father, r, true, c, c0);
            }
        }
        for (const int32_t co : s.co_twins)
            if (s.person[co].twin_of == x) {
                h.hap[size_t(2 * co)] = c0;
                h.hap[size_t(2 * co + 1)] = c1;
            }
    }

    // 2. The founders' marker alleles.
    const size_t markers = size_t(r.markers);
    if (h.founder_alleles.size() < size_t(2 * f.founders) * markers) h.founder_alleles.resize(size_t(2 * f.founders) * markers);
    for (int k = 1; k <= f.founders && r.two_alleles; ++k) {
        uint16_t* const a = h.founder_alleles.data() + size_t(2 * k - 2) * markers;
        uint16_t* const b = a + markers;
        const double* const cut = r.threshold.data();
        const bool male = male_of(f, k);
        for (const map_run::chromosome_run& c : r.runs) {
            const int64_t end = c.first + c.count;
            if (male && c.x) {   // one draw a marker
                for (int64_t j = c.first; j < end;) {
                    const int n = int(std::min<int64_t>(longest_run, end - j));
                    one_draw_alleles(g.run(n), cut + j, a + j, b + j, n);
                    j += n;
                }
            } else {
                for (int64_t j = c.first; j < end;) {
                    const int n = int(std::min<int64_t>(longest_run / 2, end - j));
                    two_draw_alleles(g.run(2 * n), cut + j, a + j, b + j, n);
                    j += n;
                }
            }
        }
    }
    for (int k = 1; k <= f.founders && !r.two_alleles; ++k) {
        uint16_t* a = h.founder_alleles.data() + size_t(2 * k - 2) * markers;
        uint16_t* b = a + markers;
        const bool male = male_of(f, k);
        // The founder's draws at once, as many as its markers take in order.
        const int64_t n = male ? r.founder_draws[1] : r.founder_draws[0];
        const double* u = n > 0 ? draws_of(g, int(n), f.long_draws) : nullptr;
        for (size_t j = 0; j < markers; ++j) {
            const uint32_t c0 = r.cum_begin[j], na = r.cum_begin[j + 1] - c0;
            if (na == 0) {
                a[j] = uint16_t(2 * k - 1);
                b[j] = uint16_t(2 * k);
                continue;
            }
            const double* cum = r.cum.data() + c0;
            if (na == 2) {   // two alleles: one comparison
                a[j] = uint16_t(*u++ <= cum[0] ? 1 : 2);
                b[j] = male && r.x_marker[j] ? a[j] : uint16_t(*u++ <= cum[0] ? 1 : 2);
                continue;
            }
            a[j] = uint16_t(found_of(cum, int(na), *u++));
            b[j] = male && r.x_marker[j] ? a[j] : uint16_t(found_of(cum, int(na), *u++));
        }
    }

    // 3. The founders' trait-locus and polygene alleles (t.qtl is the trait locus's row).
    const int q = t.qtl;
    const int nqtl = t.nqtl;
    for (int k = 1; k <= f.founders; ++k) {
        int32_t* const a = f.hap[k][q];
        a[1] = found_of(t.qtl_freq, 2, g.random());
        a[2] = r.trait_on_x && male_of(f, k) ? a[1] : found_of(t.qtl_freq, 2, g.random());
        for (int j = 1; j <= nqtl; ++j) {
            f.poly[k][j][1] = g.random() <= 0.5 ? 1 : 2;
            f.poly[k][j][2] = g.random() <= 0.5 ? 1 : 2;
        }
    }

    // 4. The children's trait locus from their copies, their polygenes from their parents'.
    const int32_t ql = r.loci.qtl;
    for (int x = f.founders + 1; x <= f.persons; ++x) {
        for (int sl = 0; sl < 2; ++sl) {
            const int32_t copy = copy_at(h.hap[size_t(2 * x + sl)], ql);
            f.hap[x][q][sl + 1] = f.hap[(copy + 1) / 2][q][copy % 2 == 1 ? 1 : 2];
        }
    }
    for (int x = f.founders + 1; x <= f.persons; ++x) {
        if (s.person[x].twin_of != 0) continue;
        const double* u = draws_of(g, 2 * nqtl, f.long_draws);
        for (int j = 1; j <= nqtl; ++j, u += 2) {
            f.poly[x][j][1] = f.poly[f.father[x]][j][pick_of_two(1, u[0])];
            f.poly[x][j][2] = f.poly[f.mother[x]][j][pick_of_two(1, u[1])];
        }
        for (const int32_t co : s.co_twins)
            if (s.person[co].twin_of == x)
                for (int j = 1; j <= nqtl; ++j) {
                    f.poly[co][j][1] = f.poly[x][j][1];
                    f.poly[co][j][2] = f.poly[x][j][2];
                }
    }
}

void markers_to_rows(family_block& f, const map_run& r, const map_family& h) {
    const pedigree_shape& s = *f.shape;
    const size_t markers = size_t(r.markers);
    const int32_t ql = r.loci.qtl;
    const int32_t loci = int32_t(r.loci.loci.markers());
    for (int p = 1; p <= f.persons; ++p) {
        int32_t(*row)[3] = f.hap[p];
        if (p > f.founders && s.person[p].twin_of != 0 && !s.typed_twins) {
            for (int32_t l = 0; l < loci; ++l)
                if (l != ql) row[l + 1][1] = row[l + 1][2] = 0;
            continue;
        }
        for (int sl = 0; sl < 2; ++sl) {
            int32_t at = 0;
            for (const segment& x : h.hap[size_t(2 * p + sl)]) {
                const uint16_t* src = h.founder_alleles.data() + size_t(x.copy - 1) * markers;
                // Loci [at, ql) are markers [at, ql), loci (ql, end) markers [ql, end - 1).
                const int32_t e1 = std::min(x.end, ql);
                for (int32_t l = at; l < e1; ++l) row[l + 1][sl + 1] = src[l];
                for (int32_t l = std::max(at, ql + 1); l < x.end; ++l) row[l + 1][sl + 1] = src[l - 1];
                at = x.end;
            }
        }
    }
}

namespace {
// n alleles to every second place of out.
void copy_strided(const uint16_t* __restrict src, uint16_t* __restrict out, int64_t n) {
    for (int64_t i = 0; i < n; ++i) out[2 * i] = src[i];
}
}  // namespace

void map_alleles(const family_block& f, const map_run& r, const map_family& h, int64_t first, int32_t count,
                 uint16_t* out) {
    const pedigree_shape& s = *f.shape;
    const size_t markers = size_t(r.markers);
    const int64_t ql = r.loci.qtl;
    const int64_t last = first + count;
    for (int p = 1; p <= f.persons; ++p) {
        uint16_t* const o = out + size_t(p - 1) * size_t(count) * 2;
        if (p > f.founders && s.person[p].twin_of != 0 && !s.typed_twins) {
            std::fill(o, o + size_t(count) * 2, uint16_t(0));
            continue;
        }
        for (int sl = 0; sl < 2; ++sl) {
            const haplotype& hp = h.hap[size_t(2 * p + sl)];
            // Marker k is locus k before the trait locus, k + 1 from it.
            const int32_t from = int32_t(first < ql ? first : first + 1);
            auto it = std::upper_bound(hp.begin(), hp.end(), from, [](int32_t k, const segment& sg) { return k < sg.end; });
            int64_t k = first;
            for (; it != hp.end() && k < last; ++it) {
                // Markers [k, e) lie in this segment.
                const int64_t end_locus = it->end;
                const int64_t e = std::min(last, end_locus <= ql ? end_locus : end_locus - 1);
                const uint16_t* const src = h.founder_alleles.data() + size_t(it->copy - 1) * markers;
                if (e > k) copy_strided(src + k, o + size_t(k - first) * 2 + size_t(sl), e - k);
                k = std::max(k, e);
            }
        }
        if (male_of(f, p))
            for (const map_run::chromosome_run& c : r.runs) {
                if (!c.x) continue;
                for (int64_t k = std::max(first, c.first); k < std::min(last, c.first + c.count); ++k)
                    o[size_t(k - first) * 2 + 1] = 0;
            }
    }
}

}  // namespace kr
