// Checked writes to a file descriptor, and to standard output with the message of a failure.
#include "tools/reader/standard_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace kr {

bool write_all(int fd, std::string_view text, std::string& reason) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            reason = n < 0 ? std::strerror(errno) : "nothing written";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool write_standard_output(std::string_view text, const char* program) {
    std::string reason;
    std::cout.flush();  // whatever went through std::cout first keeps its place
    if (!std::cout) {
        reason = std::strerror(errno != 0 ? errno : EIO);
    } else if (write_all(STDOUT_FILENO, text, reason)) {
        return true;
    }
    std::cerr << program << ": standard output: cannot be written (" << reason << ")\n";
    return false;
}

}  // namespace kr
