// kinroll-check over a run of family shapes (`read families`): the structure of every family held
// to its shape as the run record gives it, and the correlation of every kind of relatives held to
// the value that kinship gives (2 phi times the additive variance, Delta7 times the dominance
// variance, the family environment within a household; X-linked loci by the X kinships).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tools/check/check_table.h"
#include "tools/check/family_stats.h"
#include "tools/check/kinship.h"
#include "tools/check/model_expectations.h"
#include "tools/reader/record_shapes.h"
#include "tools/reader/run_files.h"

namespace kr {

// A group of pairs whose expected correlation is one: their relationship and coefficients.
struct kin_group {
    relationship kind = relationship::other;
    double phi = 0, delta7 = 0, phi_x = 0, delta7_x = 0;
    bool household = false, inbred = false;
    int sex_a = 0, sex_b = 0;  // X-linked runs: the sexes (the first the male of a mixed pair); else 0
    auto key() const { return std::tie(kind, phi, delta7, phi_x, delta7_x, household, inbred, sex_a, sex_b); }
    bool operator<(const kin_group& o) const { return key() < o.key(); }
};

// The expected correlation of a group: its covariance over the trait variances of its two
// persons (a male's with the hemizygous trait locus on the X). NaN for inbred pairs.
double kin_correlation(const trait_expectations& e, const kin_group& g, bool xlinked);

// The three readings of run_checks over a shape run.
struct kinship_check {
    std::vector<record_shape> shapes;
    bool xlinked = false;
    carrier_chances carriers;

    struct group_sums {
        family_sums pairs;
        double carrier_families = 0;   // expected families with a carrier founder, of those with such pairs
    };
    std::map<kin_group, group_sums> groups;
    // The structure: families of a shape unlike its first (parents, or MZ members and twin codes),
    // beyond the shapes of the record, and each shape's founders in its first family.
    long unlike = 0, beyond = 0, shape_mz_families = 0;
    std::string first_unlike;
    std::vector<int> founders;       // per shape, -1 before its first family
    std::vector<std::vector<int>> parents;  // per shape, its first family's parents (2 per person)
    bool summing = false;

    // Cached pairs of each family structure met, up to this many structures.
    static constexpr size_t structures_kept = 256;
    std::map<std::vector<int>, std::vector<kin_pair>> pairs_of;
    std::vector<int> structure;
};

void kinship_begin(kinship_check& k, const std::vector<record_shape>& shapes, bool xlinked,
                   const carrier_chances& carriers);
// The first reading: each family's structure, and the groups its pairs fall into.
void kinship_first_family(kinship_check& k, const pedigree_data& ped, const family_record& f);
// Before the second reading: the sums of every group.
std::vector<family_sums*> kinship_sums(kinship_check& k);
// The second and third readings: each family's pairs added to their groups' sums.
void kinship_family(kinship_check& k, const pedigree_data& ped, const family_record& f, double centre);

// The counts of a shape run: families, persons, founders, children and MZ families against its
// shapes (founders and children as each shape's first family has them), and the families unlike
// their shape (expected 0), in place of the counts of today's kinds of family.
void shape_count_rows(const kinship_check& k, const pedigree_data& families, std::vector<check_row>& rows);

// One correlation row for each group, in place of those of today's kinds of relatives. `expect`
// gives the expected range of a group's correlation; `no_expected`, when not empty, why there is
// none (for the note); `guard` gets each row with its group and the expected families with a
// carrier founder from whom a pair of it descends.
void kinship_correlation_rows(const kinship_check& k, std::vector<check_row>& rows,
                              const std::function<expected_range(const kin_group&)>& expect,
                              const std::string& no_expected,
                              const std::function<void(check_row&, const kin_group&, double)>& guard);

// A group's covariance from a rare trait-locus genotype rests on the families in which a founder
// of its pairs carries it; over fewer than this many expected ones its correlation is far from
// normal (calibration runs of the shipped shapes saw |z| near 6 over 20 of them, X-linked, a male
// carrier's value doubled): no z.
constexpr int fewest_carrier_families_of_kin = 50;

}  // namespace kr
