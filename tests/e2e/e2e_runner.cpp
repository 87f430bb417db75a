// Runs each end-to-end case: the built program on a command script in a temporary directory.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct section {
    std::string kind;   // stdin, setup, stdout, stderr, status, file, file-lines, ...
    std::string arg;    // file name, status value
    std::string arg2;   // line count of file-lines
    std::string body;
    bool noeol = false;
};

struct case_file {
    std::string head;   // comment lines before the first section
    std::vector<section> sections;
};

std::string slurp(const std::string& path, bool* ok = nullptr) {
    std::ifstream in(path, std::ios::binary);
    if (ok) *ok = bool(in);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

case_file parse_case(const std::string& text) {
    case_file cf;
    section* cur = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos + 1);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        if (line.rfind("--- ", 0) == 0) {
            std::string h = line.substr(4);
            if (!h.empty() && h.back() == '\n') h.pop_back();
            section s;
            size_t sp = h.find(' ');
            s.kind = h.substr(0, sp);
            if (sp != std::string::npos) s.arg = h.substr(sp + 1);   // a name may hold blanks
            if (s.kind == "file-lines") {
                size_t last = s.arg.rfind(' ');
                if (last != std::string::npos) {
                    s.arg2 = s.arg.substr(last + 1);
                    s.arg.resize(last);
                }
            }
            const std::string suffix = "-noeol";
            if (s.kind.size() > suffix.size() &&
                s.kind.compare(s.kind.size() - suffix.size(), suffix.size(), suffix) == 0) {
                s.noeol = true;
                s.kind.resize(s.kind.size() - suffix.size());
            }
            cf.sections.push_back(s);
            cur = &cf.sections.back();
        } else if (cur) {
            cur->body += line;
        } else {
            cf.head += line;
        }
    }
    for (section& s : cf.sections)
        if (s.noeol && !s.body.empty() && s.body.back() == '\n') s.body.pop_back();
    return cf;
}

std::string header_of(const section& s) {
    std::string h = "--- " + s.kind + (s.noeol ? "-noeol" : "");
    if (!s.arg.empty()) h += " " + s.arg;
    if (!s.arg2.empty()) h += " " + s.arg2;
    return h + "\n";
}

std::string render_case(const case_file& cf) {
    std::string out = cf.head;
    for (const section& s : cf.sections) {
        out += header_of(s);
        out += s.body;
        if (s.noeol && !s.body.empty()) out += "\n";
    }
    return out;
}

// The clock-dependent parts of standard output: the banner's date and the digits of a timer line in seconds.
std::string mask_clock(const std::string& text) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl;
        std::string line = text.substr(pos, end - pos);
        const std::string banner = "|||| Job run: ";
        const std::string timer = "This job took ";
        if (line.rfind(banner, 0) == 0 && line.size() == banner.size() + 24) {
            line = banner + "<date>";
        } else if (line.rfind(timer, 0) == 0 && line.size() == timer.size() + 5 + 8 &&
                   line.compare(timer.size() + 5, 8, " seconds") == 0) {
            for (size_t k = timer.size(); k < timer.size() + 5; ++k)
                if (line[k] >= '0' && line[k] <= '9') line[k] = 'N';
        }
        out += line;
        if (nl != std::string::npos) out += "\n";
        pos = end + 1;
    }
    return out;
}

std::string status_text(int wstatus) {
    if (WIFEXITED(wstatus)) return std::to_string(WEXITSTATUS(wstatus));
    if (WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGABRT) return "abort";
    if (WIFSIGNALED(wstatus)) return "signal" + std::to_string(WTERMSIG(wstatus));
    return "unknown";
}

int count_lines(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

std::vector<std::string> case_names() {
    std::vector<std::string> names;
    DIR* d = opendir(KINROLL_CASES);
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 5 && n.compare(n.size() - 5, 5, ".case") == 0) names.push_back(n.substr(0, n.size() - 5));
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// One run of a case: a program with its arguments, its standard input, and the indices of
// the sections that say what it writes and how it ends.
struct run_spec {
    std::string program = "kinroll";
    std::vector<std::string> args;
    std::string input;
    std::string stdout_to;   // standard output sent to this path instead of being captured
    std::vector<size_t> checks;
    size_t last = 0;         // the run's last section (where regeneration adds what it lacked)
};

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The sections grouped into runs: a "run" header starts one; sections before the first
// belong to a run of kinroll without arguments.
std::vector<run_spec> runs_of(const case_file& cf) {
    std::vector<run_spec> runs;
    for (size_t k = 0; k < cf.sections.size(); ++k) {
        const section& s = cf.sections[k];
        if (s.kind == "run") {
            run_spec r;
            r.args = words_of(s.arg);
            if (!r.args.empty()) {
                r.program = r.args.front();
                r.args.erase(r.args.begin());
            }
            r.last = k;
            runs.push_back(r);
            continue;
        }
        const bool of_a_run = s.kind == "stdin" || s.kind == "stdout" || s.kind == "stderr" ||
                              s.kind == "status" || s.kind == "stdout-to";
        if (!of_a_run) continue;
        if (runs.empty()) runs.emplace_back();
        run_spec& r = runs.back();
        if (s.kind == "stdin") r.input += s.body;
        else if (s.kind == "stdout-to") r.stdout_to = s.arg;
        else r.checks.push_back(k);
        r.last = k;
    }
    if (runs.empty()) runs.emplace_back();
    return runs;
}

// The built program of that name: kinroll or one of its companion tools.
std::string program_path(const std::string& name) {
    if (name == "kinroll") return KINROLL_BIN;
    if (name.rfind("kinroll-", 0) == 0 && name.find('/') == std::string::npos)
        return std::string(KINROLL_PROGRAMS_DIR) + "/" + name;
    return "";
}

class Case : public ::testing::TestWithParam<std::string> {};

TEST_P(Case, Run) {
    const std::string path = std::string(KINROLL_CASES) + "/" + GetParam() + ".case";
    case_file cf = parse_case(slurp(path));
    std::vector<run_spec> runs = runs_of(cf);

    char tmpl[] = "/tmp/kinroll-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string base = tmpl;
    const std::string work = base + "/work";
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    // The directory stays for a look when the case fails.
    struct cleanup {
        const std::string& base;
        ~cleanup() {
            if (::testing::Test::HasFailure()) {
                std::fprintf(stderr, "files of the failed case kept in %s\n", base.c_str());
                return;
            }
            std::string rm = "rm -rf '" + base + "'";
            int rc = std::system(rm.c_str());
            (void)rc;
        }
    } keep_or_remove{base};

    for (const section& s : cf.sections) {
        if (s.kind == "setup") spit(work + "/" + s.arg, s.body);
        if (s.kind == "setup-dir") mkdir((work + "/" + s.arg).c_str(), 0755);
    }
    const bool regen = std::getenv("KINROLL_REGEN") != nullptr;
    std::vector<std::vector<section>> missing(runs.size());   // for regeneration

    for (size_t n = 0; n < runs.size(); ++n) {
        const run_spec& run = runs[n];
        const std::string program = program_path(run.program);
        ASSERT_FALSE(program.empty()) << "run " << n + 1 << ": no program " << run.program;
        const std::string tag = runs.size() > 1 ? " of run " + std::to_string(n + 1) + " (" + run.program + ")" : "";
        const std::string in_path = base + "/stdin", out_path = base + "/stdout", err_path = base + "/stderr";
        spit(in_path, run.input);

        std::vector<std::string> argv_text{program};
        argv_text.insert(argv_text.end(), run.args.begin(), run.args.end());
        std::vector<char*> argv;
        for (std::string& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);

        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(work.c_str()) != 0) _exit(127);
            int in = open(in_path.c_str(), O_RDONLY);
            int out = run.stdout_to.empty() ? open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                            : open(run.stdout_to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0) _exit(126);
            int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        int wstatus = 0;
        auto start = std::chrono::steady_clock::now();
        for (;;) {
            pid_t r = waitpid(pid, &wstatus, WNOHANG);
            if (r == pid) break;
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(300)) {
                kill(pid, SIGKILL);
                waitpid(pid, &wstatus, 0);
                FAIL() << "the run" << tag << " took longer than 300 seconds";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }

        const std::string actual_out = run.stdout_to.empty() ? mask_clock(slurp(out_path)) : std::string();
        const std::string actual_err = slurp(err_path);
        const std::string actual_status = status_text(wstatus);

        bool saw_stdout = !run.stdout_to.empty(), saw_stderr = false, saw_status = false;
        for (size_t k : run.checks) {
            section& s = cf.sections[k];
            if (s.kind == "stdout") {
                saw_stdout = true;
                if (regen) { s.body = actual_out; s.noeol = !actual_out.empty() && actual_out.back() != '\n'; }
                else EXPECT_EQ(s.body, actual_out) << "standard output of " << GetParam() << tag;
            } else if (s.kind == "stderr") {
                saw_stderr = true;
                if (regen) { s.body = actual_err; s.noeol = !actual_err.empty() && actual_err.back() != '\n'; }
                else EXPECT_EQ(s.body, actual_err) << "standard error of " << GetParam() << tag;
            } else if (s.kind == "status") {
                saw_status = true;
                if (regen) s.arg = actual_status;
                else EXPECT_EQ(s.arg, actual_status) << "exit status of " << GetParam() << tag;
            }
        }
        if (regen) {
            if (!saw_stdout && !actual_out.empty()) missing[n].push_back({"stdout", "", "", actual_out, false});
            if (!saw_stderr && !actual_err.empty()) missing[n].push_back({"stderr", "", "", actual_err, false});
            if (!saw_status && actual_status != "0") missing[n].push_back({"status", actual_status, "", "", false});
        } else {
            if (!saw_stdout) {
                EXPECT_EQ("", actual_out) << "standard output of " << GetParam() << tag;
            }
            if (!saw_stderr) {
                EXPECT_EQ("", actual_err) << "standard error of " << GetParam() << tag;
            }
            if (!saw_status) {
                EXPECT_EQ("0", actual_status) << "exit status of " << GetParam() << tag;
            }
        }
    }

    for (section& s : cf.sections) {
        if (s.kind == "file") {
            bool ok = false;
            std::string content = slurp(work + "/" + s.arg, &ok);
            // A run record's version line names the project's version, masked as the banner's date is.
            const std::string version_line = "\nversion " KINROLL_VERSION "\n";
            if (const size_t at = content.find(version_line); at != std::string::npos)
                content.replace(at, version_line.size(), "\nversion <version>\n");
            if (regen) {
                s.body = content;
                s.noeol = !content.empty() && content.back() != '\n';
            } else {
                EXPECT_TRUE(ok) << "file " << s.arg << " is missing";
                EXPECT_EQ(s.body, content) << "file " << s.arg << " of " << GetParam();
            }
        } else if (s.kind == "file-lines") {
            bool ok = false;
            std::string content = slurp(work + "/" + s.arg, &ok);
            if (regen) s.arg2 = std::to_string(count_lines(content));
            else {
                EXPECT_TRUE(ok) << "file " << s.arg << " is missing";
                EXPECT_EQ(s.arg2, std::to_string(count_lines(content))) << "lines of " << s.arg;
            }
        } else if (s.kind == "absent") {
            struct stat st;
            EXPECT_NE(stat((work + "/" + s.arg).c_str(), &st), 0) << "file " << s.arg << " should not exist";
        }
    }

    if (regen) {
        // What a run wrote without a section for it goes right after the run's own sections.
        for (size_t n = runs.size(); n-- > 0;) {
            const size_t at = runs.size() == 1 ? cf.sections.size() : runs[n].last + 1;
            cf.sections.insert(cf.sections.begin() + long(at), missing[n].begin(), missing[n].end());
        }
        const std::string before = path + ".before";
        spit(before, slurp(path));
        spit(path, render_case(cf));
        std::string cmd = "diff -u '" + before + "' '" + path + "'; rm -f '" + before + "'";
        int rc = std::system(cmd.c_str());
        (void)rc;
    }
}

INSTANTIATE_TEST_SUITE_P(e2e, Case, ::testing::ValuesIn(case_names()),
                         [](const ::testing::TestParamInfo<std::string>& name) { return name.param; });

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
