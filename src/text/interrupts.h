// Stopping a long run cleanly: SIGINT, SIGTERM and SIGHUP caught and noted while it runs.
#pragma once

namespace kr {

// From here on the three signals are noted instead of ending the process. A call the
// process is blocked in when one comes (an open or a write that waits) is not restarted.
void catch_interrupts();
// The signal noted since catch_interrupts (the first one), or 0.
int caught_interrupt();
// The signals end the process again, as before catch_interrupts.
void release_interrupts();

// Waits until descriptor fd is ready for `events` (poll's POLLIN, POLLOUT), or with fd -1
// for timeout_ms milliseconds (-1: no limit), unless a stop signal is noted first or comes
// meanwhile: false then. A signal that comes between the look and the wait is not missed.
bool wait_unless_stopped(int fd, short events, int timeout_ms);

}  // namespace kr
