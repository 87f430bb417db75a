// The job timer report: seconds below 120, minutes below 7200, hours from there on.
#include "interp/job_timer.h"

#include <cstring>
#include <ctime>

#include "text/streams.h"

namespace kr {

namespace {
int64_t system_clock() { return int64_t(std::time(nullptr)); }
}  // namespace

int64_t (*full_clock)() = system_clock;

int32_t wall_clock() { return int32_t(uint32_t(uint64_t(full_clock()))); }

void ctime_text(int64_t t, char out[25]) {
    std::time_t tt = t;
    std::tm tm{};
    localtime_r(&tt, &tm);
    if (std::strftime(out, 25, "%a %b %e %H:%M:%S %Y", &tm) != 24) std::memset(out, ' ', 24);
    out[24] = '\0';
}

void stamp(int32_t job_start) {
    int32_t t = int32_t(int64_t(wall_clock()) - job_start);
    if (t < 120) {
        write_with_layout(stream_console, "(/a,i5,a)", {"This job took ", t, " seconds"});
    } else if (t < 7200) {
        float minutes = float(t) / 60.0f;   // held in single precision before it is rounded
        write_with_layout(stream_console, "(/a,f5.1,a)", {"This job took ", minutes, " minutes"});
    } else {
        float hours = float(t) / 3600.0f;
        write_with_layout(stream_console, "(/a,f5.1,a)", {"This job took ", hours, " hours"});
    }
}

}  // namespace kr
