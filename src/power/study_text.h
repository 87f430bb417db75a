// What kinroll-power reads of a study's text before running it.
#pragma once
#include <string>

namespace kr::power {

// The first line of the study that kinroll would take for `set seeds` (its word splitting and
// matching, continuation lines joined); 0 when there is none.
int seeds_line(const std::string& study);

}  // namespace kr::power
