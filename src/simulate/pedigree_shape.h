// The shape of a family as data: its persons in order, their parents, the rule of each one's sex and
// the MZ pairs; the layout stage fills a family in from it and gene dropping walks it.
#pragma once
#include <cstdint>
#include <vector>

namespace kr {

// How a person's sex comes about.
enum class sex_rule : uint8_t {
    male,      // 1
    female,    // 2
    drawn,     // irandom(1, 2), in the order of the persons
    of_twin,   // the co-twin's: that of its MZ twin, without a draw
};

// One person of a shape, at its position (from 1). The founders come first, and every other
// person comes after its parents.
struct shape_person {
    int32_t father = 0;   // positions of the parents; 0 for a founder
    int32_t mother = 0;
    // A parent that takes the place of the parent of its own sex (the half-sib's third founder,
    // whose sex is drawn); 0 for none.
    int32_t either = 0;
    sex_rule sex = sex_rule::drawn;
    // For a co-twin: the position of its MZ twin, whose genotypes it takes (its markers untyped),
    // without a meiosis or a draw of its own; 0 for everybody else.
    int32_t twin_of = 0;
    bool mz = false;      // a member of an MZ pair (the twin column's 2)
};

struct pedigree_shape {
    int32_t persons = 0;
    int32_t founders = 0;
    std::vector<shape_person> person;   // indexed from 1; entry 0 unused
    // Every person but the founders and the co-twins has founders as both parents, and no co-twin
    // is a parent: the shape gene dropping's two-generation loops take.
    bool two_generations = false;
    // The first generated child (the co-twin's place before it in an MZ family), the child with a
    // third founder as a parent (0 when none), and the co-twin and its twin (0 when none).
    int32_t first_child = 0;
    int32_t hs_child = 0;
    int32_t co_twin = 0;
    int32_t twin = 0;
    // The persons with an either-parent, and the co-twins, in order.
    std::vector<int32_t> with_either;
    std::vector<int32_t> co_twins;
    // The columns of the family as the layout stage copies them (from 1): parents (an
    // either-parent's child with the parents it has before the replacement), the twin column,
    // and the sex of the persons whose sex is not drawn (0 for those whose sex is; a co-twin's
    // until its twin's is known); and the persons of drawn sex, in order.
    std::vector<int32_t> father_column, mother_column, twin_column, sex_column;
    std::vector<int32_t> drawn;
    // Shapes of a file: every member of an MZ zygote carries the genotypes (markers typed); the
    // persons who may be probands (from 1; empty: every non-founder); each person's household
    // (from 1, counted from 0 in the order of the persons; empty: the whole family is one).
    bool typed_twins = false;
    std::vector<uint8_t> proband;
    std::vector<int32_t> household;
    int32_t households = 0;
};

// The summary fields (two_generations, first_child, hs_child, co_twin, twin, the mz marks, the
// lists) from the persons; false when the persons do not make a shape (a parent at or after its child, a
// founder out of place, a twin that is not a generated child).
bool finish_shape(pedigree_shape& s);

// The kinds of family made today, for nsibs children (nsibs below 0 counts as 0): father 1 (male)
// and mother 2 (female), a third founder of drawn sex in a half-sib family, the children after
// them with drawn sexes; in an MZ family the co-twin takes the first child's place and the twin
// the second's, and in a half-sib family the third founder is a parent of the first child
// outside the pair.
pedigree_shape nuclear_shape(int32_t nsibs, bool mz, bool half_sib);

}  // namespace kr
