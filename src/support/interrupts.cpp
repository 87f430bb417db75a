// Stopping a long run cleanly: the three stop signals set a flag that the run looks at.
#include "support/interrupts.h"

#include <csignal>

namespace kr {

namespace {

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int nstop = sizeof stop_signals / sizeof stop_signals[0];

volatile std::sig_atomic_t noted = 0;
struct sigaction before[nstop];
bool catching = false;

extern "C" void note_signal(int sig) {
    if (noted == 0) noted = sig;
}

}  // namespace

void catch_interrupts() {
    noted = 0;
    if (catching) return;
    struct sigaction sa {};
    sa.sa_handler = note_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int k = 0; k < nstop; ++k) {
        sigaction(stop_signals[k], nullptr, &before[k]);
        // A signal ignored by whoever started the program (nohup, a background job) stays ignored.
        if (before[k].sa_handler != SIG_IGN) sigaction(stop_signals[k], &sa, nullptr);
    }
    catching = true;
}

int caught_interrupt() { return int(noted); }

void release_interrupts() {
    if (!catching) return;
    for (int k = 0; k < nstop; ++k) sigaction(stop_signals[k], &before[k], nullptr);
    catching = false;
}

}  // namespace kr
