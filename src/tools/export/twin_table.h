// The wide twin table of OpenMx and umx users: one row per MZ pair or pair of full sibs.
#pragma once

#include <ostream>
#include <vector>

#include "tools/reader/record_shapes.h"
#include "tools/reader/run_files.h"

namespace kr {

struct twin_rows {
    int mz = 0;
    int dz = 0;
};

// Header "fam zyg zygosity trait_T1 trait_T2 sex_T1 sex_T2", tab-separated. An MZ family gives its
// MZ pair (zyg MZ); a family of one couple without twins gives its first two children (zyg DZ),
// and zygosity splits both by sex: MZFF, MZMM, DZFF, DZMM and DZOS (opposite sexes); half-sib
// families and families with fewer than two children give no row. The trait is written as in the
// pedigree file, a two-class trait as 0 (n) and 1 (y), a class number as an integer; sex as m or f.
// A run of family shapes (`shapes` from its run record, not empty) gives instead each family's MZ
// zygotes and DZ pairs as its shape names them, in the order of their first members: a zygote or DZ
// group of three or more (triplets) gives one row, of its first two members in the file.
// Without with_header: the rows of a later family alone.
twin_rows write_twin_table(std::ostream& out, const run_script& script, const pedigree_data& ped,
                           const std::vector<record_shape>& shapes = {}, bool with_header = true);

}  // namespace kr
