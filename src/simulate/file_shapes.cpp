// The shapes of `read families` made pedigree shapes, and the order of a run's families.
#include "simulate/file_shapes.h"

#include <map>

namespace kr {

// Renumbers a file shape's persons so that founders come first, translating parents, zygotes and
// households to the new positions. A run converts its whole set once, with running totals of
// families, and next_shape then steps forward through those totals.
pedigree_shape shape_of_file(const file_shape& f) {
    const int n = int(f.person.size()) - 1;
    pedigree_shape s;
    s.persons = n;
    s.founders = f.founders;
    s.typed_twins = true;
    s.person.assign(size_t(n) + 1, shape_person{});
    // Positions: the founders first, then the others, each in the file's order.
    const std::vector<int32_t> of_position = written_order(f);
    std::vector<int32_t> at(size_t(n) + 1, 0);
    for (int p = 1; p <= n; ++p) at[size_t(of_position[size_t(p)])] = p;
    std::map<int32_t, int32_t> zygote_first;   // an MZ zygote's first member's position
    std::map<int32_t, int32_t> household_index;
    s.proband.assign(size_t(n) + 1, 0);
    if (f.households) s.household.assign(size_t(n) + 1, 0);
    for (int p = 1; p <= n; ++p) {
        const shape_line& x = f.person[size_t(of_position[size_t(p)])];
        shape_person& y = s.person[size_t(p)];
        y.father = x.father == 0 ? 0 : at[size_t(x.father)];
        y.mother = x.mother == 0 ? 0 : at[size_t(x.mother)];
        y.sex = x.sex == 'm' ? sex_rule::male : x.sex == 'f' ? sex_rule::female : sex_rule::drawn;
        if (x.mz != 0) {
            // emplace leaves an existing entry alone, so later members point to the zygote's
            // lowest position, which keeps its own sex rule.
            const auto [it, first] = zygote_first.emplace(x.mz, p);
            if (!first) {
                y.twin_of = it->second;
                y.sex = sex_rule::of_twin;
            }
        }
        // Without marks, everyone with a father counts as a possible proband.
        s.proband[size_t(p)] = f.probands_marked ? uint8_t(x.proband) : uint8_t(x.father != 0);
        if (f.households) {
            if (x.household == 0) s.household[size_t(p)] = s.households++;   // a household of its own
            else {
                // Numbers come from the same counter as the single households: file values 0, 7,
                // 7, 0 give 0, 1, 1, 2 when counting from 0.
                const auto [it, fresh] = household_index.emplace(x.household, s.households);
                if (fresh) ++s.households;
                s.household[size_t(p)] = it->second;
            }
        }
    }
    finish_shape(s);
    return s;
}

// Clearing the shapes invalidates references that next_shape returned for an earlier run.
void start_shape_run(shape_run& r, const family_shape_set& set) {
    r.shapes.clear();
    r.until.clear();
    r.most_persons = r.most_points = 0;
    r.at = 0;
    int64_t written = 0;
    for (const file_shape& f : set.shapes) {
        r.shapes.push_back(shape_of_file(f));
        const pedigree_shape& s = r.shapes.back();
        written += f.count;
        r.until.push_back(written);
        if (s.persons > r.most_persons) r.most_persons = s.persons;
        // A shape without households counts as one: 5 persons need 7 points, or 11 with 3
        // households.
        const int32_t points = s.persons + 2 * (s.households > 0 ? s.households : 1);   // two a household with rc below 1
        if (points > r.most_points) r.most_points = points;
    }
}

// With counts 10 and 5, until holds 10 and 15: written 9 gives the first shape, 10 the second. The
// place never moves back, so written must not decrease within a run; past the total the last shape
// stays. At least one shape is required.
const pedigree_shape& next_shape(shape_run& r, int64_t written) {
    while (r.at + 1 < r.shapes.size() && written >= r.until[r.at]) ++r.at;
    return r.shapes[r.at];
}

}  // namespace kr
