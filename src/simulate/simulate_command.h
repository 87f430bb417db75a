// The simulate command: console report, generation loop with ascertainment, pedigree file.
#pragma once
#include "interp/words.h"
#include "model/settings.h"

namespace kr {

void simulate_command(const command_words& w, model_settings& m);

}  // namespace kr
