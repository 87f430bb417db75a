// The numbered streams: buffered console and file transfers, the file rules and the fatal report.
#include "support/streams.h"
#include "support/stream_hooks.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "support/layout_prog.h"
#include "support/transfer_state.h"

namespace kr {

namespace {

constexpr size_t flush_size = 1 << 16;
constexpr size_t read_size = 1 << 16;

struct stream_rec {
    bool open = false;
    int fd = -1;
    std::string name;          // empty for 0, 5 and 6
    bool eof = false;          // end of input reported
    bool last_write = false;   // the last transfer was a write
    bool read_only = false;
    bool regular = false;      // a regular file, which can be cut
    char* buf = nullptr;       // bytes not yet handed to the system
    size_t len = 0, cap = 0;
    char* in = nullptr;        // input buffer
    size_t rpos = 0, rlen = 0;
    bool in_end = false;       // the system reported the end of the input
};

stream_rec streams[8];
std::string* console_sink = nullptr;
const char* fed_input = nullptr;   // console input from memory, for in-process drivers
size_t fed_left = 0;

// The most recent transfer, for the fatal report.
int last_unit = 6;
bool last_was_write = true;
bool last_internal = false;
const char* current_layout = nullptr;
bool in_fatal = false;

bool valid_stream(int s) { return s == 0 || s == 4 || s == 5 || s == 6 || s == 7; }

void init_standard_streams() {
    static bool done = false;
    if (done) return;
    done = true;
    streams[0].open = true; streams[0].fd = 2;
    streams[5].open = true; streams[5].fd = 0;
    streams[6].open = true; streams[6].fd = 1;
}

[[noreturn]] void fatal_on(int unit, const char* context, const char* reason);

void flush_rec(int s) {
    stream_rec& r = streams[s];
    if (r.len == 0) return;
    if (s == 6 && console_sink) {
        console_sink->append(r.buf, r.len);
        r.len = 0;
        return;
    }
    const char* p = r.buf;
    size_t left = r.len;
    while (left > 0) {
        ssize_t k = ::write(r.fd, p, left);
        if (k < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            r.len = 0;
            fatal_on(s, "write", std::strerror(e));
        }
        p += k;
        left -= size_t(k);
    }
    r.len = 0;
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
    if (s == 4 || s == 7) {
        if ((r.last_write || cut_always) && r.regular && !r.read_only) {
            off_t pos = ::lseek(r.fd, 0, SEEK_CUR);
            if (pos < 0 || ::ftruncate(r.fd, pos) != 0)
                fatal_on(s, "endfile", "truncation failed in endfile");
        }
        if (!cut_always) {
            ::close(r.fd);
            delete[] r.in;
            delete[] r.buf;
            r = stream_rec{};
        }
    }
}

void report_line(const std::string& line) {
    std::string l = line + "\n";
    const char* p = l.data();
    size_t left = l.size();
    while (left > 0) {
        ssize_t k = ::write(2, p, left);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return;
        p += k;
        left -= size_t(k);
    }
}

[[noreturn]] void fatal_on(int unit, const char* context, const char* reason) {
    if (in_fatal) std::abort();   // a second failure while reporting ends the process at once
    in_fatal = true;
    report_line(std::string(context) + ": " + reason);
    if (last_internal) {
        report_line("apparent state: internal I/O");
    } else {
        std::string l = "apparent state: unit " + std::to_string(unit) + " ";
        const std::string& name = valid_stream(unit) ? streams[unit].name : std::string();
        l += name.empty() ? std::string("(unnamed)") : "named " + name;
        report_line(l);
    }
    if (current_layout) report_line(std::string("last format: ") + current_layout);
    report_line(std::string("lately ") + (last_was_write ? "writing" : "reading") +
                " sequential formatted " + (last_internal ? "internal" : "external") + " IO");
    for (int s : {4, 7, 6}) close_rec(s, false);
    if (fatal_end_hook) {
        in_fatal = false;
        fatal_end_hook();
    }
    std::abort();
}

stream_rec& writable(int s) {
    init_standard_streams();
    if (!valid_stream(s) || s == 4 || s == 5 || !streams[s].open) fatal_on(s, "write start", "can't write file");
    stream_rec& r = streams[s];
    if (r.read_only) fatal_on(s, "write start", "can't write file");
    last_unit = s;
    last_was_write = true;
    last_internal = false;
    r.last_write = true;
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
    if (stream == 6 && (open_line || console_sink)) flush_rec(stream);
    current_layout = nullptr;
}

void write_with_layout_each(int stream, const char* layout, const int32_t* values, int per_statement, int statements) {
    current_layout = layout;
    stream_rec& r = writable(stream);
    const layout_prog* prog = parse_layout(layout);
    if (prog->plan_integers && per_statement == prog->plan_items && stream != 6) {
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

void write_with_layout(int stream, const char* layout, std::initializer_list<item> items) {
    write_with_layout(stream, layout, items.begin(), int(items.size()));
}

void write_empty_line(int stream) {
    writable(stream);
    put(stream, "\n", 1);
    if (stream == 6 && console_sink) flush_rec(stream);
}

bool read_line(int stream, char* text, int n) {
    init_standard_streams();
    std::memset(text, ' ', size_t(n > 0 ? n : 0));
    if (stream != 4 && stream != 5) return false;
    stream_rec& r = streams[stream];
    if (stream == 5) flush_rec(6);   // what was written shows before the console is read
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
            if (stream == 5 && fed_input) {
                k = ssize_t(fed_left < read_size ? fed_left : read_size);
                std::memcpy(r.in, fed_input, size_t(k));
                fed_input += k;
                fed_left -= size_t(k);
            } else {
                k = ::read(r.fd, r.in, read_size);
            }
            if (k < 0 && errno == EINTR) continue;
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
    bool read_only = false;
    int fd = ::open(fname.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == EISDIR) fatal_on(stream, "open", std::strerror(EISDIR));
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        fd = ::open(fname.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) read_only = true;
    }
    if (fd < 0) {
        fd = ::open(fname.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) fatal_on(stream, "open", std::strerror(errno));
    }
    struct stat st;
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
    if (stream == 4 || stream == 7) close_rec(stream, false);
}

void cut_stream(int stream) {
    if ((stream == 4 || stream == 7) && streams[stream].open) close_rec(stream, true);
}

bool file_exists(std::string_view name) {
    size_t e = name.size();
    while (e > 0 && name[e - 1] == ' ') --e;
    std::string fname(name.substr(0, e));
    if (fname.find('\0') != std::string::npos) return false;
    struct stat st;
    return ::stat(fname.c_str(), &st) == 0;
}

void flush_console() {
    init_standard_streams();
    flush_rec(6);
}

void close_all_streams() {
    init_standard_streams();
    close_rec(4, false);
    close_rec(7, false);
    flush_rec(6);
}

void fatal_failure(const char* context, const char* reason) { fatal_on(last_unit, context, reason); }

void (*fatal_end_hook)() = nullptr;

void feed_console_input(const char* data, size_t size) {
    init_standard_streams();
    fed_input = data;
    fed_left = data ? size : 0;
    stream_rec& r = streams[5];
    r.eof = false;
    r.in_end = false;
    r.rpos = r.rlen = 0;
}

void reset_streams() {
    init_standard_streams();
    for (int s : {4, 7}) {
        stream_rec& r = streams[s];
        if (r.open) ::close(r.fd);
        delete[] r.in;
        r = stream_rec{};
    }
    streams[6].len = 0;
    current_layout = nullptr;
    in_fatal = false;
}

void capture_console(std::string* sink) {
    init_standard_streams();
    flush_rec(6);
    console_sink = sink;
}

}  // namespace kr
