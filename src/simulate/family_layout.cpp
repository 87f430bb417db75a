// The family layout stage: kind of family, founders, generated children and the MZ pair.
#include "simulate/family_layout.h"

#include "support/random.h"

namespace kr {

void make_layout(family_block& f, const model_settings& m, family_counters& n) {
    f.mz = n.mz_made < m.mzfam && m.nsibs > 1;
    if (f.mz) ++n.mz_made;

    const bool hs = n.hs_made < m.halfsibs && (!f.mz || m.nsibs > 2);
    if (hs) {
        ++n.hs_made;
        f.founders = max_founders;
        // With twins the co-twin and the twin take positions 4 and 5, so the third
        // founder's child is the first generated child outside the pair.
        f.hs_child = f.mz ? f.founders + 3 : 4;
    } else {
        f.founders = nuclear_founders;
        f.hs_child = 0;
    }
    f.persons = f.founders + m.nsibs;
    if (f.persons > max_persons) f.persons = max_persons;   // never past the block
    if (f.persons < f.founders) f.persons = f.founders;

    for (int p = 1; p <= f.founders; ++p) {
        f.id[p] = p;
        f.father[p] = 0;
        f.mother[p] = 0;
        f.twin[p] = 1;
        f.sex[p] = p == 1 ? 1 : p == 2 ? 2 : irandom(1, 2);
    }

    for (int p = first_generated_child(f); p <= f.persons; ++p) {
        f.id[p] = p;
        f.father[p] = 1;
        f.mother[p] = 2;
        if (p == f.hs_child) {
            if (f.sex[half_sib_parent] == 1)
                f.father[p] = half_sib_parent;
            else
                f.mother[p] = half_sib_parent;
        }
        f.sex[p] = irandom(1, 2);
        f.twin[p] = 1;
    }

    if (f.mz) {
        const int co = f.founders + 1, tw = f.founders + 2;
        f.twin[tw] = 2;
        f.id[co] = co;
        f.father[co] = f.father[tw];
        f.mother[co] = f.mother[tw];
        f.sex[co] = f.sex[tw];
        f.twin[co] = 2;
    }
}

}  // namespace kr
