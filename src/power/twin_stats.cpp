// Gathering the twin pairs' statistics, family by family.
#include "power/twin_stats.h"

#include <utility>

namespace kr::power {

void pair_moments::add(double x1, double x2) {
    ++n;
    const double d1 = x1 - mean1, d2 = x2 - mean2;
    mean1 += d1 / double(n);
    mean2 += d2 / double(n);
    c11 += d1 * (x1 - mean1);
    c22 += d2 * (x2 - mean2);
    c12 += d1 * (x2 - mean2);
}

bool family_twin_pair(const family_block& f, twin_pair& pair) {
    if (f.persons < f.founders + 2) return false;
    // The co-twin comes first in an MZ family, then the twin; otherwise the children in order.
    pair.first = f.founders + 1;
    pair.second = f.founders + 2;
    const bool male1 = f.sex[pair.first] == 1, male2 = f.sex[pair.second] == 1;
    if (f.mz) {
        pair.group = mz_group;
        pair.sex_group = male1 ? mzmm_group : mzff_group;
        return true;
    }
    if (f.founders != nuclear_founders) return false;   // a half-sib family gives no pair
    pair.group = dz_group;
    // An opposite-sex pair with the male twin first, as sex-limitation scripts read them.
    if (f.sex[pair.first] != f.sex[pair.second] && f.sex[pair.first] != 1) std::swap(pair.first, pair.second);
    pair.sex_group = male1 != male2 ? dzos_group : male1 ? dzmm_group : dzff_group;
    return true;
}

void add_family(twin_stats& s, const family_block& f, int32_t classes) {
    twin_pair p;
    if (!family_twin_pair(f, p)) return;
    const double x1 = f.trait[p.first], x2 = f.trait[p.second];
    s.pairs[p.group].add(x1, x2);
    s.sex_pairs[p.sex_group].add(x1, x2);
    if (classes > 0) {
        const int c1 = int(x1), c2 = int(x2);
        if (c1 >= 1 && c1 <= max_classes && c2 >= 1 && c2 <= max_classes) ++s.tables[p.group].count[c1][c2];
    }
}

}  // namespace kr::power
