// Writing a tool's report to standard output with every write checked.
#pragma once

#include <string>
#include <string_view>

namespace kr {

// Writes all of `text` to file descriptor `fd`, retrying short writes and interruptions. On
// failure `reason` is the system's text for it ("No space left on device").
bool write_all(int fd, std::string_view text, std::string& reason);

// `text` on standard output; on failure the message "PROGRAM: standard output: cannot be
// written (REASON)" on standard error, and false.
bool write_standard_output(std::string_view text, const char* program);

}  // namespace kr
