// IBD segments of a family's pairs from their copies' founder labels.
#include "simulate/ibd_segments.h"

#include <algorithm>
#include <cinttypes>

#include "model/run_record_fields.h"

namespace kr {

// Finds where two persons of a family carry the same founder copies and prints each stretch as a
// line. For each pair and chromosome, write_ibd_segments walks the four haplotypes together from
// one segment end to the next, and shared_copies counts what is shared in between. A change of
// that count closes the open stretch, which segment_writer trims to markers and prints if the
// count was above 0.
std::string ibd_file_name(std::string_view pedigree_name) { return run_file_name(pedigree_name, ".seg"); }

namespace {

// The copies two persons share at one locus: the intersection of their copies as multisets, a
// male's X copy taken once.
int shared_copies(int32_t a0, int32_t a1, bool a_one, int32_t b0, int32_t b1, bool b_one) {
    int32_t a[2] = {a0, a1}, b[2] = {b0, b1};
    const int na = a_one ? 1 : 2, nb = b_one ? 1 : 2;
    // A copy of b is matched once only: (5 5) against (5 7) gives 1, and (5 7) against (7 5) gives
    // 2.
    bool used[2] = {false, false};
    int n = 0;
    for (int i = 0; i < na; ++i)
        for (int j = 0; j < nb; ++j)
            if (!used[j] && a[i] == b[j]) {
                used[j] = true;
                ++n;
                break;
            }
    return n;
}

struct segment_writer {
    std::FILE* out;
    const family_block& f;
    const map_run& r;
    const map_file_data& l;

    // Loci [s, e) of chromosome c shared in `state` copies, as one line over their markers.
    void line(int p, int q, int32_t c, int32_t s, int32_t e, int state) const {
        // The trait locus has a place among the loci but is no marker, so a stretch may not begin
        // or end on it; a stretch of that locus alone prints nothing.
        const int32_t ql = r.loci.qtl;
        if (s == ql) ++s;
        if (e - 1 == ql) --e;
        if (s >= e) return;
        const size_t a = size_t(s), b = size_t(e - 1);
        char bp[2][24];
        for (int k = 0; k < 2; ++k) {
            const int64_t v = l.bp[k == 0 ? a : b];
            if (v < 0) std::snprintf(bp[k], sizeof bp[k], "NA");
            else std::snprintf(bp[k], sizeof bp[k], "%" PRId64, v);
        }
        std::fprintf(out, "%d_%d\t%d_%d\t%s\t%s\t%s\tIBD%d\t%.6f\t%.6f\t%.6f\n", f.famno, f.id[p], f.famno, f.id[q],
                     l.chromosomes[size_t(c)].name.c_str(), bp[0], bp[1], state, l.cm[a], l.cm[b], l.cm[b] - l.cm[a]);
    }
};

}  // namespace

void write_ibd_segments(std::FILE* out, const family_block& f, const map_run& r, const map_family& h) {
    const map_file_data& l = r.loci.loci;
    const segment_writer w{out, f, r, l};
    for (int p = 1; p <= f.persons; ++p)
        for (int q = p + 1; q <= f.persons; ++q) {
            const haplotype* hs[4] = {&h.hap[size_t(2 * p)], &h.hap[size_t(2 * p + 1)], &h.hap[size_t(2 * q)],
                                      &h.hap[size_t(2 * q + 1)]};
            for (int32_t c = 0; c < int32_t(l.chromosomes.size()); ++c) {
                const map_chromosome& x = l.chromosomes[size_t(c)];
                if (x.count == 0) continue;
                const bool p_one = x.x && male_of(f, p), q_one = x.x && male_of(f, q);
                haplotype::const_iterator it[4];
                // Segment ends are exclusive, so the first segment with an end past x.first is the
                // one that covers the chromosome's first locus.
                for (int k = 0; k < 4; ++k)
                    it[k] = std::upper_bound(hs[k]->begin(), hs[k]->end(), x.first,
                                             [](int32_t v, const segment& sg) { return v < sg.end; });
                const int32_t end = x.first + x.count;
                int32_t at = x.first, open = x.first;
                int state = -1;
                while (at < end) {
                    // Starting from the chromosome's end stops a segment that runs on into the
                    // next chromosome. With segment ends 10, 25, 40 and 40 and end = 40, the steps
                    // stop at 10, 25 and 40.
                    int32_t next = end;
                    for (int k = 0; k < 4; ++k) next = std::min(next, it[k]->end);
                    const int now = shared_copies(it[0]->copy, it[1]->copy, p_one, it[2]->copy, it[3]->copy, q_one);
                    // Only the count is compared, so neighbouring stretches with the same count
                    // join even where the shared copy differs.
                    if (now != state) {
                        if (state > 0) w.line(p, q, c, open, at, state);
                        state = now;
                        open = at;
                    }
                    at = next;
                    for (int k = 0; k < 4; ++k)
                        if (it[k]->end == next) ++it[k];
                }
                // The last stretch meets no change of state inside the loop and is written here.
                if (state > 0) w.line(p, q, c, open, end, state);
            }
        }
}

}  // namespace kr
