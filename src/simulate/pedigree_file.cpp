// The pedigree file's records: family, person, parents, sex, twin, trait, then genotype pairs.
#include "simulate/pedigree_file.h"

#include <string_view>

#include "model/pedigree_columns.h"
#include "simulate/transmission.h"
#include "support/streams.h"

namespace kr {

namespace {

// Letters of the sex codes and of the classes of a two-class trait.
constexpr std::string_view sx[3] = {" ", "m", "f"};
constexpr std::string_view aff[3] = {" ", "n", "y"};

std::string_view code_letter(const std::string_view (&table)[3], int code) {
    return code == 1 || code == 2 ? table[code] : table[0];
}

}  // namespace

void write_family(int stream, const family_block& f, const model_settings& m) {
    const pedigree_columns columns = columns_at(m.plevel);
    const int nloci = block_nloci(m);
    const int nqtl = columns.polygenes ? block_nqtl(m) : 0;
    const int skipped = columns.trait_locus ? 0 : m.map.qtl_locus;

    for (int p = 1; p <= f.persons; ++p) {
        const std::string_view sex = code_letter(sx, f.sex[p]);
        if (m.nclass == 2) {
            write_with_layout(stream, "(i6,3(1x,i6),1x,a1,1x,i1,1x,a1,$)",
                              {f.famno, f.id[p], f.father[p], f.mother[p], sex, f.twin[p],
                               code_letter(aff, static_cast<int>(f.trait[p]))});
        } else {
            write_with_layout(stream, "(i6,3(1x,i6),1x,a1,1x,i1,1x,f12.6,$)",
                              {f.famno, f.id[p], f.father[p], f.mother[p], sex, f.twin[p], f.trait[p]});
        }
        // One locus piece per locus in map order, then one per polygene.
        int32_t pieces[2 * (block_loci + block_polygenes)];
        int n = 0;
        for (int i = 1; i <= nloci; ++i) {
            if (i == skipped) continue;
            pieces[n++] = f.hap[p][i][1];
            pieces[n++] = f.hap[p][i][2];
        }
        for (int j = 1; j <= nqtl; ++j) {
            pieces[n++] = f.poly[p][j][1];
            pieces[n++] = f.poly[p][j][2];
        }
        write_with_layout_each(stream, "(1x,i2,1x,i2,$)", pieces, 2, n / 2);
        write_empty_line(stream);
    }
}

}  // namespace kr
