// Runs of uniform draws of any length for the family stages: the generator's own run when it holds
// them, else taken run by run into room sized once for the run.
#pragma once
#include <vector>

#include "numeric/random.h"

namespace kr {

// The generator's longest run at once.
constexpr int longest_run = generator::max_run;

// The next n draws of g (n >= 0) at once, in order: exactly what n calls of g.random() return.
// Beyond a generator's run they are copied into `room`, which grows to n (once, for a run of
// families).
inline const double* draws_of(generator& g, int n, std::vector<double>& room) {
    if (n <= longest_run) return g.run(n);
    if (room.size() < size_t(n)) room.resize(size_t(n));
    for (int k = 0; k < n; k += longest_run) {
        const int m = n - k < longest_run ? n - k : longest_run;
        const double* u = g.run(m);
        for (int j = 0; j < m; ++j) room[size_t(k + j)] = u[j];
    }
    return room.data();
}

}  // namespace kr
