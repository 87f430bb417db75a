// Helpers shared by the unit tests.
#include "test_support.h"

#include <cstdio>

#include "support/stream_hooks.h"
#include "support/streams.h"

namespace kr_test {

std::string console_of(const std::function<void()>& f) {
    std::string out;
    kr::capture_console(&out);
    f();
    kr::capture_console(nullptr);
    return out;
}

kr::model_settings default_settings() {
    kr::model_settings m;
    kr::start_output_choices(m);
    kr::reset_settings(m);
    return m;
}

std::string g17(double x) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

}  // namespace kr_test
