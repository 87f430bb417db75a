// Enumeration of MZ, sib, half-sib, parent-offspring and spouse pairs within a family.
#include "tools/check/relatives.h"

#include <algorithm>

namespace kr {

void family_pairs(const pedigree_data& ped, const family_record& f, std::vector<relative_pair>& out) {
    out.clear();
    const int end = f.first + f.count;
    for (int i = f.first; i < end; ++i) {
        const person_record& c = ped.persons[i];
        if (c.founder()) continue;
        out.push_back({c.father_index, i, pair_kind::parent_offspring});
        out.push_back({c.mother_index, i, pair_kind::parent_offspring});
        for (int j = f.first; j < i; ++j) {
            const person_record& d = ped.persons[j];
            if (d.founder()) continue;
            const bool mz = (j == f.mz_first && i == f.mz_second) || (i == f.mz_first && j == f.mz_second);
            const int shared = (c.father == d.father) + (c.mother == d.mother);
            if (mz) out.push_back({j, i, pair_kind::mz});
            else if (shared == 2) out.push_back({j, i, pair_kind::full_sibs});
            else if (shared == 1) out.push_back({j, i, pair_kind::half_sibs});
        }
    }
    // Each couple that has a child, in the order of their first child.
    const size_t spouses = out.size();
    for (int i = f.first; i < end; ++i) {
        const person_record& c = ped.persons[i];
        if (c.founder()) continue;
        const relative_pair couple{c.father_index, c.mother_index, pair_kind::spouses};
        if (std::find_if(out.begin() + static_cast<std::ptrdiff_t>(spouses), out.end(), [&](const relative_pair& r) {
                return r.a == couple.a && r.b == couple.b;
            }) == out.end())
            out.push_back(couple);
    }
}

}  // namespace kr
