// The family shapes of a run of `read families`, as its run record holds them (the field shapes):
// each shape's name, families and persons in the pedigree file's order, with each person's MZ
// zygote, DZ pair, household and proband mark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kr {

struct record_shape {
    std::string name;
    int64_t count = 0;
    std::vector<int> zygote, dz, household;  // per person, 0 for none
    std::vector<bool> proband;
    bool households = false;   // some person names a household
    int persons() const { return int(zygote.size()); }
};

// The record's values of its shapes field; false when they are not such values.
bool parse_record_shapes(const std::string& values, std::vector<record_shape>& out);

// The shape of the family numbered famno (from 1): all families of the first shape come first.
// -1 beyond the shapes.
int shape_of_family(const std::vector<record_shape>& shapes, int famno);

}  // namespace kr
