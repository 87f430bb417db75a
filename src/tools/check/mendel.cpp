// Counting child genotypes that their parents do not explain, per locus and slot.
#include "tools/check/mendel.h"

namespace kr {

namespace {

bool from(int p1, int p2, int a) { return p1 == 0 || p2 == 0 || a == p1 || a == p2; }

inline mendel_verdict verdict_of(bool xlinked, int child_sex, int c1, int c2, int f1, int f2, int m1, int m2) {
    if (c1 == 0 || c2 == 0) return mendel_verdict::untyped;
    if (xlinked && child_sex == 1) {
        if (c1 != c2 || !from(m1, m2, c2)) return mendel_verdict::error;
        return mendel_verdict::consistent;
    }
    if (from(f1, f2, c1) && from(m1, m2, c2)) return mendel_verdict::consistent;
    if (from(f1, f2, c2) && from(m1, m2, c1)) return mendel_verdict::phase;
    return mendel_verdict::error;
}

}  // namespace

mendel_verdict check_child(bool xlinked, int child_sex, int c1, int c2, int f1, int f2, int m1, int m2) {
    return verdict_of(xlinked, child_sex, c1, c2, f1, f2, m1, m2);
}

mendel_tally mendel_check(const run_script& script, const pedigree_data& ped) {
    mendel_tally t;
    for (const family_record& f : ped.families) mendel_family(script, ped, f, t);
    return t;
}

void mendel_family(const run_script& script, const pedigree_data& ped, const family_record& f, mendel_tally& t) {
    for (int i = f.first; i < f.first + f.count; ++i) {
        const person_record& p = ped.persons[i];
        for (int c = 0; c < ped.ncols; ++c) {
            const bool x = script.columns[c].xlinked;
            const int a1 = ped.allele(i, c, 0), a2 = ped.allele(i, c, 1);
            if (x && p.sex == 1 && a1 != 0 && a2 != 0 && a1 != a2) ++t.het_males;
            if (p.founder()) continue;
            const int fa = p.father_index, mo = p.mother_index;
            const mendel_verdict v = verdict_of(x, p.sex, a1, a2, ped.allele(fa, c, 0), ped.allele(fa, c, 1),
                                                 ped.allele(mo, c, 0), ped.allele(mo, c, 1));
            if (v == mendel_verdict::untyped) continue;
            ++t.checked;
            if (v == mendel_verdict::phase) ++t.phase;
            if (v == mendel_verdict::error) {
                if (t.errors == 0)
                    t.first_error = "family " + std::to_string(p.famno) + ", person " + std::to_string(p.id) +
                                    ", " + script.columns[c].name;
                ++t.errors;
            }
        }
    }
}

}  // namespace kr
