// Stopping a long run cleanly: the three stop signals set a flag that the run looks at.
#include "text/interrupts.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>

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
    // No SA_RESTART: an open of a FIFO without a reader, or a write into a full pipe,
    // returns at the signal instead of waiting on for ever.
    sa.sa_flags = 0;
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

bool wait_unless_stopped(int fd, short events, int timeout_ms) {
    // The stop signals are held back while the flag is looked at, and let through only
    // inside the wait itself (ppoll sets the mask and waits in one step).
    sigset_t stop, old;
    sigemptyset(&stop);
    for (int sig : stop_signals) sigaddset(&stop, sig);
    sigprocmask(SIG_BLOCK, &stop, &old);
    bool go_on = !(catching && noted != 0);
    if (go_on) {
        pollfd w{fd, events, 0};
        timespec limit{timeout_ms / 1000, long(timeout_ms % 1000) * 1000000L};
        const int got = ::ppoll(&w, fd >= 0 ? 1 : 0, timeout_ms >= 0 ? &limit : nullptr, &old);
        (void)got;   // ready, timed out or interrupted: the caller tries again
        go_on = !(catching && noted != 0);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return go_on;
}

}  // namespace kr
