// The shell escape: show the command, then run it through the system shell.
#pragma once
#include <string_view>

namespace kr {

void shell(std::string_view line);

}  // namespace kr
