// Starting and waiting for child processes with an argument vector, a folder and redirections.
#include "tools/replicate/replicate_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

// Starts programs by fork and execve and reduces the way each one ended to a single number.
// start_child does the forking for run_child, which then only waits, and for run_captured, which
// first reads the child's output from a pipe; both pass the wait status through exit_code. A child
// that cannot enter its folder or start its program ends itself with 127, the value both callers
// also return when there is no child to wait for.
extern char** environ;

namespace kr::replicate {

namespace {

// The environment of the child: the current one with the given entries put in place.
std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // The "=" is part of the comparison: an extra entry PATH=/x replaces PATH but leaves
        // PATHS=/y in place.
        for (const std::string& x : extra)
            if (x.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
        if (!replaced) out.push_back(entry);
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

}  // namespace

pid_t start_child(const child_setup& setup) {
    if (setup.argv.empty()) {
        errno = EINVAL;
        return -1;
    }
    // Everything the child needs is made before the fork: after it only system calls are made.
    std::vector<std::string> env = merged_environment(setup.env);
    std::vector<char*> argv, envp;
    // The pointers refer into the strings of setup.argv and env, so both must stay unchanged until
    // execve; the cast only suits execve's parameter type.
    for (const std::string& a : setup.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const char* folder = setup.folder.empty() ? nullptr : setup.folder.c_str();

    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The caller may hold signals back or ignore a broken pipe or a size limit; the child starts
    // as usual.
    sigset_t none;
    // The signal mask and ignored signals survive execve. run_one ignores SIGPIPE and run_local
    // blocks SIGCHLD, and their children would otherwise inherit that.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    int in = setup.stdin_fd;
    if (in < 0) in = open("/dev/null", O_RDONLY);
    // The copy dup2 makes stays open across execve even when the original is close-on-exec, as the
    // logs and pipes are.
    if (in >= 0 && in != 0) dup2(in, 0);
    if (setup.stdout_fd >= 0) dup2(setup.stdout_fd, 1);
    if (setup.stderr_fd >= 0)
        dup2(setup.stderr_fd, 2);
    else if (setup.stdout_fd >= 0)
        dup2(setup.stdout_fd, 2);
    // Entered after the redirections, so that the message below lands in the child's own error
    // stream. A relative argv[0] is therefore looked up from this folder.
    if (folder && chdir(folder) != 0) {
        const char msg[] = "kinroll-replicate: cannot enter the replicate's folder\n";
        (void)!write(2, msg, sizeof msg - 1);
        // _exit skips the exit handlers and the stdio buffers copied from the parent, which exit
        // would flush a second time.
        _exit(127);
    }
    execve(argv[0], argv.data(), envp.data());
    const char msg[] = "kinroll-replicate: cannot start ";
    (void)!write(2, msg, sizeof msg - 1);
    (void)!write(2, argv[0], strlen(argv[0]));
    (void)!write(2, "\n", 1);
    _exit(127);
}

// A child that calls exit(3) gives 3; one killed by SIGKILL (9) gives 128 + 9 = 137.
int exit_code(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return 1;
}

int run_child(const child_setup& setup) {
    const pid_t pid = start_child(setup);
    if (pid < 0) return 127;
    int st = 0;
    while (waitpid(pid, &st, 0) < 0)
        if (errno != EINTR) return 127;
    return exit_code(st);
}

int run_captured(child_setup setup, std::string& output) {
    output.clear();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return 127;
    setup.stdout_fd = fds[1];
    // With -1 start_child sends the error stream where stdout goes, so both arrive in the one
    // pipe.
    setup.stderr_fd = -1;
    const pid_t pid = start_child(setup);
    // The parent's write end must be closed before reading: while it is open, read never reports
    // the end of the output.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return 127;
    }
    char buf[4096];
    // Read to the end before waiting, since a child that fills the pipe blocks until someone
    // empties it.
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buf, size_t(n));
    }
    close(fds[0]);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0)
        if (errno != EINTR) return 127;
    return exit_code(st);
}

std::string program_folder() {
    char buf[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return ".";
    // readlink does not end the text with a null character, so the length comes from n.
    std::string path(buf, size_t(n));
    const size_t slash = path.rfind('/');
    // /opt/bin/tool gives /opt/bin, and /tool gives / itself instead of an empty string.
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace kr::replicate
