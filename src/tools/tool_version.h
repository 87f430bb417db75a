// The --version line of a companion tool: its name, the package and the project's version.
#pragma once
#include <ostream>

#include "kinroll/version.h"

namespace kr {

// "kinroll-check (kinroll) 1.0.0" and a line end.
inline void print_version(std::ostream& out, const char* tool) {
    out << tool << " (kinroll) " << project_version << '\n';
}

}  // namespace kr
