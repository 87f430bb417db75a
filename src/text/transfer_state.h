// What the text layer remembers of the most recent transfer, for the fatal failure report.
#pragma once

namespace kr {

// A number-word conversion ("(i20)" or "(f20.0)") is under way.
void note_internal_transfer();

}  // namespace kr
