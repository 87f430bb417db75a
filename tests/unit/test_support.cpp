// Helpers shared by the unit tests.
#include "test_support.h"

#include "support/streams.h"

namespace kr_test {

std::string console_of(const std::function<void()>& f) {
    std::string out;
    kr::capture_console(&out);
    f();
    kr::capture_console(nullptr);
    return out;
}

}  // namespace kr_test
