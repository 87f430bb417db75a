// The shared fixture of the tools' end-to-end tests: a fresh directory, shell commands in it, kinroll and the tools.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace tools_e2e {


// A file that can't be opened gives an empty string and no error, so a missing output shows up
// only in what the caller then checks, such as a line count or a search.
inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void spit(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A final newline adds no empty last line, while blank lines inside are kept: "a\n\nb\n" gives
// three entries. Row counts can therefore be compared directly.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
}

// Runs of blanks count as one separator, so padded columns split cleanly, but an empty column
// vanishes and shifts the indexes after it.
inline std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string f;
    while (in >> f) out.push_back(f);
    return out;
}

// Sums of bcftools +mendelian's lines (consistent, inconsistent, skipped genotypes) and its trios.
struct mendelian_sums {
    long ok = 0, bad = 0, skipped = 0, trios = 0;
};
inline mendelian_sums sum_mendelian(const std::string& out) {
    mendelian_sums t;
    for (const std::string& l : lines_of(out)) {
        if (l.empty() || l[0] == '#') continue;
        const std::vector<std::string> f = fields_of(l);
        // EXPECT records a malformed line and carries on; the next check then keeps the indexing
        // below in range.
        EXPECT_EQ(f.size(), 4u) << l;
        if (f.size() != 4) continue;
        t.ok += std::stol(f[0]);
        t.bad += std::stol(f[1]);
        t.skipped += std::stol(f[2]);
        ++t.trios;
    }
    return t;
}

// Sums of bcftools +trio-switch-rate's TRIO lines: sites tested, errors, switches; and its trios.
struct switch_sums {
    long tested = 0, errors = 0, switches = 0, trios = 0;
};
inline switch_sums sum_trio_switches(const std::string& out) {
    switch_sums t;
    for (const std::string& l : lines_of(out)) {
        const std::vector<std::string> f = fields_of(l);
        // Other line types, and TRIO lines that are too short, are passed over without a failure,
        // so a caller should check trios as well as the sums.
        if (f.size() < 8 || f[0] != "TRIO") continue;
        t.tested += std::stol(f[4]);
        t.errors += std::stol(f[5]);
        t.switches += std::stol(f[6]);
        ++t.trios;
    }
    return t;
}

struct result {
    int status = -1;
    std::string out, err;
};

// A fresh directory for one test, removed afterwards.
class ToolsEndToEnd : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/kinroll-tools-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // After a failure the directory stays for inspection; dir is empty when SetUp could not
        // create one, and then nothing is removed.
        if (!dir.empty() && !HasFailure()) std::system(("rm -rf '" + dir + "'").c_str());
        else if (!dir.empty()) std::cerr << "files kept in " << dir << '\n';
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }

    // A shell command in the test's directory.
    result run(const std::string& command) {
        // The redirections bind to the last command only, so in a pipeline or list the earlier
        // commands' output is not captured. Each run overwrites both files.
        const std::string full = "cd '" + dir + "' && " + command + " > .out 2> .err";
        const int raw = std::system(full.c_str());
        result r;
        // system returns a wait status, not an exit code; -1 stands for a shell that did not exit
        // normally.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = slurp(path(".out"));
        r.err = slurp(path(".err"));
        return r;
    }
    // kinroll on a list of command lines.
    void kinroll(const std::string& commands) {
        spit(path("commands.txt"), commands);
        const result r = run(std::string("'") + KINROLL_BIN + "' < commands.txt");
        // ASSERT returns from this helper only, so the calling test goes on after a failed run.
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    result tool_export(const std::string& args) { return run(std::string("'") + KINROLL_EXPORT_BIN + "' " + args); }
    result tool_check(const std::string& args) { return run(std::string("'") + KINROLL_CHECK_BIN + "' " + args); }
};

// A program of a Debian package, by its path in /usr/bin or on the PATH; "" when not installed.
inline std::string installed_program(const std::string& name) {
    if (exists("/usr/bin/" + name)) return "/usr/bin/" + name;
    if (std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0) return name;
    return "";
}

// This declares p in the caller's scope and skips by returning, so it belongs directly in a test
// body. The name and package must be string literals, since they are joined to the message.
#define REQUIRE_PROGRAM(p, name, package)                                                             \
    const std::string p = tools_e2e::installed_program(name);                                         \
    if (p.empty()) GTEST_SKIP() << name " is not installed (Debian: apt-get install " package ")"

inline std::string plink_program() { return installed_program("plink1.9"); }

#define REQUIRE_PLINK(p)                                                                              \
    const std::string p = plink_program();                                                            \
    if (p.empty()) GTEST_SKIP() << "plink1.9 is not installed (Debian: apt-get install plink1.9)"

}  // namespace tools_e2e
