// The simulate command: console report, generation loop with ascertainment, pedigree file.
#pragma once
#include <string_view>

#include "numeric/random.h"
#include "text/words.h"
#include "model/settings.h"

namespace kr {

// The pedigree file is `file_name` (up to 80 characters; blank: "kinroll.ped"), words 3 to 5
// are nfam, nsibs and mzfam. Returns 0, or the stop signal (SIGINT, SIGTERM, SIGHUP) that
// ended the run between two families; the program then ends with status 128 + that number.
// Every draw of the run comes from g, which goes on from where earlier commands left it.
int simulate_command(const command_words& w, model_settings& m, std::string_view file_name, generator& g);

}  // namespace kr
