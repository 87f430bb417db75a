// The shapes of `read families` as the simulation takes them: pedigree shapes with their founders
// first, and the order of a run's families (all of the first shape, then the next).
#pragma once
#include <cstdint>
#include <vector>

#include "model/family_shapes.h"
#include "simulate/pedigree_shape.h"

namespace kr {

// The shape of a file: its founders first (in the file's order), then the others in the file's
// order, so that every parent comes before its child; an MZ zygote's first member is dropped
// genes as any child, the others take its genotypes (markers included). Possible probands and
// households as the file marks them.
pedigree_shape shape_of_file(const file_shape& s);

// The shapes of a run and how many families of each are written.
struct shape_run {
    std::vector<pedigree_shape> shapes;
    std::vector<int64_t> until;   // families written when shape k's are done
    int32_t most_persons = 0;
    int32_t most_points = 0;      // normal points of a family: its households' (two each at most) and its persons'
    size_t at = 0;
};
void start_shape_run(shape_run& r, const family_shape_set& s);
// The shape of the next family when `written` families have been written.
const pedigree_shape& next_shape(shape_run& r, int64_t written);

}  // namespace kr
