// Files and descriptors whole.
#include "text/whole_files.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace kr {

// Loads a file into a string, pushes a buffer out to a descriptor and cuts text into views; the
// three functions share no state, and the views stay valid only as long as the text they were cut
// from.
std::optional<std::string> read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    // An empty file sets failbit on s, not on in, so it comes back as an empty string.
    if (in.bad()) return std::nullopt;
    return s.str();
}

bool write_fully(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        // A zero return would leave p and n unchanged and loop for ever, so it ends the call as an
        // error does.
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

std::vector<std::string_view> fields_between(std::string_view text, char c) {
    std::vector<std::string_view> out;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(c, from);
        // A separator at the end gives a last empty field: "a,,b," cut at ',' yields "a", "", "b",
        // "".
        out.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return out;
        from = at + 1;
    }
}

}  // namespace kr
