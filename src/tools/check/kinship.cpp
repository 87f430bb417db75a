// Kinship coefficients by the recursion over parents (a person's kinship with anyone who does not
// descend from it is the mean of its parents' with that one), in an order with parents first.
#include "tools/check/kinship.h"

#include <algorithm>
#include <utility>

namespace kr {

namespace {

// Kinship is filled in for a family one person at a time, parents first, so that each new row
// needs only rows already finished. kinship_of checks the parent links, orders the persons, and
// writes three n by n tables: autosomal kinship, X kinship and generations up to each ancestor. It
// must succeed before the delta7 functions or kin_pairs read the table. The table points to the
// caller's persons instead of copying them, so that vector must outlive it unchanged.
size_t at(int n, int i, int j) { return size_t(i) * size_t(n) + size_t(j); }

// The persons with every parent before its children; false for a cycle.
bool parents_first(const std::vector<kin_person>& p, std::vector<int>& order) {
    const int n = int(p.size());
    std::vector<int> waiting(static_cast<size_t>(n), 0);
    std::vector<std::vector<int>> children(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        for (int parent : {p[size_t(i)].father, p[size_t(i)].mother})
            if (parent >= 0) {
                // A parent named as both father and mother is counted twice here and listed twice
                // below, so the count still comes down to 0.
                ++waiting[size_t(i)];
                children[size_t(parent)].push_back(i);
            }
    order.clear();
    for (int i = 0; i < n; ++i)
        if (waiting[size_t(i)] == 0) order.push_back(i);
    // `order` grows while it is walked and serves as the queue; indexing stays valid when
    // push_back moves the storage.
    for (size_t k = 0; k < order.size(); ++k)
        for (int c : children[size_t(order[k])])
            if (--waiting[size_t(c)] == 0) order.push_back(c);
    // Persons on a cycle, and their descendants, never reach a count of 0 and are missing from the
    // order.
    return int(order.size()) == n;
}

}  // namespace

const char* relationship_name(relationship r) {
    switch (r) {
        case relationship::mz: return "MZ pairs";
        case relationship::dz: return "DZ pairs";
        case relationship::siblings: return "siblings";
        case relationship::half_sibs: return "half sibs";
        case relationship::parent_offspring: return "parent-offspring";
        case relationship::grandparent: return "grandparent";
        case relationship::avuncular: return "avuncular";
        case relationship::cousins: return "cousins";
        case relationship::spouses: return "spouses";
        case relationship::other: break;
    }
    return "other relatives";
}

double kinship_table::inbreeding(int i) const {
    const kin_person& p = (*persons)[size_t(i)];
    // The two alleles of a person are one draw from each parent, so the child of full sibs with
    // unrelated, non-inbred parents has 1/4.
    return p.father < 0 || p.mother < 0 ? 0.0 : kin(p.father, p.mother);
}

double kinship_table::inbreeding_x(int i) const {
    const kin_person& p = (*persons)[size_t(i)];
    return p.sex == 1 || p.father < 0 || p.mother < 0 ? 0.0 : kin_x(p.father, p.mother);
}

bool kinship_of(const std::vector<kin_person>& p, kinship_table& t, std::string& why) {
    const int n = int(p.size());
    t.n = n;
    t.persons = &p;
    for (int i = 0; i < n; ++i) {
        const kin_person& x = p[size_t(i)];
        for (int parent : {x.father, x.mother})
            if (parent == i || parent < -1 || parent >= n) {
                why = "person " + std::to_string(i + 1) + " has a parent outside the family";
                return false;
            }
        // Later steps test the father alone before using both parents as indices, which is valid
        // only because of this check.
        if ((x.father < 0) != (x.mother < 0)) {
            why = "person " + std::to_string(i + 1) + " has one parent only";
            return false;
        }
    }
    std::vector<int> order;
    if (!parents_first(p, order)) {
        why = "the family's lines of descent form a cycle";
        return false;
    }
    // Each MZ zygote's genome: its first member in the order.
    std::vector<int> genome(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        const int i = order[size_t(k)];
        genome[size_t(i)] = i;
        // The search runs only over persons earlier in the order, so a genome's owner has its rows
        // filled before a twin copies them. Zygote 0 means no MZ twin and skips the search.
        for (int q = 0; q < k && p[size_t(i)].zygote != 0; ++q) {
            const int j = order[size_t(q)];
            if (p[size_t(j)].zygote != p[size_t(i)].zygote || genome[size_t(j)] != j) continue;
            const kin_person &a = p[size_t(i)], &b = p[size_t(j)];
            // The twin's kinship is copied whole, so the parents must agree, and the sex too
            // because X kinship depends on it.
            if (a.father != b.father || a.mother != b.mother || a.sex != b.sex) {
                why = "persons " + std::to_string(j + 1) + " and " + std::to_string(i + 1) +
                      " of one MZ zygote differ in parents or sex";
                return false;
            }
            genome[size_t(i)] = j;
            break;
        }
    }
    t.phi.assign(size_t(n) * size_t(n), 0.0);
    t.phi_x.assign(size_t(n) * size_t(n), 0.0);
    t.up.assign(size_t(n) * size_t(n), -1);
    for (int k = 0; k < n; ++k) {
        const int i = order[size_t(k)];
        const kin_person& x = p[size_t(i)];
        const int g = genome[size_t(i)];
        const bool male = x.sex == 1;
        t.up[at(n, i, i)] = 0;
        if (x.father >= 0)
            for (int a = 0; a < n; ++a) {
                // Generations to an ancestor are the fewest through either parent, plus one; -1
                // means no line on that side. The parents' rows are complete because they come
                // earlier in the order.
                const int uf = t.up[at(n, x.father, a)], um = t.up[at(n, x.mother, a)];
                const int best = uf < 0 ? um : um < 0 ? uf : std::min(uf, um);
                if (best >= 0) t.up[at(n, i, a)] = best + 1;
            }
        // No earlier person descends from i, as the recursion requires. For full sibs of
        // unrelated, non-inbred founders, each parent has kinship 1/4 with the earlier sib, so f =
        // (1/4 + 1/4) / 2 = 1/4.
        for (int q = 0; q < k; ++q) {
            const int j = order[size_t(q)];
            double f = 0, fx = 0;
            if (g != i) {
                // When j is the first twin itself, this reads its diagonal, so non-inbred MZ twins
                // get 1/2 rather than the 1/4 of full sibs.
                f = t.phi[at(n, g, j)];
                fx = t.phi_x[at(n, g, j)];
            } else if (x.father >= 0) {
                f = (t.phi[at(n, x.father, j)] + t.phi[at(n, x.mother, j)]) / 2;
                // A son's X comes from his mother alone, so a son and an unrelated father get 0,
                // while a daughter of unrelated parents gets (1 + 0) / 2 = 1/2 with her father.
                fx = male ? t.phi_x[at(n, x.mother, j)]
                          : (t.phi_x[at(n, x.father, j)] + t.phi_x[at(n, x.mother, j)]) / 2;
            }
            t.phi[at(n, i, j)] = t.phi[at(n, j, i)] = f;
            t.phi_x[at(n, i, j)] = t.phi_x[at(n, j, i)] = fx;
        }
        const bool parents = x.father >= 0;
        // Two draws from one person take the same allele half the time and otherwise one from each
        // parent. On the X a male has a single allele, hence 1.
        t.phi[at(n, i, i)] = (1 + (parents ? t.phi[at(n, x.father, x.mother)] : 0.0)) / 2;
        t.phi_x[at(n, i, i)] = male ? 1.0 : (1 + (parents ? t.phi_x[at(n, x.father, x.mother)] : 0.0)) / 2;
    }
    return true;
}

namespace {

// phi(fi, fj) phi(mi, mj) + phi(fi, mj) phi(mi, fj), by the kinship `k` of the table.
template <typename K>
double both_identical(const kinship_table& t, int i, int j, K k) {
    const std::vector<kin_person>& p = *t.persons;
    const kin_person &a = p[size_t(i)], &b = p[size_t(j)];
    if (a.zygote != 0 && a.zygote == b.zygote) return 1;
    if (i == j) return 1;
    // A founder has no parents to index, and a non-inbred child shares only one allele by descent
    // with a parent or other direct ancestor, so both cases end here.
    if (a.father < 0 || b.father < 0 || t.ancestor(i, j) || t.ancestor(j, i)) return 0;
    // Full sibs of unrelated, non-inbred founders give 1/2 * 1/2 + 0 * 0 = 1/4; half sibs by
    // unrelated parents give 0.
    return k(a.father, b.father) * k(a.mother, b.mother) + k(a.father, b.mother) * k(a.mother, b.father);
}

}  // namespace

double delta7(const kinship_table& t, int i, int j) {
    return both_identical(t, i, j, [&](int x, int y) { return t.kin(x, y); });
}

double delta7_x(const kinship_table& t, int i, int j) {
    return both_identical(t, i, j, [&](int x, int y) { return t.kin_x(x, y); });
}

bool shares_household(const kin_person& a, const kin_person& b, bool households) {
    // With households off every pair counts as sharing one; with them on, household 0 matches
    // nobody, not even another 0.
    return !households || (a.household != 0 && a.household == b.household);
}

void kin_pairs(const kinship_table& t, bool households, std::vector<kin_pair>& out) {
    out.clear();
    const std::vector<kin_person>& p = *t.persons;
    const int n = t.n;
    std::vector<std::pair<int, int>> couples;
    // Couples are known only through their children. Storing the smaller index first matches the a
    // < b lookup below, and sorting serves both unique and binary_search.
    for (const kin_person& x : p)
        if (x.father >= 0) couples.emplace_back(std::min(x.father, x.mother), std::max(x.father, x.mother));
    std::sort(couples.begin(), couples.end());
    couples.erase(std::unique(couples.begin(), couples.end()), couples.end());
    std::vector<int> founders;
    for (int k = 0; k < n; ++k)
        if (p[size_t(k)].father < 0) founders.push_back(k);
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b) {
            const bool spouses = std::binary_search(couples.begin(), couples.end(), std::make_pair(a, b));
            const double phi = t.kin(a, b);
            // Unrelated pairs are dropped unless they have a child together.
            if (!spouses && !(phi > 0)) continue;
            kin_pair r;
            r.a = a;
            r.b = b;
            r.phi = phi;
            r.phi_x = t.kin_x(a, b);
            r.inbred = t.inbreeding(a) > 0 || t.inbreeding(b) > 0 || t.inbreeding_x(a) > 0 || t.inbreeding_x(b) > 0;
            // The two-term formula assumes non-inbred persons, so inbred pairs keep 0 and are
            // marked by `inbred`.
            r.delta7 = r.inbred ? 0.0 : delta7(t, a, b);
            r.delta7_x = r.inbred ? 0.0 : delta7_x(t, a, b);
            r.household = shares_household(p[size_t(a)], p[size_t(b)], households);
            // A founder is 0 generations above itself, so a founder parent and its child have that
            // parent in common. Unrelated spouses share no founder, and the fallback lists the
            // founders above either one.
            for (int k : founders)
                if (t.up[at(n, a, k)] >= 0 && t.up[at(n, b, k)] >= 0) r.common.push_back(k);
            if (r.common.empty())
                for (int k : founders)
                    if (t.up[at(n, a, k)] >= 0 || t.up[at(n, b, k)] >= 0) r.common.push_back(k);
            const kin_person &x = p[size_t(a)], &y = p[size_t(b)];
            const int lineal = std::max(t.up[at(n, a, b)], t.up[at(n, b, a)]);
            // This comes first, so a couple who are also blood relatives are classed as spouses,
            // with phi still holding their kinship.
            if (spouses) {
                r.kind = relationship::spouses;
            } else if (x.zygote != 0 && x.zygote == y.zygote) {
                r.kind = relationship::mz;
            } else if (lineal > 0) {
                r.kind = lineal == 1 ? relationship::parent_offspring
                         : lineal == 2 ? relationship::grandparent
                                       : relationship::other;
            } else {
                // The nearest common ancestors: their generations above each, and how many.
                int best_a = -1, best_b = -1, common = 0;
                for (int k = 0; k < n; ++k) {
                    const int ua = t.up[at(n, a, k)], ub = t.up[at(n, b, k)];
                    if (ua <= 0 || ub <= 0) continue;
                    // The smallest total of generations wins, and on a tie the more uneven pair: 1
                    // and 3 beats 2 and 2. A nearer ancestor restarts the count.
                    if (best_a < 0 || ua + ub < best_a + best_b ||
                        (ua + ub == best_a + best_b && std::min(ua, ub) < std::min(best_a, best_b))) {
                        best_a = ua;
                        best_b = ub;
                        common = 1;
                    } else if (ua == best_a && ub == best_b) {
                        ++common;
                    }
                }
                // Full sibs meet both parents at 1 and 1, so common is 2; half sibs meet one. An
                // uncle and niece have 1 and 2, first cousins 2 and 2.
                const bool full = common >= 2;
                // With no common ancestor both stay -1 and the pair falls through to `other`, as
                // for children of MZ founders who have no recorded parents.
                const int lo = std::min(best_a, best_b), hi = std::max(best_a, best_b);
                if (lo == 1 && hi == 1)
                    r.kind = !full                              ? relationship::half_sibs
                             : x.dz != 0 && x.dz == y.dz ? relationship::dz
                                                                : relationship::siblings;
                else if (full && lo == 1 && hi == 2)
                    r.kind = relationship::avuncular;
                else if (full && lo == 2 && hi == 2)
                    r.kind = relationship::cousins;
                else
                    r.kind = relationship::other;
            }
            out.push_back(r);
        }
}

}  // namespace kr
