// kinroll-replicate's command line as a plain record of the study's run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/seed_words.h"   // seed_ranges_text, for the help
#include "numeric/seeds.h"
#include "tools/reader/tool_arguments.h"

namespace kr {

struct replicate_options {
    std::string study, out, then, sbatch;
    int64_t n = 0;
    std::optional<rand_state> seeds;  // none: from the clock (or the folder's run record)
    unsigned jobs = 0;
    bool jobs_given = false;
    uint32_t per_task = 0;  // 0: the default
    bool slurm = false, dry_run = false;
};

// The options of argv into `o` (the replicate's own modes --run-one and --run-task apart): a
// usage error also without a study or -n, and for --sbatch, --per-task or --dry-run without --slurm.
tool_words parse_replicate_options(int argc, const char* const* argv, replicate_options& o);

}  // namespace kr
