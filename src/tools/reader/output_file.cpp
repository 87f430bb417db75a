// Outputs through temporary files renamed into place, devices and standard output written directly; every write checked.
#include "tools/reader/output_file.h"

#include "text/file_names.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <streambuf>

namespace kr {

namespace {

std::string reason_of(int error) { return std::strerror(error); }

// The temporary files not yet renamed or removed, for a signal that ends the program on the way
// (an interrupt, or a reader of standard output that went away): its handler removes them and
// then ends the program as the signal would have.
constexpr int pending_room = 64;
char* volatile pending[pending_room];
constexpr int removal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

void remove_pending_and_end(int sig) {
    for (int i = 0; i < pending_room; ++i)
        if (char* p = pending[i]) unlink(p);
    signal(sig, SIG_DFL);
    raise(sig);
}

void hold_pending(const std::string& path) {
    static bool installed = false;
    if (!installed) {
        installed = true;
        for (int sig : removal_signals) {
            struct sigaction old;
            // A signal the caller ignores stays ignored.
            if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
            struct sigaction a = {};
            a.sa_handler = remove_pending_and_end;
            sigemptyset(&a.sa_mask);
            sigaction(sig, &a, nullptr);
        }
    }
    for (int i = 0; i < pending_room; ++i)
        if (pending[i] == nullptr) {
            pending[i] = strdup(path.c_str());
            return;
        }
}

void release_pending(const std::string& path) {
    for (int i = 0; i < pending_room; ++i)
        if (char* p = pending[i]; p != nullptr && path == p) {
            pending[i] = nullptr;
            free(p);
            return;
        }
}

// A stream buffer over a file descriptor that keeps the errno of its first failed write.
class descriptor_buffer : public std::streambuf {
public:
    explicit descriptor_buffer(int fd) : fd_(fd), buffer_(1 << 16) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain() {
        if (error_ != 0) return false;
        const char* p = pbase();
        size_t n = static_cast<size_t>(pptr() - pbase());
        while (n > 0) {
            const ssize_t w = ::write(fd_, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error_ = w < 0 ? errno : EIO;
                return false;
            }
            p += w;
            n -= static_cast<size_t>(w);
        }
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return true;
    }

    int fd_;
    std::vector<char> buffer_;
    int error_ = 0;
};

mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

output_set::~output_set() { discard_outputs(*this); }

output_file* open_output(output_set& set, const std::string& name, output_failure& fail) {
    auto f = std::make_unique<output_file>();
    f->name = name;
    fail = {name, ""};
    if (name == "-") {
        f->target = f->write_path = name;
        f->direct = f->standard_output = true;
        f->fd = STDOUT_FILENO;
        set.files.push_back(std::move(f));
        return set.files.back().get();
    }
    struct stat link_st, st;
    if (lstat(name.c_str(), &link_st) == 0) {
        if (stat(name.c_str(), &st) != 0) {
            fail.reason = "a symbolic link to a file that does not exist";
            return nullptr;
        }
        if (S_ISDIR(st.st_mode)) {
            fail.reason = reason_of(EISDIR);
            return nullptr;
        }
        if (!S_ISREG(st.st_mode)) {
            // A device or a pipe: written where it is, and never removed.
            f->target = f->write_path = name;
            f->direct = true;
            f->fd = open(name.c_str(), O_WRONLY | O_CLOEXEC);
            if (f->fd < 0) {
                fail.reason = reason_of(errno);
                return nullptr;
            }
            set.files.push_back(std::move(f));
            return set.files.back().get();
        }
        if (access(name.c_str(), W_OK) != 0) {
            fail.reason = reason_of(errno);
            return nullptr;
        }
        f->mode = st.st_mode & 07777;
        f->target = S_ISLNK(link_st.st_mode) ? canonical_name(name) : name;
    } else if (errno == ENOENT) {
        f->mode = new_file_mode();
        f->target = name;
    } else {
        fail.reason = reason_of(errno);
        return nullptr;
    }
    // ".NAME.XXXXXX" beside the target, the name cut so that the whole stays within a file name's room.
    std::string base = base_of(f->target);
    if (base.size() > 200) base.resize(200);
    std::string tmpl = folder_of(f->target) + "/." + base + ".XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const int fd = mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) {
        fail.reason = reason_of(errno);
        return nullptr;
    }
    f->fd = fd;
    f->write_path = buf.data();
    hold_pending(f->write_path);
    set.files.push_back(std::move(f));
    return set.files.back().get();
}

bool write_stream(output_file& out, const std::function<void(std::ostream&)>& write, output_failure& fail) {
    descriptor_buffer buffer(out.fd);
    std::ostream stream(&buffer);
    write(stream);
    stream.flush();
    if (buffer.error() != 0 || !stream) {
        fail = {out.standard_output ? "standard output" : out.name, reason_of(buffer.error() != 0 ? buffer.error() : EIO)};
        return false;
    }
    return true;
}

const std::string& library_path(const output_file& out) { return out.write_path; }

namespace {

// Every signal held back while the outputs change, so that none ends the program between two
// renames; what arrives meanwhile is delivered when the set is in its final state.
struct signals_held {
    sigset_t before;
    signals_held() {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &before);
    }
    ~signals_held() { sigprocmask(SIG_SETMASK, &before, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;
};

// A name not yet taken beside `target` for its old file: ".NAME.old.XXXXXX".
std::string aside_name(const std::string& target) {
    std::string base = base_of(target);
    if (base.size() > 200) base.resize(200);
    std::string tmpl = folder_of(target) + "/." + base + ".old.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const int fd = mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) return "";
    close(fd);
    unlink(buf.data());
    return buf.data();
}

// Whether this process may put a file in place of `target`: the folder writable and searchable,
// and in a folder with the sticky bit (such as /tmp) the old file or the folder its own.
bool may_replace(const std::string& target, int& error) {
    const std::string folder = folder_of(target);
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        error = errno;
        return false;
    }
    struct stat fs, ts;
    if (stat(folder.c_str(), &fs) != 0) {
        error = errno;
        return false;
    }
    if (lstat(target.c_str(), &ts) != 0) return true;  // nothing there to replace
    if (S_ISDIR(ts.st_mode)) {
        error = EISDIR;
        return false;
    }
    const uid_t me = geteuid();
    if ((fs.st_mode & S_ISVTX) != 0 && me != 0 && ts.st_uid != me && fs.st_uid != me) {
        error = EPERM;
        return false;
    }
    return true;
}

// Puts back the old files of the first `renamed` outputs (a new file where there was none is
// removed), and that of the one that failed when it had been moved aside already; removes every
// other file kept aside. A file that cannot be put back is named in the failure, with the name
// under which its old file stays.
void put_back(output_set& set, size_t renamed, bool failing_moved, output_failure& fail) {
    for (size_t i = set.files.size(); i-- > 0;) {
        output_file& f = *set.files[i];
        if (f.direct) continue;
        const bool restore = i < renamed || (i == renamed && failing_moved);
        if (restore) {
            const int r = f.aside.empty() ? unlink(f.target.c_str()) : rename(f.aside.c_str(), f.target.c_str());
            if (r != 0)
                fail.reason += "; " + f.name + " could not be put back (" + reason_of(errno) + ")" +
                               (f.aside.empty() ? "" : ": its old file is " + f.aside);
        } else if (!f.aside.empty() && !f.aside_by_move) {
            unlink(f.aside.c_str());
        }
        f.aside.clear();
        f.aside_by_move = false;
    }
}

}  // namespace

bool commit_outputs(output_set& set, output_failure& fail) {
    // Every output finished: direct ones closed, temporary ones synced, given their mode, closed.
    for (std::unique_ptr<output_file>& f : set.files) {
        fail = {f->name, ""};
        if (f->standard_output) continue;
        if (!f->direct && fsync(f->fd) != 0 && errno != EINVAL && errno != EROFS) {
            fail.reason = reason_of(errno);
            return false;
        }
        if (!f->direct && fchmod(f->fd, f->mode) != 0) {
            fail.reason = reason_of(errno);
            return false;
        }
        const int fd = f->fd;
        f->fd = -1;
        if (close(fd) != 0) {
            fail.reason = reason_of(errno);
            return false;
        }
    }
    // The right to replace every target, before anything is replaced.
    for (std::unique_ptr<output_file>& f : set.files) {
        int error = 0;
        if (!f->direct && !may_replace(f->target, error)) {
            fail = {f->name, reason_of(error)};
            return false;
        }
    }

    const signals_held held;
    // Each old file kept aside by a second name (a hard link), so that it can be put back. Where
    // the file system has no hard links, it is moved aside just before its replacement comes.
    for (std::unique_ptr<output_file>& f : set.files) {
        struct stat st;
        if (f->direct || lstat(f->target.c_str(), &st) != 0) continue;
        fail = {f->name, ""};
        for (int attempt = 0; attempt < 100 && f->aside.empty(); ++attempt) {
            const std::string aside = aside_name(f->target);
            if (aside.empty()) {
                fail.reason = "cannot keep the old file aside: " + reason_of(errno);
                put_back(set, 0, false, fail);
                return false;
            }
            if (link(f->target.c_str(), aside.c_str()) == 0) {
                f->aside = aside;
            } else if (errno == EPERM || errno == EMLINK || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS) {
                f->aside = aside;
                f->aside_by_move = true;  // at its turn
            } else if (errno != EEXIST) {
                fail.reason = "cannot keep the old file aside: " + reason_of(errno);
                put_back(set, 0, false, fail);
                return false;
            }
        }
        if (f->aside.empty()) {
            fail.reason = "cannot keep the old file aside: " + reason_of(EEXIST);
            put_back(set, 0, false, fail);
            return false;
        }
    }
    // Then the renames; the first that fails puts back everything done before it.
    for (size_t i = 0; i < set.files.size(); ++i) {
        output_file& f = *set.files[i];
        if (f.direct) continue;
        if (f.aside_by_move && rename(f.target.c_str(), f.aside.c_str()) != 0) {
            fail = {f.name, reason_of(errno)};
            put_back(set, i, false, fail);
            return false;
        }
        if (rename(f.write_path.c_str(), f.target.c_str()) != 0) {
            fail = {f.name, reason_of(errno)};
            put_back(set, i, f.aside_by_move, fail);
            return false;
        }
        release_pending(f.write_path);
        f.write_path.clear();  // nothing of ours left to remove
    }
    for (std::unique_ptr<output_file>& f : set.files)
        if (!f->aside.empty()) {
            unlink(f->aside.c_str());
            f->aside.clear();
        }
    set.committed = true;
    return true;
}

void discard_outputs(output_set& set) {
    for (std::unique_ptr<output_file>& f : set.files) {
        if (f->fd >= 0 && !f->standard_output) close(f->fd);
        f->fd = -1;
        if (!f->direct && !f->write_path.empty()) {
            unlink(f->write_path.c_str());
            release_pending(f->write_path);
        }
        f->write_path.clear();
    }
}

}  // namespace kr
