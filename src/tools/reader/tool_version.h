// The --version line of a companion tool: its name, the package and the project's version.
#pragma once
#include <string>

#include "kinroll/version.h"

namespace kr {

// "kinroll-check (kinroll) 1.0.0" and a line end.
inline std::string version_line(const char* tool) {
    return std::string(tool) + " (kinroll) " + project_version + "\n";
}

}  // namespace kr
