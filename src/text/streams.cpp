// The numbered streams: buffered console and file transfers, the file rules and the fatal report.
#include "text/streams.h"
#include "text/stream_hooks.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <vector>

#include "text/interrupts.h"
#include "text/layout_prog.h"
#include "text/transfer_state.h"

namespace kr {

namespace {

constexpr size_t flush_size = stream_flush_size;
constexpr size_t read_size = 1 << 16;

struct stream_rec {
    bool open = false;
    int fd = -1;
    std::string name;          // empty for the error stream and the console's two
    bool eof = false;          // end of input reported
    bool last_write = false;   // the last transfer was a write
    bool read_only = false;
    bool regular = false;      // a regular file, which can be cut
    bool stopped = false;      // a stop signal ended a wait for it: what is written now is dropped
    char* buf = nullptr;       // bytes not yet handed to the system
    size_t len = 0, cap = 0;
    char* in = nullptr;        // input buffer
    size_t rpos = 0, rlen = 0;
    bool in_end = false;       // the system reported the end of the input
};

stream_rec streams[stream_output + 1];   // indexed by stream number
std::string* console_sink = nullptr;
const char* fed_input = nullptr;   // console input from memory, for in-process drivers
size_t fed_left = 0;

// The most recent transfer, for the fatal report.
int last_unit = stream_console;
bool last_was_write = true;
bool last_internal = false;
const char* current_layout = nullptr;
bool in_fatal = false;

// The console lines so far: whether one began "ERROR:" (after the prompt, when one was
// written), and the first characters of the line being written.
bool console_error_line = false;
char console_head[9];
size_t console_head_len = 0;

bool valid_stream(int s) {
    return s == stream_error || s == stream_command_file || s == stream_console_in || s == stream_console ||
           s == stream_output;
}

void init_standard_streams() {
    static bool done = false;
    if (done) return;
    done = true;
    streams[stream_error].open = true; streams[stream_error].fd = 2;
    streams[stream_console_in].open = true; streams[stream_console_in].fd = 0;
    streams[stream_console].open = true; streams[stream_console].fd = 1;
}

[[noreturn]] void fatal_on(int unit, const char* context, const char* reason);

constexpr int write_stopped = -1;

// Hands n bytes to the system, waiting while a non-blocking descriptor is full. 0 when
// all were written, else the error number; `stoppable`, write_stopped when a stop signal
// came while it waited (a pipe or FIFO whose reader does not read).
int write_all(int fd, const char* p, size_t n, bool stoppable) {
    while (n > 0) {
        ssize_t k = ::write(fd, p, n);
        if (k < 0) {
            if (errno == EINTR) {
                if (stoppable && caught_interrupt() != 0) return write_stopped;
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (stoppable) {
                    if (!wait_unless_stopped(fd, POLLOUT, -1)) return write_stopped;
                } else {
                    pollfd w{fd, POLLOUT, 0};
                    if (::poll(&w, 1, -1) < 0 && errno != EINTR) return errno;
                }
                continue;
            }
            return errno;
        }
        if (k == 0) return EIO;
        p += k;
        n -= size_t(k);
    }
    return 0;
}

// Follows the console's lines through n more bytes.
void scan_console(const char* p, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        if (p[k] == '\n') {
            console_head_len = 0;
            continue;
        }
        if (console_head_len == sizeof console_head) continue;
        console_head[console_head_len++] = p[k];
        const std::string_view head(console_head, console_head_len);
        if (head == "ERROR:" || head == ">> ERROR:") console_error_line = true;
    }
}

void flush_rec(int s) {
    stream_rec& r = streams[s];
    if (r.len == 0) return;
    if (r.stopped) {
        r.len = 0;
        return;
    }
    if (s == stream_console) scan_console(r.buf, r.len);
    if (s == stream_console && console_sink) {
        console_sink->append(r.buf, r.len);
        r.len = 0;
        return;
    }
    // A regular output file never waits long: it is written whole, so that an interrupted
    // run leaves whole families.
    const int e = write_all(r.fd, r.buf, r.len, !(s == stream_output && r.regular));
    r.len = 0;
    // Stopped while it waited: the output takes nothing more (the run ends at the next
    // family); the console only loses these bytes.
    if (e == write_stopped) {
        if (s == stream_output) r.stopped = true;
        return;
    }
    if (e != 0) fatal_on(s, "write", std::strerror(e));
}

// Room for n more bytes in the stream's buffer, handing what it holds to the system first if need be.
char* room(int s, size_t n) {
    stream_rec& r = streams[s];
    if (r.len + n > r.cap) {
        flush_rec(s);
        if (n > r.cap) {
            size_t cap = n > flush_size ? n : flush_size;
            char* b = new char[cap];
            delete[] r.buf;
            r.buf = b;
            r.cap = cap;
        }
    }
    return r.buf + r.len;
}

void put(int s, const char* data, size_t n) {
    char* p = room(s, n);
    std::memcpy(p, data, n);
    streams[s].len += n;
}

// The close rule: a file last written is cut at the current position.
void close_rec(int s, bool cut_always) {
    stream_rec& r = streams[s];
    if (!r.open) return;
    flush_rec(s);
    if (s == stream_command_file || s == stream_output) {
        if ((r.last_write || cut_always) && r.regular && !r.read_only) {
            off_t pos = ::lseek(r.fd, 0, SEEK_CUR);
            // A file that already ends at the position is left alone: the cut would change
            // nothing, and on some file systems (ext4) a cut, even of a new file to length 0,
            // makes the close start writing the whole file back at once.
            struct stat st;
            const bool ends_there = pos >= 0 && ::fstat(r.fd, &st) == 0 && st.st_size == pos;
            if (!ends_there && (pos < 0 || ::ftruncate(r.fd, pos) != 0))
                fatal_on(s, "endfile", "truncation failed in endfile");
        }
        if (!cut_always) {
            if (r.fd >= 0) ::close(r.fd);
            delete[] r.in;
            delete[] r.buf;
            r = stream_rec{};
        }
    }
}

// One line of the fatal report, built in fixed room: the report allocates nothing, so
// that it reaches the error stream also when no memory is left.
struct report_text {
    char c[512];
    size_t n = 0;
    report_text& operator<<(const char* s) {
        while (*s && n < sizeof c - 1) c[n++] = *s++;
        return *this;
    }
    report_text& operator<<(const std::string& s) {   // a name, NUL bytes included
        for (size_t k = 0; k < s.size() && n < sizeof c - 1; ++k) c[n++] = s[k];
        return *this;
    }
    report_text& operator<<(int v) {
        char d[12];
        int k = 0;
        unsigned u = v < 0 ? 0u - unsigned(v) : unsigned(v);
        do { d[k++] = char('0' + u % 10); u /= 10; } while (u);
        if (v < 0) d[k++] = '-';
        while (k > 0 && n < sizeof c - 1) c[n++] = d[--k];
        return *this;
    }
    // Ends the line and writes it to the error stream; a failure there is let pass.
    void emit() {
        c[n++] = '\n';
        write_all(2, c, n, false);
        n = 0;
    }
};

[[noreturn]] void fatal_on(int unit, const char* context, const char* reason) {
    if (in_fatal) std::abort();   // a second failure while reporting ends the process at once
    in_fatal = true;
    // What the console holds comes first, so that the report follows the lines before it.
    stream_rec& con = streams[stream_console];
    if (con.len > 0 && !console_sink) {
        write_all(con.fd, con.buf, con.len, false);
        con.len = 0;
    }
    report_text l;
    (l << context << ": " << reason).emit();
    if (last_internal) {
        (l << "apparent state: internal I/O").emit();
    } else {
        l << "apparent state: unit " << unit << " ";
        if (valid_stream(unit) && !streams[unit].name.empty()) l << "named " << streams[unit].name;
        else l << "(unnamed)";
        l.emit();
    }
    if (current_layout) (l << "last format: " << current_layout).emit();
    (l << "lately " << (last_was_write ? "writing" : "reading") << " sequential formatted "
       << (last_internal ? "internal" : "external") << " IO").emit();
    for (int s : {stream_command_file, stream_output, stream_console}) close_rec(s, false);
    if (fatal_end_hook) {
        in_fatal = false;
        fatal_end_hook();
    }
    std::abort();
}

// What the failure report says of a write begun on stream s.
inline void note_write(stream_rec& r, int s) {
    last_unit = s;
    last_was_write = true;
    last_internal = false;
    r.last_write = true;
}

stream_rec& writable(int s) {
    init_standard_streams();
    if (!valid_stream(s) || s == stream_command_file || s == stream_console_in || !streams[s].open)
        fatal_on(s, "write start", "can't write file");
    stream_rec& r = streams[s];
    if (r.read_only) fatal_on(s, "write start", "can't write file");
    note_write(r, s);
    return r;
}

}  // namespace

void note_internal_transfer() {
    last_was_write = false;
    last_internal = true;
}

void write_with_layout(int stream, const char* layout, const item* items, int nitems) {
    current_layout = layout;
    stream_rec& r = writable(stream);
    const layout_prog* prog = parse_layout(layout);
    bool open_line;
    char* end = nullptr;
    if (prog->has_plan && nitems == prog->plan_items) {
        size_t need = size_t(prog->plan_fixed);
        for (int k = 0; k < nitems; ++k)
            if (items[k].kind == item::text) need += items[k].s.size();
        char* p = room(stream, need + 8);   // with the slack the plan may write over
        end = run_plan(*prog, items, p);
        if (end) r.len += size_t(end - p);
    }
    if (end) {
        open_line = prog->plan_open;
    } else {
        static std::string scratch;
        scratch.clear();
        open_line = format_with_layout(prog, items, nitems, scratch);
        put(stream, scratch.data(), scratch.size());
    }
    if (stream == stream_console && (open_line || console_sink)) flush_rec(stream);
    current_layout = nullptr;
}

void write_with_layout_each(int stream, const char* layout, const int32_t* values, int per_statement, int statements) {
    current_layout = layout;
    stream_rec& r = writable(stream);
    const layout_prog* prog = parse_layout(layout);
    if (prog->plan_integers && per_statement == prog->plan_items && stream != stream_console) {
        const size_t each = size_t(prog->plan_fixed);
        int done = 0;
        while (done < statements) {
            int run = statements - done;
            if (size_t(run) * each > flush_size) run = int(flush_size / each) + 1;
            char* p = room(stream, size_t(run) * each + 8);
            p = run_plan_integers(*prog, values + size_t(done) * size_t(per_statement), run, p);
            done += run;
            r.len = size_t(p - r.buf);
        }
        current_layout = nullptr;
        return;
    }
    current_layout = nullptr;
    std::vector<item> these(size_t(per_statement > 0 ? per_statement : 0));
    for (int done = 0; done < statements; ++done) {
        for (int k = 0; k < per_statement; ++k) these[size_t(k)] = values[size_t(done) * size_t(per_statement) + size_t(k)];
        write_with_layout(stream, layout, these.data(), per_statement);
    }
}

char* output_room(int stream, const char* layout, size_t n) {
    current_layout = layout;   // a failure of the stream itself names the statement too
    if (stream == stream_console) fatal_on(stream, "write start", "can't write file");   // the console is written by statements
    writable(stream);
    char* p = room(stream, n);
    current_layout = nullptr;
    return p;
}

void advance_output(int stream, size_t used) { streams[stream].len += used; }

char* output_room_if_fits(int stream, size_t n) {
    if (stream == stream_output) [[likely]] {   // the output file open for writing: what writable finds, at once
        stream_rec& r = streams[stream_output];
        if (r.open && !r.read_only) [[likely]] {
            note_write(r, stream_output);
            return r.len + n <= r.cap ? r.buf + r.len : nullptr;
        }
    }
    if (stream == stream_console) return nullptr;
    // A file that cannot be written has no room: the statement written in place of the
    // records then meets the failure, and the report names its layout.
    init_standard_streams();
    if (valid_stream(stream) && streams[stream].open && streams[stream].read_only) return nullptr;
    stream_rec& r = writable(stream);
    return r.len + n <= r.cap ? r.buf + r.len : nullptr;
}

void write_with_layout(int stream, const char* layout, std::initializer_list<item> items) {
    write_with_layout(stream, layout, items.begin(), int(items.size()));
}

void write_empty_line(int stream) {
    writable(stream);
    put(stream, "\n", 1);
    if (stream == stream_console && console_sink) flush_rec(stream);
}

bool read_line(int stream, char* text, int n) {
    init_standard_streams();
    std::memset(text, ' ', size_t(n > 0 ? n : 0));
    if (stream != stream_command_file && stream != stream_console_in) return false;
    stream_rec& r = streams[stream];
    if (stream == stream_console_in) flush_rec(stream_console);   // what was written shows before the console is read
    last_unit = stream;
    last_was_write = false;
    last_internal = false;
    if (!r.open || r.eof) return false;
    r.last_write = false;
    if (!r.in) r.in = new char[read_size];
    int filled = 0;
    for (;;) {
        if (r.rpos == r.rlen) {
            if (r.in_end) { r.eof = true; return false; }
            ssize_t k;
            if (stream == stream_console_in && fed_input) {
                k = ssize_t(fed_left < read_size ? fed_left : read_size);
                std::memcpy(r.in, fed_input, size_t(k));
                fed_input += k;
                fed_left -= size_t(k);
            } else {
                k = ::read(r.fd, r.in, read_size);
            }
            if (k < 0 && errno == EINTR) continue;
            if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {   // non-blocking input: wait for more
                pollfd w{r.fd, POLLIN, 0};
                if (::poll(&w, 1, -1) >= 0 || errno == EINTR) continue;
            }
            if (k <= 0) {   // end of input; a read failure counts as the end too
                r.in_end = true;
                r.eof = true;
                return false;
            }
            r.rpos = 0;
            r.rlen = size_t(k);
        }
        char c = r.in[r.rpos++];
        if (c == '\n') return true;
        if (filled < n) text[filled++] = c;
    }
}

namespace {

constexpr long pipefs_magic = 0x50495045;   // the file system of anonymous pipes

// An output that is not a regular file (a device, a pipe, a FIFO) is opened for writing
// only: opened for reading too, the program would hold a read end of a pipe itself and
// never learn that its reader has gone. Non-blocking, so that a wait for a reader or for
// room is one that a stop signal ends. -1 with errno on failure; -2 when a stop signal came
// while a FIFO waited for its reader; read_only set when it could only be opened for reading.
int open_special_output(const std::string& fname, const struct stat& st, bool& read_only) {
    int fd;
    for (;;) {
        fd = ::open(fname.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) break;
        // A FIFO without a reader yet: wait for one. A pipe whose reader has gone gets none.
        struct statfs fs;
        if (errno != ENXIO || !S_ISFIFO(st.st_mode) || (::statfs(fname.c_str(), &fs) == 0 && fs.f_type == pipefs_magic))
            break;
        if (!wait_unless_stopped(-1, 0, 20)) return -2;
    }
    if (fd < 0 && errno != ENXIO && errno != ENOENT) {
        // One that exists but cannot be written is opened for reading (without waiting for a writer).
        const int w_error = errno;
        fd = ::open(fname.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) read_only = true;
        else errno = w_error;
    }
    return fd;
}

}  // namespace

void open_stream(int stream, std::string_view name) {
    init_standard_streams();
    size_t e = name.size();
    while (e > 0 && name[e - 1] == ' ') --e;
    std::string fname(name.substr(0, e));
    if (streams[stream].open) close_rec(stream, false);
    stream_rec& r = streams[stream];
    r.name = fname;
    if (fname.empty()) fatal_on(stream, "open", "null file name");
    if (fname.find('\0') != std::string::npos) fatal_on(stream, "open", std::strerror(EINVAL));
    // A command file is only read: opened for writing too, it would hold the write end of
    // a pipe or FIFO open, and its end would never come.
    const bool command_file = stream == stream_command_file;
    bool read_only = command_file;
    struct stat st;
    int fd;
    if (!command_file && ::stat(fname.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        fd = open_special_output(fname, st, read_only);
        if (fd == -2) {   // stopped before anything was written: what is written now is dropped
            r.open = true;
            r.stopped = true;
            return;
        }
        if (fd < 0) fatal_on(stream, "open", std::strerror(errno));
    } else {
        fd = ::open(fname.c_str(), (command_file ? O_RDONLY : O_RDWR) | O_CLOEXEC);
        if (fd < 0 && errno == EISDIR) fatal_on(stream, "open", std::strerror(EISDIR));
        if (fd < 0 && !command_file && errno != ENOENT) {
            // An existing file that cannot be written, for whatever reason, is opened for reading.
            const int rw_error = errno;
            fd = ::open(fname.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) read_only = true;
            else errno = rw_error;
        }
        if (fd < 0) {
            if (command_file || errno != ENOENT) fatal_on(stream, "open", std::strerror(errno));
            fd = ::open(fname.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0) fatal_on(stream, "open", std::strerror(errno));
        }
    }
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        fatal_on(stream, "open", std::strerror(EISDIR));
    }
    r.open = true;
    r.fd = fd;
    r.read_only = read_only;
    r.regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    r.eof = false;
    r.last_write = false;
}

void close_stream(int stream) {
    if (stream == stream_command_file || stream == stream_output) close_rec(stream, false);
}

void cut_stream(int stream) {
    if ((stream == stream_command_file || stream == stream_output) && streams[stream].open) close_rec(stream, true);
}

bool file_exists(std::string_view name) {
    size_t e = name.size();
    while (e > 0 && name[e - 1] == ' ') --e;
    std::string fname(name.substr(0, e));
    if (fname.find('\0') != std::string::npos) return false;
    struct stat st;
    return ::stat(fname.c_str(), &st) == 0;
}

bool file_readable(std::string_view name) {
    size_t e = name.size();
    while (e > 0 && name[e - 1] == ' ') --e;
    std::string fname(name.substr(0, e));
    if (fname.empty() || fname.find('\0') != std::string::npos) return false;
    struct stat st;
    return ::stat(fname.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::access(fname.c_str(), R_OK) == 0;
}

void flush_console() {
    init_standard_streams();
    flush_rec(stream_console);
}

bool console_wrote_error() { return console_error_line; }

void close_all_streams() {
    init_standard_streams();
    close_rec(stream_command_file, false);
    close_rec(stream_output, false);
    flush_rec(stream_console);
}

void fatal_failure(const char* context, const char* reason) { fatal_on(last_unit, context, reason); }

void no_memory_failure() { fatal_on(last_unit, "malloc failure", "out of free space"); }

void start_streams() {
    // A closed standard descriptor is opened on /dev/null, so that no file opened later
    // takes its number (and a report or console line lands in it).
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got >= 0 && got != fd) {
            ::dup2(got, fd);
            ::close(got);
        }
    }
    // Past a file-size limit, and into a pipe whose reader has gone, a write fails with the
    // system's reason instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    init_standard_streams();
}

void (*fatal_end_hook)() = nullptr;

void feed_console_input(const char* data, size_t size) {
    init_standard_streams();
    fed_input = data;
    fed_left = data ? size : 0;
    stream_rec& r = streams[stream_console_in];
    r.eof = false;
    r.in_end = false;
    r.rpos = r.rlen = 0;
}

void reset_streams() {
    init_standard_streams();
    for (int s : {stream_command_file, stream_output}) {
        stream_rec& r = streams[s];
        if (r.open && r.fd >= 0) ::close(r.fd);
        delete[] r.in;
        r = stream_rec{};
    }
    streams[stream_console].len = 0;
    current_layout = nullptr;
    in_fatal = false;
    console_error_line = false;
    console_head_len = 0;
}

void capture_console(std::string* sink) {
    init_standard_streams();
    flush_rec(stream_console);
    console_sink = sink;
}

}  // namespace kr
