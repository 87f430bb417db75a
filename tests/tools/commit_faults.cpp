// Faults for the tests of kinroll-export's commit, preloaded (LD_PRELOAD) into the program:
// KINROLL_FAIL_RENAME=N makes its Nth rename fail with EIO, KINROLL_SIGNAL_AT_RENAME=N sends it
// SIGTERM just before its Nth rename, KINROLL_FAIL_LINK=1 makes every hard link fail with EPERM,
// as on a file system that has none.
#include <dlfcn.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

extern "C" int rename(const char* from, const char* to) {
    static int calls = 0;
    using rename_function = int (*)(const char*, const char*);
    static const rename_function real = reinterpret_cast<rename_function>(dlsym(RTLD_NEXT, "rename"));
    ++calls;
    const char* at = std::getenv("KINROLL_SIGNAL_AT_RENAME");
    if (at != nullptr && calls == std::atoi(at)) std::raise(SIGTERM);
    const char* n = std::getenv("KINROLL_FAIL_RENAME");
    if (n != nullptr && calls == std::atoi(n)) {
        errno = EIO;
        return -1;
    }
    return real(from, to);
}

extern "C" int link(const char* from, const char* to) {
    using link_function = int (*)(const char*, const char*);
    static const link_function real = reinterpret_cast<link_function>(dlsym(RTLD_NEXT, "link"));
    if (std::getenv("KINROLL_FAIL_LINK") != nullptr) {
        errno = EPERM;
        return -1;
    }
    return real(from, to);
}
