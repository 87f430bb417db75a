// Helpers shared by the unit tests: capturing what a piece of code writes on the console.
#pragma once
#include <functional>
#include <string>

namespace kr_test {

// Runs `f` with console output (stream 6) captured and returns the bytes written.
std::string console_of(const std::function<void()>& f);

}  // namespace kr_test
