// Stopping a long run cleanly: SIGINT, SIGTERM and SIGHUP caught and noted while it runs.
#pragma once

namespace kr {

// From here on the three signals are noted instead of ending the process.
void catch_interrupts();
// The signal noted since catch_interrupts (the first one), or 0.
int caught_interrupt();
// The signals end the process again, as before catch_interrupts.
void release_interrupts();

}  // namespace kr
