// The statistics of one replicate's twin pairs, gathered as its families are made: per zygosity
// group the pair count, the means and the centred cross-products of the twins' values, and for a
// trait of classes the table of the twins' classes.
#pragma once
#include <cstdint>

#include "model/settings.h"
#include "simulate/family_block.h"

namespace kr::power {

// The twin models pool the pairs in two groups, MZ and DZ.
enum : int { mz_group = 0, dz_group = 1, group_count = 2 };
// The sex-limitation models take them in five, by zygosity and the twins' sexes; an opposite-sex
// pair has its male first.
enum : int { mzff_group = 0, mzmm_group, dzff_group, dzmm_group, dzos_group, sex_group_count };

// Running means and centred cross-products (updated one pair at a time, so that a large trait
// mean costs no digits): sum over pairs of (x1 - mean1)(x2 - mean2) is c12, and so on.
struct pair_moments {
    int64_t n = 0;
    double mean1 = 0, mean2 = 0;
    double c11 = 0, c22 = 0, c12 = 0;
    void add(double x1, double x2);
};

// Counts of the pairs by the first twin's class (row) and the second's (column), classes from 1.
struct class_table {
    double count[max_classes + 1][max_classes + 1] = {};   // whole numbers but for expected tables
};

struct twin_stats {
    int32_t classes = 0;   // 0: a quantitative trait; else the number of classes
    pair_moments pairs[group_count];
    class_table tables[group_count];
    pair_moments sex_pairs[sex_group_count];   // the same pairs by sex group
};

// The family's twin pair as kinroll-export --twins takes it: an MZ family's MZ pair, or the first
// two children of a family of one couple (of opposite sexes, the male first); positions in the
// block and the group. False: none.
struct twin_pair {
    int first = 0, second = 0, group = 0, sex_group = 0;
};
bool family_twin_pair(const family_block& f, twin_pair& pair);

// Adds the family's pair, if it has one.
void add_family(twin_stats& s, const family_block& f, int32_t classes);

}  // namespace kr::power
