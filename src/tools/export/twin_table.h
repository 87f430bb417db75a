// The wide twin table of OpenMx and umx users: one row per MZ pair or pair of full sibs.
#pragma once

#include <ostream>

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
twin_rows write_twin_table(std::ostream& out, const run_script& script, const pedigree_data& ped);

}  // namespace kr
