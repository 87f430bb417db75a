// The record's shapes field read back.
#include "tools/reader/record_shapes.h"

#include <sstream>

namespace kr {

// Reads blank-separated values: the number of shapes, then for each its name, families and
// persons, and four numbers per person. "1 pair 5 2 0 0 0 1 0 0 0 0" is one shape of 5 families of
// two, the first person a proband. On false, out keeps the shapes completed before the bad value.
bool parse_record_shapes(const std::string& values, std::vector<record_shape>& out) {
    out.clear();
    std::istringstream in(values);
    long shapes = 0;
    if (!(in >> shapes) || shapes < 0) return false;
    for (long k = 0; k < shapes; ++k) {
        record_shape s;
        long persons = 0;
        if (!(in >> s.name >> s.count >> persons) || s.count < 0 || persons < 0) return false;
        for (long p = 0; p < persons; ++p) {
            int zygote = 0, dz = 0, household = 0, proband = 0;
            if (!(in >> zygote >> dz >> household >> proband)) return false;
            s.zygote.push_back(zygote);
            s.dz.push_back(dz);
            s.household.push_back(household);
            s.proband.push_back(proband != 0);
            if (household != 0) s.households = true;
        }
        out.push_back(std::move(s));
    }
    // Anything but blanks after the last shape refuses the whole field.
    std::string rest;
    return !(in >> rest);
}

int shape_of_family(const std::vector<record_shape>& shapes, int famno) {
    // Running total of families: with counts 3 and 2, famno 3 gives 0, 4 gives 1 and 6 gives -1.
    int64_t until = 0;
    for (size_t s = 0; s < shapes.size(); ++s) {
        until += shapes[s].count;
        if (famno <= until) return int(s);
    }
    return -1;
}

}  // namespace kr
