// Kinship over any pedigree: the kinship coefficient phi of every pair, Jacquard's Delta7 (both
// genes identical by descent, for pairs that are not inbred), the same on the X chromosome, and
// the name of each pair's relationship as the pedigree draws it.
#pragma once

#include <string>
#include <vector>

namespace kr {

// One person of a family, indexed from 0 within it.
struct kin_person {
    int father = -1;    // index of the father in the family, -1 for a founder
    int mother = -1;
    int sex = 0;        // 1 male, 2 female
    int zygote = 0;     // the MZ zygote the person belongs to (its members one genome); 0 none
    int dz = 0;         // the DZ pair the person belongs to; 0 none
    int household = 0;  // the household whose environment it shares; 0 none (see shares_household)
};

enum class relationship {
    mz, dz, siblings, half_sibs, parent_offspring, grandparent, avuncular, cousins, spouses,
    other,  // related by descent in another way (half-avuncular, cousins once removed, ...)
};

// The relationship's name in the check's rows: "MZ pairs", "DZ pairs", "siblings", ...
const char* relationship_name(relationship r);

struct kinship_table {
    int n = 0;
    std::vector<double> phi;    // n x n, phi[i * n + j]
    std::vector<double> phi_x;  // the same for the X chromosome (a male's one copy counted twice)
    // The generations from each person up to each of its ancestors (shortest line of descent),
    // n x n; 0 on the diagonal, -1 where the second is not an ancestor of the first.
    std::vector<int> up;
    const std::vector<kin_person>* persons = nullptr;

    double kin(int i, int j) const { return phi[size_t(i) * size_t(n) + size_t(j)]; }
    double kin_x(int i, int j) const { return phi_x[size_t(i) * size_t(n) + size_t(j)]; }
    // Inbreeding: the kinship of the parents (0 for a founder); on the X only a female's counts.
    double inbreeding(int i) const;
    double inbreeding_x(int i) const;
    bool ancestor(int a, int of) const { return up[size_t(of) * size_t(n) + size_t(a)] > 0; }
};

// The table of a family whose parents all lie within it; false, with why, for a parent outside
// the family, a cycle of descent, or MZ members with different parents or sexes. MZ members are
// one genome: their kinship is a person's with itself, and their children are kin as any one's.
bool kinship_of(const std::vector<kin_person>& persons, kinship_table& out, std::string& why);

// Delta7 of two persons who are not inbred: 1 for one genome (the same person or an MZ zygote),
// 0 when one descends from the other or either is a founder, and else
// phi(fi, fj) phi(mi, mj) + phi(fi, mj) phi(mi, fj) over their parents (fi, mi and fj, mj). The
// same on the X chromosome (of use for two females; a male has one copy, and no dominance).
double delta7(const kinship_table& t, int i, int j);
double delta7_x(const kinship_table& t, int i, int j);

// Whether two persons share the family environment: the whole family when nobody names a
// household (`households` false), else the members of one household.
bool shares_household(const kin_person& a, const kin_person& b, bool households);

struct kin_pair {
    int a = 0, b = 0;   // a < b; for lineal relatives, a the ancestor when it comes first
    relationship kind = relationship::other;
    double phi = 0, delta7 = 0, phi_x = 0, delta7_x = 0;
    bool inbred = false;      // either person is inbred (autosomes or X): observed only
    bool household = false;   // the two share the family environment
    // The founders from whom both descend (or who are one of them); for a pair without one (spouses),
    // those from whom either descends.
    std::vector<int> common;
};

// Every pair of the family related by descent (phi above 0) and every couple with a child
// (spouses, related or not), each once, in order of (a, b). Names follow the pedigree as
// written (the child of one MZ twin is the other's nephew), the coefficients its genomes.
void kin_pairs(const kinship_table& t, bool households, std::vector<kin_pair>& out);

}  // namespace kr
