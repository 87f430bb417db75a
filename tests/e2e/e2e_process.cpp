// The built program under conditions a case file cannot set up: stop signals during a run, a
// file-size limit, closed standard descriptors, both output streams on one file, a FIFO as the
// command file, a busy executable as the output file, and a non-blocking standard output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

off_t size_of(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

std::string describe(int wstatus) {
    if (WIFEXITED(wstatus)) return "exit " + std::to_string(WEXITSTATUS(wstatus));
    if (WIFSIGNALED(wstatus)) return "signal " + std::to_string(WTERMSIG(wstatus));
    return "unknown";
}

class Process : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/kinroll-process-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { (void)std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string path(const std::string& name) const { return dir + "/" + name; }

    // Starts kinroll in the directory with `input` as standard input, standard output in
    // "stdout" and standard error in "stderr" (or in "stdout" too), after `prepare` has run in
    // the child (it may close descriptors or set limits).
    pid_t start(const std::string& input, bool one_file = false, const std::function<void()>& prepare = {},
                const std::vector<std::string>& args = {}) {
        spit(path("stdin"), input);
        pid_t pid = fork();
        if (pid != 0) return pid;
        if (chdir(dir.c_str()) != 0) _exit(127);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);   // not ignored, whoever started us
        int in = open("stdin", O_RDONLY);
        int out = open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = one_file ? out : open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (int fd : {in, out, err})
            if (fd > 2) close(fd);
        if (prepare) prepare();
        std::vector<char*> argv{const_cast<char*>(KINROLL_BIN)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(KINROLL_BIN, argv.data());
        _exit(127);
    }

    // The wait status, or -1 after killing a run that took longer than `limit`.
    static int finish(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(120)) {
        int wstatus = 0;
        const auto until = clock_type::now() + limit;
        while (waitpid(pid, &wstatus, WNOHANG) != pid) {
            if (clock_type::now() > until) {
                kill(pid, SIGKILL);
                waitpid(pid, &wstatus, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return wstatus;
    }

    int run(const std::string& input, bool one_file = false, const std::function<void()>& prepare = {}) {
        return finish(start(input, one_file, prepare));
    }
};

// A stop signal during simulate ends the run between two families: the file holds whole
// families only, none of the longer file it replaced, and the console says how many.
TEST_F(Process, StopSignalEndsTheRunBetweenFamilies) {
    const std::string old(4 << 20, 'x');
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        spit(path("big.ped"), old + "\n");
        pid_t pid = start("set seeds 1 2 3\nsimulate big.ped 999999\n");
        // Wait until families are being written (the old content is gone by then).
        const auto until = clock_type::now() + std::chrono::seconds(20);
        while (clock_type::now() < until && (slurp(path("stdout")).find("Writing to") == std::string::npos ||
                                              size_of(path("big.ped")) >= off_t(old.size())))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(pid, sig);
        const int wstatus = finish(pid);
        ASSERT_TRUE(WIFEXITED(wstatus)) << describe(wstatus);
        EXPECT_EQ(128 + sig, WEXITSTATUS(wstatus));

        const std::string out = slurp(path("stdout"));
        // The last line: "ERROR: interrupted; N of 999999 families written."
        const std::string head = "\nERROR: interrupted; ", tail = " of 999999 families written.\n";
        const size_t at = out.rfind(head);
        ASSERT_NE(std::string::npos, at) << out.substr(out.size() > 400 ? out.size() - 400 : 0);
        const std::string count = out.substr(at + head.size(), out.size() - at - head.size() - tail.size());
        ASSERT_EQ(tail, out.substr(at + head.size() + count.size()));
        ASSERT_FALSE(count.empty());
        ASSERT_EQ(std::string::npos, count.find_first_not_of("0123456789")) << count;
        const long n = std::stol(count);
        EXPECT_LT(n, 999999);
        EXPECT_EQ("", slurp(path("stderr")));

        const std::string ped = slurp(path("big.ped"));
        EXPECT_EQ(std::string::npos, ped.find('x'));
        long lines = 0;
        for (char c : ped) lines += c == '\n';
        EXPECT_EQ(4 * n, lines);   // four persons in every family, each line whole
        if (n > 0) {
            ASSERT_EQ('\n', ped.back());
            const size_t last = ped.rfind('\n', ped.size() - 2);
            EXPECT_EQ(n, std::stol(ped.substr(last + 1, 6)));
            EXPECT_EQ("      4", ped.substr(last + 7, 7));
        }
    }
}

// Even a run killed outright leaves nothing of the longer file it replaces: the file is cut
// when it is opened.
TEST_F(Process, KilledRunLeavesNoOldTail) {
    const std::string old(4 << 20, 'x');
    spit(path("big.ped"), old + "\n");
    pid_t pid = start("simulate big.ped 999999\n");
    const auto until = clock_type::now() + std::chrono::seconds(5);
    while (clock_type::now() < until && size_of(path("big.ped")) >= off_t(old.size()))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    while (clock_type::now() < until && size_of(path("big.ped")) < 100000)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    kill(pid, SIGKILL);
    const int wstatus = finish(pid);
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL) << describe(wstatus);
    const std::string ped = slurp(path("big.ped"));
    EXPECT_GT(ped.size(), 0u);
    EXPECT_EQ(std::string::npos, ped.find('x'));
}

// Past a file-size limit the run ends as the fatal write failure with the system's reason,
// not as a kill by SIGXFSZ; the file holds what was written, nothing of the old one.
TEST_F(Process, FileSizeLimitIsAFatalWriteFailure) {
    spit(path("big.ped"), std::string(1 << 20, 'x') + "\n");
    const int wstatus = run("simulate big.ped 100000\n", false, [] {
        rlimit lim{200000, 200000};
        setrlimit(RLIMIT_FSIZE, &lim);
    });
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << describe(wstatus);
    EXPECT_EQ(SIGABRT, WTERMSIG(wstatus));
    EXPECT_EQ(0u, slurp(path("stderr")).find("write: File too large\napparent state: unit 7 named big.ped\n"))
        << slurp(path("stderr"));
    const std::string ped = slurp(path("big.ped"));
    EXPECT_LE(ped.size(), 200000u);
    EXPECT_GT(ped.size(), 100000u);
    EXPECT_EQ(std::string::npos, ped.find('x'));
}

// With both streams on one file, the console's lines before a failed open come before the report.
TEST_F(Process, FatalReportFollowsThePendingConsoleLines) {
    ASSERT_EQ(0, mkdir(path("adir").c_str(), 0755));
    const struct { const char* input; const char* message; } cases[] = {
        {"include adir\n", "\nReading commands from \"adir\".\nopen: Is a directory\napparent state: unit 4 named adir\n"},
        {"write loc adir\n", "\nWriting Linkwise control file \"adir\"\nopen: Is a directory\napparent state: unit 7 named adir\n"},
    };
    for (const auto& c : cases) {
        const int wstatus = run(c.input, true);
        EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGABRT) << describe(wstatus);
        const std::string out = slurp(path("stdout"));
        EXPECT_NE(std::string::npos, out.find(c.message)) << out;
    }
}

// A FIFO as the command file: its end comes when the writer closes it.
TEST_F(Process, IncludeOfAFifoEndsWhenTheWriterCloses) {
    const std::string fifo = path("commands");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    std::thread writer([&] {
        int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        const char text[] = "set nfam 7\n";
        (void)!write(fd, text, sizeof text - 1);
        close(fd);
    });
    const int wstatus = finish(start("include commands\nstop\n"), std::chrono::seconds(20));
    if (wstatus == -1) {   // the program hung: let the writer go
        int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        writer.join();
        if (fd >= 0) close(fd);
        FAIL() << "include of a FIFO did not end";
    }
    writer.join();
    EXPECT_EQ(0, wstatus) << describe(wstatus);
    const std::string out = slurp(path("stdout"));
    EXPECT_NE(std::string::npos, out.find("No. of families =      7\n"));
    EXPECT_NE(std::string::npos, out.find("Closing include file \"commands\"."));
}

// A closed standard descriptor is opened on /dev/null: no file opened later becomes the
// error stream or the console.
TEST_F(Process, ClosedStandardDescriptors) {
    ASSERT_EQ(0, mkdir(path("adir").c_str(), 0755));
    const std::string commands = "simulate adir\n";
    spit(path("cmd.cmd"), commands);
    int wstatus = run("include cmd.cmd\n", false, [] { close(2); });
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGABRT) << describe(wstatus);
    EXPECT_EQ(commands, slurp(path("cmd.cmd")));   // the fatal report did not go into it

    wstatus = run("set seeds 1 2 3\nsimulate a.ped 2\n", false, [] { close(1); });
    EXPECT_EQ(0, wstatus) << describe(wstatus);
    EXPECT_EQ("", slurp(path("stderr")));
    const std::string ped = slurp(path("a.ped"));
    EXPECT_EQ(0u, ped.find("     1      1      0      0 "));   // families only, no console line
    long lines = 0;
    for (char c : ped) lines += c == '\n';
    EXPECT_EQ(8, lines);
}

// An existing file that cannot be opened for writing (here a running executable) is opened
// for reading: the first write is the fatal "write start" failure and the file is untouched.
TEST_F(Process, BusyExecutableIsOpenedForReadingOnly) {
    const std::string busy = path("busy");
    ASSERT_EQ(0, std::system(("cp /bin/sleep '" + busy + "'").c_str()));
    const std::string before = slurp(busy);
    pid_t sleeper = fork();
    if (sleeper == 0) {
        execl(busy.c_str(), "busy", "30", (char*)nullptr);
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int wstatus = run("simulate busy 1\n");
    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGABRT) << describe(wstatus);
    // The report names the statement it came in, the first person's.
    EXPECT_EQ("write start: can't write file\napparent state: unit 7 named busy\n"
              "last format: (i6,3(1x,i6),1x,a1,1x,i1,1x,f12.6,$)\n"
              "lately writing sequential formatted external IO\n",
              slurp(path("stderr")));
    EXPECT_TRUE(slurp(busy) == before);
}

// Non-blocking standard input and output make the program wait: for input not yet there,
// and while the output is full; neither is taken as the end or as a failure.
TEST_F(Process, NonBlockingStandardStreamsWait) {
    int in[2], out[2];
    ASSERT_EQ(0, pipe(in));
    ASSERT_EQ(0, pipe(out));
    ASSERT_EQ(0, fcntl(in[0], F_SETFL, fcntl(in[0], F_GETFL) | O_NONBLOCK));
    ASSERT_EQ(0, fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK));
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
        int err = open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err, 2);
        for (int fd : {in[0], in[1], out[0], out[1], err}) close(fd);
        execl(KINROLL_BIN, KINROLL_BIN, (char*)nullptr);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    signal(SIGPIPE, SIG_IGN);   // a program that ended early makes the feeder's write fail, not kill us
    std::thread feeder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));   // no input at first
        std::string input;
        for (int k = 0; k < 60; ++k) input += "help\n";   // some 90 KB of output, more than a pipe holds
        (void)!write(in[1], input.data(), input.size());
        close(in[1]);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));   // the output pipe fills meanwhile
    std::string got;
    char buf[4096];
    for (;;) {
        ssize_t k = read(out[0], buf, sizeof buf);
        if (k <= 0) break;
        got.append(buf, size_t(k));
    }
    close(out[0]);
    feeder.join();
    const int wstatus = finish(pid);
    EXPECT_EQ(0, wstatus) << describe(wstatus) << "\n" << slurp(path("stderr"));
    int listings = 0;
    for (size_t at = got.find("* MODEL SETTINGS *"); at != std::string::npos; at = got.find("* MODEL SETTINGS *", at + 1))
        ++listings;
    EXPECT_EQ(60, listings);
}

// Descriptor 3 of the child made `fd` (the others of the test closed at exec).
void give_fd3(int fd) {
    if (fd == 3) fcntl(3, F_SETFD, 0);
    else dup2(fd, 3);
}

// An output into a pipe whose reader exits: the next write is the fatal "write" failure with
// the system's text, not a kill by SIGPIPE nor a wait for ever (opened for reading too, the
// program would hold a read end itself).
TEST_F(Process, PipeWhoseReaderExitsIsAFatalWriteFailure) {
    int p[2];
    ASSERT_EQ(0, pipe2(p, O_CLOEXEC));
    const pid_t pid = start("set seeds 1 2 3\nsimulate /dev/fd/3 200000\n", false, [&] { give_fd3(p[1]); });
    close(p[1]);
    char buf[4096];
    ssize_t got = read(p[0], buf, sizeof buf);   // the reader takes a little, then goes
    close(p[0]);
    EXPECT_GT(got, 0);
    const int wstatus = finish(pid, std::chrono::seconds(20));
    ASSERT_NE(-1, wstatus) << "the run did not end when its reader went";
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGABRT) << describe(wstatus);
    EXPECT_EQ(0u, slurp(path("stderr")).find("write: Broken pipe\napparent state: unit 7 named /dev/fd/3\n"))
        << slurp(path("stderr"));
}

// A stop signal while the output waits, for a FIFO's reader to come or for a reader that does
// not read, ends the run as an interrupted run does: the handler does not restart the wait.
TEST_F(Process, StopSignalEndsAWaitForAFifo) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    const struct { int sig; bool reader; const char* last_line; } cases[] = {
        {SIGTERM, false, "ERROR: interrupted; 0 of 100000 families written.\n"},
        {SIGINT, true, nullptr},
        {SIGHUP, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.sig));
        // A reader that never reads: the pipe fills and the program waits for room.
        const int reader = c.reader ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        const pid_t pid = start("set seeds 1 2 3\nsimulate fifo 100000\n");
        const auto until = clock_type::now() + std::chrono::seconds(20);
        if (c.reader) {
            const int full = fcntl(reader, F_GETPIPE_SZ) / 2;   // half full: the program writes, and soon waits
            int queued = 0;
            while (clock_type::now() < until && (ioctl(reader, FIONREAD, &queued) != 0 || queued < full))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } else {
            while (clock_type::now() < until && slurp(path("stdout")).find("Writing to \"fifo\".") == std::string::npos)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        kill(pid, c.sig);
        const int wstatus = finish(pid, std::chrono::seconds(10));
        if (reader >= 0) close(reader);
        ASSERT_NE(-1, wstatus) << "the signal did not end the wait";
        ASSERT_TRUE(WIFEXITED(wstatus)) << describe(wstatus);
        EXPECT_EQ(128 + c.sig, WEXITSTATUS(wstatus));
        const std::string out = slurp(path("stdout"));
        const size_t at = out.rfind("\nERROR: interrupted; ");
        ASSERT_NE(std::string::npos, at) << out;
        if (c.last_line) EXPECT_EQ(c.last_line, out.substr(at + 1));
        else EXPECT_NE(std::string::npos, out.find(" of 100000 families written.\n", at)) << out.substr(at);
        EXPECT_EQ("", slurp(path("stderr")));
    }
}

// A shell escape's command starts with every signal at its default and none blocked, whatever
// kinroll ignores itself (SIGXFSZ, SIGPIPE) or was started with.
TEST_F(Process, ShellEscapeStartsWithDefaultSignals) {
    const int wstatus = run("$ grep -E '^Sig(Blk|Ign)' /proc/self/status\n", false, [] {
        signal(SIGHUP, SIG_IGN);
        sigset_t usr;
        sigemptyset(&usr);
        sigaddset(&usr, SIGUSR1);
        sigprocmask(SIG_BLOCK, &usr, nullptr);
    });
    EXPECT_EQ(0, wstatus) << describe(wstatus);
    EXPECT_NE(std::string::npos, slurp(path("stdout")).find("SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n"))
        << slurp(path("stdout"));
}

}  // namespace
