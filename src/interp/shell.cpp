// The shell escape: three display lines, then the rest of the line run by the system shell.
#include "interp/shell.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "text/streams.h"

namespace kr {

namespace {

// The command run by /bin/sh -c as the C library's system runs it, the program waiting with
// SIGINT and SIGQUIT ignored, except that the command starts with every signal at its default
// and none blocked: what kinroll ignores itself (SIGXFSZ, SIGPIPE) or was started with does not
// reach it. (The library's posix_spawn, and so system, would leave two of its own signals ignored.)
void run_shell_command(const char* command) {
    struct sigaction ignore {}, old_int, old_quit;
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (int sig = 1; sig < NSIG; ++sig) std::signal(sig, SIG_DFL);   // those the library keeps are refused
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid > 0) {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
}

}  // namespace

void (*run_shell)(const char* command) = run_shell_command;

void shell(std::string_view line) {
    const int len = int(line.size());
    int m = 0;                       // 0-based position of the marker
    while (m < len && line[m] != '%' && line[m] != '$') ++m;
    int i = m + 1;                   // first character after the marker that is not a blank
    while (i < len && line[i] == ' ') ++i;
    int j = len - 1;                 // last character that is not a blank
    while (j >= 0 && line[j] == ' ') --j;
    // The display is cut at column 75 of the line.
    int shown_end = j < 74 ? j : 74;
    std::string_view shown = i <= shown_end ? line.substr(size_t(i), size_t(shown_end - i + 1)) : std::string_view();
    write_with_layout(stream_console, "(a/3a/a)", {"!", "! \"", shown, "\"", "!"});
    if (i > j) return;               // nothing after the marker: no shell is started
    std::string command(line.substr(size_t(i), size_t(j - i + 1)));
    flush_console();
    run_shell(command.c_str());   // its status is not looked at
}

}  // namespace kr
