// The pairs of relatives in one family of the pedigree file, by kind.
#pragma once

#include <vector>

#include "tools/reader/run_files.h"

namespace kr {

enum class pair_kind { mz, full_sibs, parent_offspring, spouses, half_sibs };

struct relative_pair {
    int a, b;  // person indices; for parent and offspring a is the parent
    pair_kind kind;
};

// The MZ pair; every other pair of children with both parents (full sibs) or one parent
// (half sibs) in common; each child with each parent; each couple that has a child.
void family_pairs(const pedigree_data& ped, const family_record& f, std::vector<relative_pair>& out);

}  // namespace kr
