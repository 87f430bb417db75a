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

bool read_run(const std::string& script_path, const std::string& pedigree_override, run_script& script,
              pedigree_data& ped, read_failure& fail) {
    if (!read_script_file(script_path, script, fail)) return false;
    std::ifstream in;
    std::string path;
    if (!open_pedigree(script, pedigree_override, in, path, fail)) return false;
    return read_pedigree(in, path, script, ped, fail);
}

}  // namespace kr
