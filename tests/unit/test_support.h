// Helpers shared by the unit tests: console capture, default settings, exact doubles.
#pragma once
#include <cstring>
#include <functional>
#include <string>

#include "model/settings.h"

namespace kr_test {

// Runs `f` with console output (stream 6) captured and returns the bytes written.
std::string console_of(const std::function<void()>& f);

// The settings as the program has them at start-up: output choices, then the defaults.
kr::model_settings default_settings();

// A double in full ("%.17g").
std::string g17(double x);

}  // namespace kr_test

// Exact equality of doubles, with both printed in full on failure.
#define EXPECT_SAME_DOUBLE(got, want)                                                     \
    do {                                                                                  \
        const double got_ = (got), want_ = (want);                                        \
        EXPECT_TRUE(std::memcmp(&got_, &want_, sizeof got_) == 0)                         \
            << "got " << kr_test::g17(got_) << ", want " << kr_test::g17(want_);          \
    } while (0)
