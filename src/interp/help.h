// The help listing of all commands.
#pragma once

namespace kr {

void help_listing();

}  // namespace kr
