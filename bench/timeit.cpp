// The wall time of one process and its peak memory, measured around fork, exec and wait
// alone (no shell, no clock program between the two readings).
//
//   timeit DIR IN OUT PROGRAM [ARGS...]   runs PROGRAM in DIR, standard input from IN and
//                                         standard output to OUT; prints "seconds peak_kb"
// The program's own exit status is passed on (a signal as 128 + its number).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: timeit DIR IN OUT PROGRAM [ARGS...]\n");
        return 2;
    }
    const int in = ::open(argv[2], O_RDONLY | O_CLOEXEC);
    const int out = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) {
        std::perror(in < 0 ? argv[2] : argv[3]);
        return 2;
    }
    timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        return 2;
    }
    if (pid == 0) {
        if (::chdir(argv[1]) != 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0) _exit(127);
        ::execv(argv[4], argv + 4);
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    if (::wait4(pid, &status, 0, &ru) != pid) {
        std::perror("wait4");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    const double seconds = double(t1.tv_sec - t0.tv_sec) + 1e-9 * double(t1.tv_nsec - t0.tv_nsec);
    std::printf("%.6f %ld\n", seconds, ru.ru_maxrss);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
