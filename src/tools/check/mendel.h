// Mendelian consistency of the children's genotypes with their parents', autosomal or X-linked.
#pragma once

#include <string>

#include "tools/reader/run_files.h"

namespace kr {

enum class mendel_verdict {
    untyped,     // an allele of the child is 0 (the co-twin's markers): not checked
    consistent,  // slot 1 from the father, slot 2 from the mother
    phase,       // explained by the parents only with the two slots swapped
    error,       // not explained by the parents
};

// One child genotype (c1 paternal, c2 maternal) against the father's and the mother's.
// X-linked: a son carries one copy, from his mother, in both slots; a daughter's slot 1 is
// her father's single copy. A parent with a 0 allele is untyped and explains anything.
mendel_verdict check_child(bool xlinked, int child_sex, int c1, int c2, int f1, int f2, int m1, int m2);

struct mendel_tally {
    long checked = 0;    // child genotypes with both alleles typed
    long errors = 0;
    long phase = 0;
    long het_males = 0;  // males (founders or not) with two different alleles at an X-linked locus
    std::string first_error;  // "family F, person P, LOCUS" of the first error
};

// The slot (0 or 1) of parent `parent` that gave the child its copy `slot` at column c, or -1
// when the parent is homozygous or untyped there or does not explain the copy.
inline int slot_given(const pedigree_data& ped, int child, int parent, int c, int slot) {
    const int a = ped.allele(child, c, slot), p1 = ped.allele(parent, c, 0), p2 = ped.allele(parent, c, 1);
    // Without branches: the genotypes are random, and so would be the branches' ways.
    const bool given = (a != 0) & (p1 != 0) & (p2 != 0) & (p1 != p2) & ((a == p1) | (a == p2));
    return given ? static_cast<int>(a == p2) : -1;
}

mendel_tally mendel_check(const run_script& script, const pedigree_data& ped);
// The persons of one family of `ped` into the tally.
void mendel_family(const run_script& script, const pedigree_data& ped, const family_record& f, mendel_tally& t);

}  // namespace kr
