// The family layout stage: the kind of family, and its persons, parents and sexes from the shape.
#include "simulate/family_layout.h"

#include "simulate/draw_runs.h"
#include "numeric/random.h"

namespace kr {

// Chooses which of four kinds the next family is, copies that kind's prepared pedigree columns
// into the block, then settles what the columns leave open: drawn sexes, parents that depend on a
// drawn sex, and co-twins. The block keeps a pointer to its shape, which make_layout takes from
// the counters, so the counters must outlive the block's use of it.
family_shapes family_shapes_of(int32_t nsibs) {
    family_shapes s;
    s.nsibs = nsibs;
    s.made = true;
    s.nuclear = nuclear_shape(nsibs, false, false);
    s.mz = nuclear_shape(nsibs, true, false);
    s.half_sib = nuclear_shape(nsibs, false, true);
    s.mz_half_sib = nuclear_shape(nsibs, true, true);
    return s;
}

namespace {

inline __attribute__((always_inline)) const pedigree_shape& choose(const model_settings& m, family_counters& n) {
    if (!n.shapes.made || n.shapes.nsibs != m.nsibs) n.shapes = family_shapes_of(m.nsibs);
    const bool mz = n.mz_made < m.mzfam && m.nsibs > 1;
    if (mz) ++n.mz_made;
    // The two counts run independently, so one family can use up both. With mzfam 2, halfsibs 1
    // and nsibs 3 the first family is both kinds, the second MZ, the third nuclear; with nsibs 2
    // the half-sib family waits until the third.
    const bool hs = n.hs_made < m.halfsibs && (!mz || m.nsibs > 2);
    if (hs) ++n.hs_made;
    const family_shapes& s = n.shapes;
    return mz ? (hs ? s.mz_half_sib : s.mz) : (hs ? s.half_sib : s.nuclear);
}

inline __attribute__((always_inline)) void lay_out_family(family_block& f, const pedigree_shape& s, generator& g) {
    // Grown before the column pointers below are taken, since a resize can move the vectors.
    if (s.persons > f.room_persons()) f.make_room(s.persons, f.hap.genes(), f.poly.genes());
    f.shape = &s;
    f.persons = s.persons;
    f.founders = s.founders;
    f.mz = s.co_twin != 0;
    f.hs_child = s.hs_child;
    int32_t *const id = f.id.data(), *const father = f.father.data(), *const mother = f.mother.data(),
                   *const sex = f.sex.data(), *const twin = f.twin.data();
    const int32_t *const fa = s.father_column.data(), *const mo = s.mother_column.data(),
                         *const tw = s.twin_column.data(), *const sx = s.sex_column.data();
    for (int p = 1; p <= s.persons; ++p) {
        id[p] = p;
        father[p] = fa[p];
        mother[p] = mo[p];
        twin[p] = tw[p];
        sex[p] = sx[p];
    }
    const int ndrawn = int(s.drawn.size());
    const double* u = draws_of(g, ndrawn, f.long_draws);   // irandom(1, 2) for each, in order
    for (int k = 0; k < ndrawn; ++k) sex[s.drawn[size_t(k)]] = pick_of_two(1, u[k]);
    // Needs the drawn sexes above. An either-parent drawn female replaces only the mother; the
    // father stays as the column gave it.
    for (const int32_t p : s.with_either) {   // the parent of the either-parent's own sex is replaced
        const int32_t e = s.person[size_t(p)].either;
        if (sex[e] == 1)
            father[p] = e;
        else
            mother[p] = e;
    }
    // Last, because the twin's sex and parents are final only after the two loops above.
    for (const int32_t p : s.co_twins) {
        const int32_t t = s.person[size_t(p)].twin_of;
        sex[p] = sex[t];
        father[p] = father[t];
        mother[p] = mother[t];
    }
}

}  // namespace

const pedigree_shape& choose_shape(const model_settings& m, family_counters& n) { return choose(m, n); }

void lay_out(family_block& f, const pedigree_shape& s, generator& g) { lay_out_family(f, s, g); }

void make_layout(family_block& f, const model_settings& m, family_counters& n, generator& g) {
    lay_out_family(f, choose(m, n), g);
}

}  // namespace kr
