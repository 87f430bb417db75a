// Family shapes as data: the summary of a shape's persons, and the shapes of today's kinds of family.
#include "simulate/pedigree_shape.h"

#include <cstddef>

namespace kr {

// Checks the persons and derives everything else in the shape from them, so it has to run again
// after any change to person. It clears its own earlier results first, which makes a repeated call
// harmless. On false the marks and lists may be half rebuilt while the columns keep their old
// contents, so such a shape must not be used.
bool finish_shape(pedigree_shape& s) {
    if (s.persons < 0 || s.founders < 0 || s.founders > s.persons || int32_t(s.person.size()) != s.persons + 1)
        return false;
    s.co_twin = s.twin = s.hs_child = 0;
    s.with_either.clear();
    s.co_twins.clear();
    int co_twins = 0;
    // Cleared in a pass of its own: a co-twin at 3 marks its twin at 4 ahead of the main loop, and
    // clearing 4 on arrival would lose that mark.
    for (int p = 1; p <= s.persons; ++p) s.person[p].mz = false;
    for (int p = 1; p <= s.persons; ++p) {
        const shape_person& x = s.person[p];
        if (p <= s.founders) {
            if (x.father != 0 || x.mother != 0 || x.either != 0 || x.twin_of != 0 || x.sex == sex_rule::of_twin)
                return false;
            continue;
        }
        if (x.twin_of != 0) {
            const int t = x.twin_of;
            // The twin must itself be generated, so a co-twin cannot point to another co-twin;
            // several co-twins may share one twin.
            if (t <= s.founders || t > s.persons || t == p || s.person[t].twin_of != 0 || x.sex != sex_rule::of_twin)
                return false;
            s.person[p].mz = s.person[t].mz = true;
            s.co_twins.push_back(p);
            if (++co_twins == 1) {
                s.co_twin = p;
                s.twin = t;
            }
        } else if (x.sex == sex_rule::of_twin) {
            return false;
        }
        // Parents come before their child: a co-twin's are its twin's, before the twin.
        const int before = x.twin_of != 0 ? x.twin_of : p;
        // Zero fails here too, so every non-founder needs both parents, while either may stay 0.
        for (int parent : {x.father, x.mother})
            if (parent < 1 || parent >= before) return false;
        if (x.either < 0 || x.either >= before) return false;
        if (x.either != 0) s.with_either.push_back(p);
        if (x.either != 0 && s.hs_child == 0) s.hs_child = p;
    }
    // A co-twin's descendants come after its twin, whose meiosis gives it its genes.
    for (int p = s.founders + 1; p <= s.persons; ++p)
        for (int parent : {s.person[p].father, s.person[p].mother, s.person[p].either})
            if (parent > 0 && s.person[parent].twin_of > p) return false;

    const size_t n = size_t(s.persons) + 1;
    for (std::vector<int32_t>* c : {&s.father_column, &s.mother_column, &s.twin_column, &s.sex_column})
        c->assign(n, 0);
    s.drawn.clear();
    for (int p = 1; p <= s.persons; ++p) {
        const shape_person& x = s.person[p];
        s.father_column[p] = x.father;
        s.mother_column[p] = x.mother;
        s.twin_column[p] = x.mz ? 2 : 1;
        s.sex_column[p] = x.sex == sex_rule::male ? 1 : x.sex == sex_rule::female ? 2 : 0;
        // A co-twin is not listed, so an MZ pair costs one sex draw.
        if (x.sex == sex_rule::drawn) s.drawn.push_back(p);
    }

    s.first_child = s.founders + (co_twins > 0 ? 2 : 1);
    // Besides the parents' generation, the places count: with 2 founders the single co-twin must
    // be 3 and its twin 4.
    bool two = co_twins == 0 || (co_twins == 1 && s.co_twin == s.founders + 1 && s.twin == s.founders + 2);
    for (int p = s.founders + 1; p <= s.persons && two; ++p) {
        const shape_person& x = s.person[p];
        two = x.father <= s.founders && x.mother <= s.founders && x.either <= s.founders;
    }
    s.two_generations = two;
    return true;
}

pedigree_shape nuclear_shape(int32_t nsibs, bool mz, bool half_sib) {
    if (nsibs < 0) nsibs = 0;
    pedigree_shape s;
    s.founders = half_sib ? 3 : 2;
    s.persons = s.founders + nsibs;
    s.person.assign(std::size_t(s.persons) + 1, shape_person{});
    s.person[1].sex = sex_rule::male;
    s.person[2].sex = sex_rule::female;
    if (half_sib) s.person[3].sex = sex_rule::drawn;
    // A pair needs two children; with one, mz has no effect.
    const bool pair = mz && nsibs > 1;
    const int first = s.founders + (pair ? 2 : 1);   // the first generated child
    for (int p = s.founders + 1; p <= s.persons; ++p) {
        shape_person& x = s.person[p];
        x.father = 1;
        x.mother = 2;
        x.sex = sex_rule::drawn;
    }
    if (pair) {
        s.person[s.founders + 1].twin_of = s.founders + 2;
        s.person[s.founders + 1].sex = sex_rule::of_twin;
    }
    // With twins the co-twin and the twin come first, so the third founder's child is the first
    // generated child outside the pair.
    const int half = pair ? s.founders + 3 : first;
    // With 3 founders and a pair at 4 and 5, half is 6; when nsibs is 2 there is no person 6, and
    // the third founder stays childless.
    if (half_sib && half <= s.persons) s.person[half].either = 3;
    finish_shape(s);
    return s;
}

}  // namespace kr
