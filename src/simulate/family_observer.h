// An observer of simulate runs, for a driver that runs kinroll's commands in its own process
// (kinroll-power gathers its statistics from it). kinroll itself registers none.
#pragma once
#include "model/settings.h"
#include "simulate/family_block.h"

namespace kr {

struct family_observer {
    // Once a command, after its words are read and before its settings are checked: may change
    // the family counts of the run (nfam, mzfam, halfsibs), which then persist as words 3 to 5 do.
    void (*starting)(model_settings& m, void* data) = nullptr;
    // Each accepted family, numbered, before it is written; false: the family is not written
    // (every draw is still taken, so the stream goes on as it would).
    bool (*accepted)(const family_block& f, const model_settings& m, void* data) = nullptr;
    void* data = nullptr;
    // Before each family is generated; false: the run gives up there (as after too many
    // rejections), the file holding the families written so far.
    bool (*generating)(void* data) = nullptr;
};

// The observer of the runs from now on; nullptr: none.
void observe_simulation(const family_observer* o);

}  // namespace kr
