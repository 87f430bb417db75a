// The replicates of a power study run in this program's own processes: each worker, a child
// process of its own (the generator is one state a process), runs its share of the replicates one
// after another through kinroll's command loop, gathers the twin pairs' statistics from the
// families as they are made, fits the models, and sends one record a replicate through a pipe.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "power/sexlim_models.h"
#include "power/twin_models.h"
#include "power/twin_stats.h"
#include "numeric/random.h"

namespace kr::power {

// What the study's last simulate command ran with. The settings come from the worker as bytes:
// a pointer among them (the shapes of read families) is the worker's, only to be tested for null.
struct study_facts {
    int32_t runs = 0;   // simulate commands
    model_settings settings;
};

struct replicate_task {
    uint32_t k = 0;        // the replicate (from 1): its seeds are kinroll-replicate's replicate k's
    int32_t nfam = 0;      // families of each simulate command; 0: as the study says
    std::string folder;    // --files: the replicate's folder (absolute); empty: no files
};

struct replicate_outcome {
    int32_t status = -1;   // 0 done; otherwise the replicate failed (error says why)
    char error[256] = {};
    double seconds = 0;
    study_facts facts;
    twin_stats stats;
    model_fit fits[model_count];             // with pool_setup's twin_models
    sexlim_fit sex_fits[sexlim_count];       // with its sex_models
};

struct pool_setup {
    std::string study;     // the study's text
    rand_state master = {1, 1, 1};
    unsigned jobs = 1;
    bool twin_models = true;   // fit the twin models (on the MZ and DZ pairs)
    bool sex_models = false;   // and the sex-limitation models (on the five sex groups)
};

// Runs every task, at most `jobs` workers at once; one outcome per task, in task order.
std::vector<replicate_outcome> run_replicates(const pool_setup& setup, const std::vector<replicate_task>& tasks);

}  // namespace kr::power
