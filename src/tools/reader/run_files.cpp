// Messages of the file readers, and finding and reading both files of a run.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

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
        std::string beside = script.path.substr(0, slash + 1) + name;
        if (is_file(beside)) return beside;
    }
    return name;
}

bool open_pedigree(const run_script& script, const std::string& pedigree_override, std::ifstream& in,
                   std::string& path, read_failure& fail) {
    path = pedigree_override.empty() ? locate_pedigree(script) : pedigree_override;
    errno = 0;
    in.open(path);
    if (!in) {
        const std::string reason = std::strerror(errno != 0 ? errno : EIO);
        fail = {path, 0, 0, "cannot be opened (" + reason + "; the pedigree file named at line " +
                                std::to_string(script.pedigree_line) + " of " + script.path + ")"};
        if (!pedigree_override.empty()) fail.message = "cannot be opened (" + reason + ")";
        return false;
    }
    return true;
}

bool read_families(const run_script& script, const std::string& pedigree_override, const family_visit& visit,
                   read_failure& fail) {
    // Read in large pieces: the stream's own buffer would take the file a few kilobytes a call.
    std::vector<char> buffer(size_t(1) << 20);
    std::ifstream in;
    in.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    std::string path;
    if (!open_pedigree(script, pedigree_override, in, path, fail)) return false;
    pedigree_stream stream(in, path, script);
    pedigree_data family;
    while (stream.next(family, fail)) visit(family, family.families[0]);
    return !stream.failed();
}

}  // namespace kr
