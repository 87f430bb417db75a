// The job timer report, and the wall clock it reads.
#pragma once
#include <cstdint>

namespace kr {

// The full wall clock in whole seconds since 1970-01-01 00:00 UTC; tests may replace it.
extern int64_t (*full_clock)();
// The same clock in 32 bits, as `job_start` holds it: the seeds and the job timer.
int32_t wall_clock();
void stamp(int32_t job_start);
// The local date and time of t in the 24-character form of ctime, without its line end.
void ctime_text(int64_t t, char out[25]);

}  // namespace kr
