// Gene dropping on a map file: segments of founder copies, founder alleles by marker.
#include "simulate/map_transmission.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "numeric/threshold_bits.h"
#include "simulate/draw_runs.h"
#include "simulate/pedigree_shape.h"

namespace kr {

// Drops genes through a family on a map file without storing alleles per person: a haplotype is a
// list of segments, each with an exclusive end locus and the number of a founder copy.
// plan_map_run lays out the tables of the run and has to come first. For a family,
// drop_genes_on_map then draws the segments and the founders' alleles. After it, markers_to_rows,
// map_alleles and map_bed_codes look the alleles up through the segments, as block rows, as pairs
// or as packed .bed codes. Markers and loci are numbered apart, since the trait locus takes a
// place of its own among the loci.
void plan_map_run(map_run& r, const model_settings& m) {
    const map_file_data& f = *m.map_file;
    r.loci = loci_of(f, m.qtl_pos);
    r.cross = plan_crossovers(r.loci.loci);
    r.nu = {m.nu_female, m.nu_male};
    r.markers = f.markers();
    r.trait_on_x = f.chromosomes[size_t(r.loci.qtl_chromosome)].x;
    r.x_marker.resize(size_t(r.markers));
    for (int64_t k = 0; k < r.markers; ++k) r.x_marker[size_t(k)] = f.chromosomes[size_t(f.chromosome[size_t(k)])].x;
    // One entry more than there are markers, so that cum_begin[k + 1] - cum_begin[k] is the allele
    // count of the last marker too.
    r.cum_begin.assign(size_t(r.markers) + 1, 0);
    r.cum.clear();
    const int nall = m.alleles.nall > max_alleles ? max_alleles : m.alleles.nall;
    for (int64_t k = 0; k < r.markers; ++k) {
        r.cum_begin[size_t(k)] = uint32_t(r.cum.size());
        const bool listed = !f.freq_end.empty();   // no marker of the file lists frequencies: none are kept
        const uint32_t b = !listed || k == 0 ? 0 : f.freq_end[size_t(k - 1)], e = listed ? f.freq_end[size_t(k)] : 0;
        if (e > b) {
            double sum = 0;
            // Running sums: frequencies 0.2, 0.3 and 0.5 become 0.2, 0.5 and 1. The last is set to
            // exactly 1 below, since a rounded sum just under it could leave a draw above every
            // entry.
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
        // A single marker with another number of alleles turns the bit form off for the whole run,
        // because one bit can tell only two alleles apart.
        r.two_alleles = r.two_alleles && r.cum_begin[size_t(k) + 1] - b == 2;
        if (r.cum_begin[size_t(k) + 1] > b) r.threshold[size_t(k)] = r.cum[b];
    }
    r.runs.clear();
    for (const map_chromosome& c : f.chromosomes)
        if (c.count > 0) r.runs.push_back({c.first, c.count, c.x});
    // Draws one founder takes over the markers, [0] for a female and [1] for a male. Ten autosomal
    // and four X markers with alleles give 28 and 24; a marker without alleles takes none. The
    // count must match what the founder loop of drop_genes_on_map uses up.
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
    // `male` is the sex of the parent who passes the copy on, not of the child; it picks the map
    // on which the crossover positions are read.
    const double* pos = male ? r.loci.loci.male_cm.data() : r.loci.loci.female_cm.data();
    // The crossovers of all chromosomes lie in one list; begin[c] to begin[c + 1] is the part for
    // chromosome c.
    const int32_t b0 = d.begin[size_t(c)];
    append_gamete(a, b, d.first[size_t(c)], d.at.data() + b0, d.begin[size_t(c) + 1] - b0, pos, x.first,
                  x.first + x.count, out);
}

// Appends h's copies over loci [s, e) to out, joining runs of one copy.
void append_run(const haplotype& h, int32_t s, int32_t e, haplotype& out) {
    // Finds the segment that covers s. From segments ending at 10 (copy 3) and 20 (copy 4), the
    // range [5, 15) appends ends 10 and 15 with the same copies.
    auto it = std::upper_bound(h.begin(), h.end(), s, [](int32_t k, const segment& x) { return k < x.end; });
    for (; it != h.end() && s < e; ++it) {
        const int32_t end = std::min(it->end, e);
        if (!out.empty() && out.back().copy == it->copy) out.back().end = end;
        else out.push_back({end, it->copy});
        s = end;
    }
}

// Bits [at, at + n) of dst from bits [0, n) of src.
void put_bits(uint64_t* dst, int64_t at, const uint64_t* src, int n) {
    for (int i = 0; i < n; i += 64) {
        const int len = n - i < 64 ? n - i : 64;
        // A full word needs its own case, as a shift by 64 is undefined.
        const uint64_t mask = len == 64 ? ~uint64_t(0) : (uint64_t(1) << len) - 1;
        const uint64_t v = src[i / 64] & mask;
        const int64_t pos = at + i;
        uint64_t* w = dst + pos / 64;
        const int o = int(pos % 64);
        // The old bits are cleared first because the buffer is kept from family to family and
        // still holds earlier alleles.
        w[0] = (w[0] & ~(mask << o)) | v << o;
        // The piece crosses into the next word: 10 bits at offset 60 put 4 here and 6 there. The
        // offset is above 0 in this case, so the shift by 64 - o stays below 64.
        if (o + len > 64) {
            const uint64_t high = (uint64_t(1) << (o + len - 64)) - 1;
            w[1] = (w[1] & ~high) | v >> (64 - o);
        }
    }
}

// Biallelic founder alleles from runs of draws, as bits (allele 2 for a draw above the marker's
// threshold): two draws a marker (the founder's father's copy first), or one for both copies of a
// male's X.
void two_draw_bits(const double* u, const double* cut, int n, uint64_t* a, uint64_t* b, int64_t at) {
    // The caller keeps n to half of longest_run, since each marker takes two draws from one run.
    uint64_t both[2 * longest_run / 64 + 1], ha[longest_run / 64 + 1], hb[longest_run / 64 + 1];
    threshold_pair_bits(u, cut, n, both);
    for (int w = 0; w < (2 * n + 63) / 64; ++w) {
        const uint64_t s = split_even_odd(both[w]);   // 32 markers: their first draws low, second high
        // Two words of draws make one word of markers. The even one assigns, as the arrays start
        // out uninitialised, and the odd one adds markers 32 to 63 on top.
        if (w % 2 == 0) {
            ha[w / 2] = s & 0xffffffffu;
            hb[w / 2] = s >> 32;
        } else {
            ha[w / 2] |= s << 32;
            hb[w / 2] |= s >> 32 << 32;
        }
    }
    put_bits(a, at, ha, n);
    put_bits(b, at, hb, n);
}
void one_draw_bits(const double* u, const double* cut, int n, uint64_t* a, uint64_t* b, int64_t at) {
    uint64_t bits[longest_run / 64 + 1];
    threshold_bits(u, cut, n, bits);
    put_bits(a, at, bits, n);
    // The same bits go to both copies, so a male founder's X reads as homozygous in the bit form.
    put_bits(b, at, bits, n);
}

// Founder k's copies: 2k - 1 from its father, 2k from its mother (2k - 1 again on a male's X).
void founder_copies(const map_run& r, bool male, int k, haplotype& a, haplotype& b) {
    const int32_t loci = int32_t(r.loci.loci.markers());
    a.clear();
    a.push_back({loci, 2 * k - 1});
    b.clear();
    for (const map_chromosome& x : r.loci.loci.chromosomes) {
        // Male founder 3 has copy 5 throughout in a, and in b copy 6 on the autosomes but 5 on the
        // X. Neighbouring chromosomes with one copy are joined into a single segment.
        const int32_t copy = male && x.x ? 2 * k - 1 : 2 * k;
        if (!b.empty() && b.back().copy == copy) b.back().end = x.first + x.count;
        else b.push_back({x.first + x.count, copy});
    }
}

}  // namespace

// Everything random here comes from g in a fixed order: meioses, founders' markers, founders'
// trait and polygene alleles, then the children's polygenes. Moving a step or a draw changes the
// families a seed gives. Persons must be numbered with parents before their children, as a child's
// segments and polygenes are built from its parents' finished ones.
void drop_genes_on_map(family_block& f, const transmit_plan& t, const map_run& r, map_family& h, generator& g) {
    const pedigree_shape& s = *f.shape;
    // Person p has his two haplotypes at 2p and 2p + 1, with p from 1, hence the 2 extra entries.
    // The vector must reach its size before the loops, which hold references into it.
    if (h.hap.size() < size_t(2 * f.persons + 2)) h.hap.resize(size_t(2 * f.persons + 2));
    for (int k = 1; k <= f.founders; ++k) founder_copies(r, male_of(f, k), k, h.hap[size_t(2 * k)], h.hap[size_t(2 * k + 1)]);

    // 1. The meioses.
    const int32_t chromosomes = int32_t(r.loci.loci.chromosomes.size());
    for (int x = f.founders + 1; x <= f.persons; ++x) {
        // A person with twin_of set draws no meiosis; the haplotypes are copied from the twin it
        // names once those are complete.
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
            // The mother's copy has to come first: on a son's X the father's slot is filled from
            // what was just appended to c1.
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
    if (r.two_alleles) {
        h.words = (markers + 63) / 64;
        // Founder copy c has row c - 1, so founder k uses rows 2k - 2 and 2k - 1. The store only
        // grows, and older contents are overwritten.
        if (h.founder_bits.size() < size_t(2 * f.founders) * h.words) h.founder_bits.resize(size_t(2 * f.founders) * h.words);
    } else if (h.founder_alleles.size() < size_t(2 * f.founders) * markers) {
        h.founder_alleles.resize(size_t(2 * f.founders) * markers);
    }
    for (int k = 1; k <= f.founders && r.two_alleles; ++k) {
        uint64_t* const a = h.founder_bits.data() + size_t(2 * k - 2) * h.words;
        uint64_t* const b = a + h.words;
        const bool male = male_of(f, k);
        for (const map_run::chromosome_run& c : r.runs) {
            const int64_t end = c.first + c.count;
            if (male && c.x) {   // one draw a marker
                for (int64_t j = c.first; j < end;) {
                    const int n = int(std::min<int64_t>(longest_run, end - j));
                    one_draw_bits(g.run(n), r.threshold.data() + j, n, a, b, j);
                    j += n;
                }
            } else {
                for (int64_t j = c.first; j < end;) {
                    // Half a run at most, because each marker takes two draws and one call asks
                    // for no more than longest_run.
                    const int n = int(std::min<int64_t>(longest_run / 2, end - j));
                    two_draw_bits(g.run(2 * n), r.threshold.data() + j, n, a, b, j);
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
                // With no alleles to draw, the copy's own number serves as the allele: founder 3
                // gets 5 and 6. On a male's X the 6 is never read, because founder_copies puts
                // copy 5 in both slots there.
                a[j] = uint16_t(2 * k - 1);
                b[j] = uint16_t(2 * k);
                continue;
            }
            const double* cum = r.cum.data() + c0;
            if (na == 2) {   // two alleles: one comparison
                a[j] = uint16_t(*u++ <= cum[0] ? 1 : 2);
                // On a male's X the second draw is skipped altogether, not drawn and dropped,
                // which keeps u in step with founder_draws.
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
        // With the trait on an X, a male founder has one allele in both slots and takes one draw
        // fewer.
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
            // Odd copies are a founder's first slot and even ones the second: copy 5 is founder
            // 3's slot 1, copy 6 his slot 2. Twins need no case of their own, as their haplotypes
            // were copied already.
            f.hap[x][q][sl + 1] = f.hap[(copy + 1) / 2][q][copy % 2 == 1 ? 1 : 2];
        }
    }
    for (int x = f.founders + 1; x <= f.persons; ++x) {
        if (s.person[x].twin_of != 0) continue;
        // Two draws for each polygene, the first choosing among the father's two alleles and the
        // second among the mother's.
        const double* u = draws_of(g, 2 * nqtl, f.long_draws);
        for (int j = 1; j <= nqtl; ++j, u += 2) {
            f.poly[x][j][1] = f.poly[f.father[x]][j][pick_of_two(1, u[0])];
            f.poly[x][j][2] = f.poly[f.mother[x]][j][pick_of_two(1, u[1])];
        }
        for (const int32_t co : s.co_twins)
            if (s.person[co].twin_of == x)
                for (int j = 1; j <= nqtl; ++j) {
                    // Co-twins take the same polygene alleles and no draws of their own.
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
        // Twins who are not to be typed get 0 0 at the markers, but the trait locus's row is left
        // as it was.
        if (p > f.founders && s.person[p].twin_of != 0 && !s.typed_twins) {
            for (int32_t l = 0; l < loci; ++l)
                if (l != ql) row[l + 1][1] = row[l + 1][2] = 0;
            continue;
        }
        for (int sl = 0; sl < 2; ++sl) {
            int32_t at = 0;
            for (const segment& x : h.hap[size_t(2 * p + sl)]) {
                // Loci [at, ql) are markers [at, ql), loci (ql, end) markers [ql, end - 1).
                const int32_t e1 = std::min(x.end, ql);
                if (r.two_alleles) {
                    for (int32_t l = at; l < e1; ++l) row[l + 1][sl + 1] = founder_allele(r, h, x.copy, size_t(l));
                    // With ql = 3, a segment over loci [0, 5) fills rows 1 to 3 from markers 0 to
                    // 2, skips row 4, and fills row 5 from marker 3.
                    for (int32_t l = std::max(at, ql + 1); l < x.end; ++l)
                        row[l + 1][sl + 1] = founder_allele(r, h, x.copy, size_t(l - 1));
                } else {
                    const uint16_t* src = h.founder_alleles.data() + size_t(x.copy - 1) * markers;
                    for (int32_t l = at; l < e1; ++l) row[l + 1][sl + 1] = src[l];
                    for (int32_t l = std::max(at, ql + 1); l < x.end; ++l) row[l + 1][sl + 1] = src[l - 1];
                }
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
// The same from bits k to k + n - 1 (allele 2 for a 1).
void copy_strided_bits(const uint64_t* __restrict bits, int64_t k, uint16_t* __restrict out, int64_t n) {
    for (int64_t i = 0; i < n; ++i, ++k) out[2 * i] = uint16_t(1 + (bits[k / 64] >> (k % 64) & 1));
}
}  // namespace

// Fills `count` pairs for each person, one person after another, with the copy from the father in
// the even places. Only segments that meet the range are visited, so a run can be read in pieces
// of markers.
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
            // The search is by locus, while k below counts markers; `from` has been moved past the
            // trait locus for that reason.
            auto it = std::upper_bound(hp.begin(), hp.end(), from, [](int32_t k, const segment& sg) { return k < sg.end; });
            int64_t k = first;
            for (; it != hp.end() && k < last; ++it) {
                // Markers [k, e) lie in this segment.
                const int64_t end_locus = it->end;
                // With ql = 10, a segment ending at locus 15 ends at marker 14, and one ending at
                // 10 ends at marker 10. A segment of the trait locus alone gives e = k and copies
                // nothing.
                const int64_t e = std::min(last, end_locus <= ql ? end_locus : end_locus - 1);
                if (e > k && r.two_alleles)
                    copy_strided_bits(h.founder_bits.data() + size_t(it->copy - 1) * h.words, k,
                                      o + size_t(k - first) * 2 + size_t(sl), e - k);
                else if (e > k)
                    copy_strided(h.founder_alleles.data() + size_t(it->copy - 1) * markers + k,
                                 o + size_t(k - first) * 2 + size_t(sl), e - k);
                k = std::max(k, e);
            }
        }
        // A male's two slots hold the same copy on the X; the second is cleared to mark a single
        // copy. The runs are in marker numbers, so no shift for the trait locus is needed.
        if (male_of(f, p))
            for (const map_run::chromosome_run& c : r.runs) {
                if (!c.x) continue;
                for (int64_t k = std::max(first, c.first); k < std::min(last, c.first + c.count); ++k)
                    o[size_t(k - first) * 2 + 1] = 0;
            }
    }
}

}  // namespace kr

namespace kr {

namespace {

// Bit j of a byte to bit 8 j of a word.
struct byte_spread {
    // Turns one bit for each of eight markers into one byte for each: byte 5, with bits 0 and 2
    // set, becomes 0x10001.
    uint64_t of[256];
    constexpr byte_spread() : of() {
        for (int b = 0; b < 256; ++b)
            for (int j = 0; j < 8; ++j)
                if (b >> j & 1) of[b] |= uint64_t(1) << (8 * j);
    }
};
constexpr byte_spread spread_of_byte;

// Bits [s, e) (from the word at base on) of dst from src, at the same places.
void copy_bit_range(const uint64_t* src, uint64_t* dst, int64_t base, int64_t s, int64_t e) {
    for (int64_t w = s / 64; w * 64 < e; ++w) {
        // The part of word w inside the range: s = 70 and e = 130 take bits 6 to 63 of word 1 and
        // bits 0 and 1 of word 2.
        const int64_t lo = std::max(s, w * 64) - w * 64, hi = std::min(e, w * 64 + 64) - w * 64;
        const uint64_t mask = (hi - lo == 64 ? ~uint64_t(0) : ((uint64_t(1) << (hi - lo)) - 1)) << lo;
        uint64_t& d = dst[w - base];
        d = (d & ~mask) | (src[w] & mask);
    }
}

// Eight bits of words from bit `at` on (the word after the last one read must exist).
inline unsigned eight_bits(const uint64_t* words, int64_t at) {
    const int o = int(at % 64);
    const uint64_t* w = words + at / 64;
    // At offset 0 a shift by 64 would be undefined, so the word is taken as it is. At other
    // offsets w[1] is read even when the eight bits end inside w[0].
    const uint64_t v = o == 0 ? w[0] : (w[0] >> o | w[1] << (64 - o));
    return unsigned(v & 0xff);
}

}  // namespace

// Makes two bits for a person at a marker: 00 for no allele 2, 10 for one and 11 for two. It reads
// founder_bits, so r.two_alleles must hold and drop_genes_on_map must have filled them for this
// family. Work goes on whole words of markers, with no pairs written in between.
void map_bed_codes(const family_block& f, const map_run& r, const map_family& h, int64_t first, int32_t count,
                   unsigned char* out, std::vector<uint64_t>& room) {
    if (count <= 0) return;
    const int64_t ql = r.loci.qtl;
    const int64_t last = first + count;
    const int64_t base = first / 64;
    // For first = 100 and last = 200, words 1 to 3 hold the markers and one more is added, which
    // makes 4.
    const size_t span = size_t((last + 63) / 64 - base) + 1;   // a word more for eight_bits
    // Bytes a marker takes, four persons to a byte: 5 persons need 2.
    const size_t mb = size_t(f.persons + 3) / 4;
    // Two rows of bits for each of four persons. The rows are reused for the next four, so their
    // codes have to be written out before p0 moves on.
    if (room.size() < 8 * span) room.resize(8 * span);
    // The four persons of an output byte at once: person q's "allele 2 on either copy" at
    // room + 2 q span, "on both" at room + (2 q + 1) span.
    for (int p0 = 1; p0 <= f.persons; p0 += 4) {
        // The last group may have fewer than four persons; the bits of the absent ones stay 0 in
        // the output byte.
        const int np = std::min(4, f.persons - p0 + 1);
        for (int q = 0; q < np; ++q) {
            uint64_t* const high = room.data() + size_t(2 * q) * span;
            uint64_t* const low = high + span;
            for (int sl = 0; sl < 2; ++sl) {
                uint64_t* const c = sl == 0 ? high : low;
                c[span - 1] = 0;
                const haplotype& hp = h.hap[size_t(2 * (p0 + q) + sl)];
                // Marker k is locus k before the trait locus, k + 1 from it.
                const int32_t from = int32_t(first < ql ? first : first + 1);
                auto it = std::upper_bound(hp.begin(), hp.end(), from, [](int32_t k, const segment& sg) { return k < sg.end; });
                for (int64_t k = first; it != hp.end() && k < last; ++it) {
                    const int64_t end_locus = it->end;
                    const int64_t e = std::min(last, end_locus <= ql ? end_locus : end_locus - 1);
                    // Bits go to the same places as in the founder's row, with no shifting. Bits
                    // of the first and last word outside the range may be left from earlier use,
                    // but they never reach the codes.
                    if (e > k) copy_bit_range(h.founder_bits.data() + size_t(it->copy - 1) * h.words, c, base, k, e);
                    k = std::max(k, e);
                }
            }
            for (size_t w = 0; w + 1 < span; ++w) {
                // Until here the rows hold the father's and the mother's copy. Both words are read
                // before either is replaced.
                const uint64_t a = high[w], b = low[w];
                high[w] = a | b;
                low[w] = a & b;
            }
        }
        // The output is ordered by marker, so this group owns one byte in each stretch of mb
        // bytes.
        unsigned char* o = out + size_t(p0 - 1) / 4;
        const uint64_t* const bits = room.data();
        int64_t k = first;
        for (; k + 8 <= last; k += 8, o += 8 * mb) {
            const int64_t at = k - base * 64;
            uint64_t codes = 0;
            // Each byte of `codes` becomes one marker. A person's two bits are shifted by 2q: the
            // second person with one allele 2 has code 10 in bits 2 and 3, which adds 8 to the
            // byte.
            for (int q = 0; q < np; ++q)
                codes |= (spread_of_byte.of[eight_bits(bits + size_t(2 * q + 1) * span, at)] |
                          spread_of_byte.of[eight_bits(bits + size_t(2 * q) * span, at)] << 1)
                         << (2 * q);
            if (mb == 1 && std::endian::native == std::endian::little) {   // the word's bytes in order
                std::memcpy(o, &codes, 8);
            } else {
                // With more than four persons the bytes of neighbouring markers are not adjacent,
                // so each is placed mb bytes after the last; the shifts do not depend on the
                // machine's byte order.
                for (int j = 0; j < 8; ++j) o[size_t(j) * mb] = static_cast<unsigned char>(codes >> (8 * j));
            }
        }
        // The fewer than eight markers left over get the same codes, one marker at a time.
        for (; k < last; ++k, o += mb) {
            const int64_t at = k - base * 64;
            unsigned codes = 0;
            for (int q = 0; q < np; ++q) {
                const uint64_t* const high = bits + size_t(2 * q) * span;
                const uint64_t* const low = high + span;
                codes |= (unsigned(high[at / 64] >> (at % 64) & 1) << 1 | unsigned(low[at / 64] >> (at % 64) & 1)) << (2 * q);
            }
            *o = static_cast<unsigned char>(codes);
        }
    }
}

}  // namespace kr
