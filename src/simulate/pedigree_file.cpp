// The pedigree file's records: family, person, parents, sex, twin, trait, then genotype pairs.
#include "simulate/pedigree_file.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "model/pedigree_columns.h"
#include "simulate/transmission.h"
#include "text/layout_rows.h"
#include "text/streams.h"

namespace kr {

namespace {

// Letters of the sex codes and of the classes of a two-class trait, one character each.
constexpr std::string_view sx[3] = {" ", "m", "f"};
constexpr std::string_view aff[3] = {" ", "n", "y"};

std::string_view code_letter(const std::string_view (&table)[3], int code) {
    return table[uint32_t(code) < 3u ? code : 0];
}

// The statements of a line.
constexpr const char* person_two_class = "(i6,3(1x,i6),1x,a1,1x,i1,1x,a1,$)";
constexpr const char* person_real = "(i6,3(1x,i6),1x,a1,1x,i1,1x,f12.6,$)";
constexpr const char* genotype_piece = "(1x,i2,1x,i2,$)";

// The genotype columns of the print level: loci 1 to nloci but `skipped`, then nqtl polygenes;
// without the markers only the trait locus (when the level has it) and the polygenes.
struct genotype_columns {
    int nloci, skipped, nqtl;
    bool markers = true;
};
genotype_columns genotype_columns_of(const model_settings& m) {
    const pedigree_columns columns = columns_at(m.plevel, m.genotypes == genotypes_text);
    return {block_nloci(m), columns.trait_locus ? 0 : m.map.qtl_locus, columns.polygenes ? block_nqtl(m) : 0,
            columns.markers};
}

// Where the genotype pairs of a line lie, in file order: the loci before the one left out,
// those after it, the polygenes; the runs that hold any. What the writer reads of the family's
// alleles.
genotype_runs genotype_runs_of(const genotype_columns& c, int qtl_column) {
    const int cut = c.skipped >= 1 && c.skipped <= c.nloci ? c.skipped : c.nloci + 1;
    genotype_runs g;
    if (!c.markers) {
        const genotype_runs::run left[2] = {{false, qtl_column, c.skipped == 0 && qtl_column >= 1 && qtl_column <= c.nloci ? 1 : 0},
                                            {true, 1, c.nqtl}};
        for (const auto& r : left)
            if (r.count > 0) g.runs[g.n++] = r;
        return g;
    }
    const genotype_runs::run all[max_genotype_spans] = {{false, 1, cut - 1}, {false, cut + 1, c.nloci - cut}, {true, 1, c.nqtl}};
    for (const auto& r : all)
        if (r.count > 0) g.runs[g.n++] = r;
    return g;
}
constexpr int locus_slots = int(sizeof(int32_t[3]) / sizeof(int32_t));   // a locus's slots in a row
inline void genotype_spans_of(const family_block& f, const genotype_runs& g, int p, statement_span* spans) {
    constexpr int stride = locus_slots;
    static_assert(sizeof f.poly[p][1] == sizeof(int32_t[locus_slots]) && sizeof f.hap[p][1] == sizeof f.poly[p][1]);
    const int32_t* const hap = &f.hap[p][0][1];
    const int32_t* const poly = &f.poly[p][0][1];
    const int n = g.n;
    for (int k = 0; k < n; ++k) {
        const genotype_runs::run& r = g.runs[k];
        spans[k] = {(r.polygenes ? poly : hap) + ptrdiff_t(r.from) * stride, r.count, stride};
    }
}

// The lines of a family as rows of the line plan: line k is person k + 1. What the writer reads
// of the family block, the columns through pointers of their own (which the writer's copy of
// the rows keeps where the bytes it writes cannot be taken to change them).
template <bool two_class>
struct person_rows {
    const family_block* f;
    const genotype_runs* g;
    int32_t famno;
    const int32_t *id, *father, *mother, *sex, *twin;
    const double* trait;
    person_rows(const family_block& b, const genotype_runs& runs)
        : f(&b), g(&runs), famno(b.famno), id(b.id.data() + 1), father(b.father.data() + 1), mother(b.mother.data() + 1),
          sex(b.sex.data() + 1), twin(b.twin.data() + 1), trait(b.trait.data() + 1) {}
    static constexpr row_field fields[] = {row_field::integer, row_field::integer, row_field::integer,
                                           row_field::integer, row_field::text,    row_field::integer,
                                           two_class ? row_field::text : row_field::real, row_field::statements};
    static constexpr int max_spans = max_genotype_spans;
    static constexpr int span_stride = locus_slots;
    static constexpr int text_bytes = 1;   // the letters of the sex and the class
    template <int K>
    int32_t integer(int line) const {
        if constexpr (K == 0) return famno;
        else if constexpr (K == 1) return id[line];
        else if constexpr (K == 2) return father[line];
        else if constexpr (K == 3) return mother[line];
        else return twin[line];
    }
    template <int K>
    std::string_view text(int line) const {
        if constexpr (K == 0) return code_letter(sx, sex[line]);
        else return code_letter(aff, static_cast<int>(trait[line]));
    }
    template <int K>
    double real(int line) const { return trait[line]; }
    template <int K>
    int spans(statement_span* out, ptrdiff_t* line_bytes) const {
        genotype_spans_of(*f, *g, 1, out);
        const ptrdiff_t hap_bytes = ptrdiff_t(f->hap.row_bytes()), poly_bytes = ptrdiff_t(f->poly.row_bytes());
        const int n = g->n;
        for (int k = 0; k < n; ++k) line_bytes[k] = g->runs[k].polygenes ? poly_bytes : hap_bytes;
        return n;
    }
};

}  // namespace

record_plan record_plan_of(const model_settings& m) { return record_plan_of(m, block_nloci(m), m.map.qtl_locus); }

record_plan record_plan_of(const model_settings& m, int nloci, int qtl_locus) {
    const pedigree_columns columns = columns_at(m.plevel, m.genotypes == genotypes_text);
    const genotype_columns c{nloci, columns.trait_locus ? 0 : qtl_locus, columns.polygenes ? block_nqtl(m) : 0,
                             columns.markers};
    record_plan r;
    r.nloci = c.nloci;
    r.skipped = c.skipped;
    r.nqtl = c.nqtl;
    r.two_class = m.nclass == 2;
    r.runs = genotype_runs_of(c, qtl_locus);
    r.npieces = 0;
    for (int k = 0; k < r.runs.n; ++k) r.npieces += r.runs.runs[k].count;
    r.line = line_plan({{r.two_class ? person_two_class : person_real}, {genotype_piece, r.npieces, r.runs.n}});
    return r;
}

void write_family(int stream, const family_block& f, const model_settings&, record_plan& r) {
    const int n = f.persons < f.room_persons() ? f.persons : f.room_persons();
    if (r.two_class) write_rows(stream, r.line, person_rows<true>(f, r.runs), n);
    else write_rows(stream, r.line, person_rows<false>(f, r.runs), n);
}

void write_family(int stream, const family_block& f, const model_settings& m) {
    record_plan r = record_plan_of(m);
    write_family(stream, f, m, r);
}

void write_family_by_layouts(int stream, const family_block& f, const model_settings& m) {
    const genotype_runs g = genotype_runs_of(genotype_columns_of(m), m.map.qtl_locus);
    std::vector<int32_t> pieces;
    statement_span spans[max_genotype_spans];
    for (int p = 1; p <= f.persons; ++p) {
        const std::string_view sex = code_letter(sx, f.sex[p]);
        if (m.nclass == 2) {
            write_with_layout(stream, person_two_class,
                              {f.famno, f.id[p], f.father[p], f.mother[p], sex, f.twin[p],
                               code_letter(aff, static_cast<int>(f.trait[p]))});
        } else {
            write_with_layout(stream, person_real,
                              {f.famno, f.id[p], f.father[p], f.mother[p], sex, f.twin[p], f.trait[p]});
        }
        genotype_spans_of(f, g, p, spans);
        pieces.clear();
        for (int j = 0; j < g.n; ++j)
            for (int k = 0; k < spans[j].count; ++k)
                pieces.insert(pieces.end(), spans[j].at + k * spans[j].stride, spans[j].at + k * spans[j].stride + 2);
        write_with_layout_each(stream, genotype_piece, pieces.data(), 2, int(pieces.size() / 2));
        write_empty_line(stream);
    }
}

}  // namespace kr
