// The simulate command: console report, generation loop with ascertainment, pedigree file.
#pragma once
#include "support/words.h"
#include "model/settings.h"

namespace kr {

void simulate_command(const command_words& w, model_settings& m);

#ifdef KINROLL_FUZZ
// The fuzz build only: families the current session may still generate (set by the fuzz target).
extern int32_t fuzz_families_left;
#endif

}  // namespace kr
