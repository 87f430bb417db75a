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

class Case : public ::testing::TestWithParam<std::string> {};

TEST_P(Case, Run) {
    const std::string path = std::string(KINROLL_CASES) + "/" + GetParam() + ".case";
    case_file cf = parse_case(slurp(path));

    char tmpl[] = "/tmp/kinroll-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string base = tmpl;
    const std::string work = base + "/work";
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);

    std::string input;
    std::string stdout_to;   // standard output sent to this path instead of being captured
    for (const section& s : cf.sections) {
        if (s.kind == "stdout-to") stdout_to = s.arg;
        if (s.kind == "stdin") input += s.body;
        if (s.kind == "setup") spit(work + "/" + s.arg, s.body);
        if (s.kind == "setup-dir") mkdir((work + "/" + s.arg).c_str(), 0755);
    }
    spit(base + "/stdin", input);

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(work.c_str()) != 0) _exit(127);
        int in = open((base + "/stdin").c_str(), O_RDONLY);
        int out = stdout_to.empty() ? open((base + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                    : open(stdout_to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0) _exit(126);
        int err = open((base + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execl(KINROLL_BIN, KINROLL_BIN, (char*)nullptr);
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
            FAIL() << "the run took longer than 300 seconds";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    const std::string actual_out = stdout_to.empty() ? mask_clock(slurp(base + "/stdout")) : std::string();
    const std::string actual_err = slurp(base + "/stderr");
    const std::string actual_status = status_text(wstatus);
    const bool regen = std::getenv("KINROLL_REGEN") != nullptr;

    bool saw_stderr = false, saw_status = false;
    for (section& s : cf.sections) {
        if (s.kind == "stdout") {
            if (regen) { s.body = actual_out; s.noeol = !actual_out.empty() && actual_out.back() != '\n'; }
            else EXPECT_EQ(s.body, actual_out) << "standard output of " << GetParam();
        } else if (s.kind == "stderr") {
            saw_stderr = true;
            if (regen) { s.body = actual_err; s.noeol = !actual_err.empty() && actual_err.back() != '\n'; }
            else EXPECT_EQ(s.body, actual_err) << "standard error of " << GetParam();
        } else if (s.kind == "status") {
            saw_status = true;
            if (regen) s.arg = actual_status;
            else EXPECT_EQ(s.arg, actual_status) << "exit status of " << GetParam();
        } else if (s.kind == "file") {
            bool ok = false;
            std::string content = slurp(work + "/" + s.arg, &ok);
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
        }
    }
    if (!saw_stderr && !regen) {
        EXPECT_EQ("", actual_err) << "standard error of " << GetParam();
    }
    if (!saw_status && !regen) {
        EXPECT_EQ("0", actual_status) << "exit status of " << GetParam();
    }

    if (regen) {
        if (!saw_stderr && !actual_err.empty()) cf.sections.push_back({"stderr", "", "", actual_err, false});
        if (!saw_status && actual_status != "0") cf.sections.push_back({"status", actual_status, "", "", false});
        const std::string before = path + ".before";
        spit(before, slurp(path));
        spit(path, render_case(cf));
        std::string cmd = "diff -u '" + before + "' '" + path + "'; rm -f '" + before + "'";
        int rc = std::system(cmd.c_str());
        (void)rc;
    }
    std::string rm = "rm -rf '" + base + "'";
    int rc = std::system(rm.c_str());
    (void)rc;
}

INSTANTIATE_TEST_SUITE_P(e2e, Case, ::testing::ValuesIn(case_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
