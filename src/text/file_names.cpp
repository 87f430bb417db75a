#include "text/file_names.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace kr {

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string canonical_name(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) return resolved;
    if (realpath(folder_of(path).c_str(), resolved) != nullptr) {
        std::string s = resolved;
        if (s.empty() || s.back() != '/') s += '/';
        return s + base_of(path);
    }
    return path;
}

bool same_file(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) return false;
    if (a == b) return true;
    const std::string sa_name(a), sb_name(b);
    struct stat sa, sb;
    const bool ea = ::stat(sa_name.c_str(), &sa) == 0, eb = ::stat(sb_name.c_str(), &sb) == 0;
    if (ea && eb) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (ea != eb) return false;
    return canonical_name(sa_name) == canonical_name(sb_name);
}

}  // namespace kr
