// Messages of the file readers, and finding and reading both files of a run.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/reader/run_files.h"

namespace kr {

std::string describe(const read_failure& f) {
    std::string s = f.file;
    if (f.line > 0) {
        s += ":" + std::to_string(f.line);
        if (f.column > 0) s += ":" + std::to_string(f.column);
    }
    return s + ": " + f.message;
}

namespace {

// stat follows links, so a link to a regular file counts; a directory does not.
bool is_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string locate_pedigree(const run_script& script) {
    const std::string& name = script.pedigree_name;
    if (name.empty() || name[0] == '/') return name;
    const size_t slash = script.path.rfind('/');
    if (slash != std::string::npos) {
        // The slash is kept: script "runs/a" and name "b.ped" give "runs/b.ped". When no such file
        // exists the bare name is returned unchecked, and opening it reports the failure.
        std::string beside = script.path.substr(0, slash + 1) + name;
        if (is_file(beside)) return beside;
    }
    return name;
}

namespace {

// Why the pedigree file `path` cannot be opened.
read_failure open_failure(const run_script& script, const std::string& pedigree_override, const std::string& path) {
    // EIO stands in when a failed stream open left errno at 0.
    const std::string reason = std::strerror(errno != 0 ? errno : EIO);
    if (!pedigree_override.empty()) return {path, 0, 0, "cannot be opened (" + reason + ")"};
    return {path, 0, 0, "cannot be opened (" + reason + "; the pedigree file named at line " +
                            std::to_string(script.pedigree_line) + " of " + script.path + ")"};
}

}  // namespace

bool open_pedigree(const run_script& script, const std::string& pedigree_override, std::ifstream& in,
                   std::string& path, read_failure& fail) {
    path = pedigree_override.empty() ? locate_pedigree(script) : pedigree_override;
    // The stat in locate_pedigree may have left an errno, which would otherwise be reported as the
    // reason here.
    errno = 0;
    in.open(path);
    if (!in) {
        fail = open_failure(script, pedigree_override, path);
        return false;
    }
    return true;
}

bool read_families(const run_script& script, const std::string& pedigree_override, const family_visit& visit,
                   read_failure& fail, person_fields fields) {
    const std::string path = pedigree_override.empty() ? locate_pedigree(script) : pedigree_override;
    errno = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail = open_failure(script, pedigree_override, path);
        return false;
    }
    // Closes the descriptor on every way out, an exception from visit included, since the stream
    // does not. Declared before the stream, it is destroyed after it.
    struct closing {
        int fd;
        ~closing() { ::close(fd); }
    } file{fd};
    pedigree_stream stream(fd, path, script, fields);
    // One object is refilled for each family, so visit must copy whatever it wants to keep.
    pedigree_data family;
    while (stream.next(family, fail)) visit(family, family.families[0]);
    // next gives false at the end of the file and on failure alike; failed() tells them apart.
    // Families before a failure have already been visited.
    return !stream.failed();
}

}  // namespace kr
