// Reading and writing the run record, the replicates' own results, and the test of a done replicate.
#include "tools/replicate/replicate_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "text/number_words.h"
#include "text/whole_files.h"

namespace kr::replicate {

namespace {

// Tabs and line ends would break the row: they become blanks.
std::string one_field(std::string s) {
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
}

}  // namespace

// Four digits are a minimum width: 12 gives r0012 and 12345 gives r12345. The largest uint32_t has
// ten digits, which still fits the buffer.
std::string folder_name(uint32_t k) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "r%04u", unsigned(k));
    return buf;
}

// The fields stand in the order of record_header, and parse_row reads them back by position, so
// the three change together. Only the error text goes through one_field, as it can hold a child's
// own output.
std::string format_row(const replicate_row& row) {
    std::ostringstream o;
    o << row.k << '\t' << row.folder << '\t' << row.seeds.seed1 << '\t' << row.seeds.seed2 << '\t' << row.seeds.seed3
      << '\t';
    if (row.status < 0) {
        // A replicate not run yet has "-" for both status and seconds, keeping the row at eight
        // fields.
        o << "-\t-\t";
    } else {
        char secs[32];
        std::snprintf(secs, sizeof secs, "%.2f", row.seconds);
        o << row.status << '\t' << secs << '\t';
    }
    o << one_field(row.error);
    return o.str();
}

std::optional<replicate_row> parse_row(const std::string& line) {
    const std::vector<std::string_view> f = fields_between(line, '\t');
    if (f.size() != 8) return std::nullopt;
    replicate_row r;
    int64_t v[4];
    if (!whole_number(f[0], 1, UINT32_MAX, v[0])) return std::nullopt;
    // Fields 2 to 4 go to v[1] to v[3]. Each seed must lie below the modulus m of its own
    // generator component.
    for (int j = 0; j < 3; ++j)
        if (!whole_number(f[2 + j], 0, generator_components[j].m - 1, v[1 + j])) return std::nullopt;
    r.k = uint32_t(v[0]);
    r.folder = std::string(f[1]);
    r.seeds = rand_state{int32_t(v[1]), int32_t(v[2]), int32_t(v[3])};
    // The seconds are not read here and keep their default of 0.
    if (f[5] == "-") {
        r.status = -1;
    } else {
        int64_t st;
        if (!whole_number(f[5], 0, INT32_MAX, st)) return std::nullopt;
        r.status = int(st);
        // strtod needs a null-terminated text, which a string_view does not promise, hence the
        // copy.
        r.seconds = std::strtod(std::string(f[6]).c_str(), nullptr);
    }
    r.error = std::string(f[7]);
    return r;
}

std::vector<replicate_row> read_record(const std::string& dir, std::string& bad) {
    std::vector<replicate_row> rows;
    bad.clear();
    const std::string path = dir + "/" + record_name;
    std::ifstream in(path);
    if (!in) return rows;
    std::string line;
    // An empty file fails here too, as it has no header line to compare.
    if (!std::getline(in, line) || line != record_header) {
        bad = path + ": not a run record of kinroll-replicate (its header differs)";
        return {};
    }
    int n = 1;
    while (std::getline(in, line)) {
        ++n;
        const std::optional<replicate_row> r = parse_row(line);
        // Rows must run 1, 2, 3 without a gap or a repeat, because run_one and run_local find
        // replicate k at rows[k - 1].
        if (!r || r->k != rows.size() + 1) {
            bad = path + ":" + std::to_string(n) + ": not a row of replicate " + std::to_string(rows.size() + 1);
            return {};
        }
        rows.push_back(*r);
    }
    return rows;
}

bool write_whole(const std::string& path, const std::string& text, std::string& why) {
    // mkostemp replaces the X's in place, so tmp then holds the real name. Being in the same
    // folder keeps the file on one file system, which rename needs.
    std::string tmp = path + ".XXXXXX";
    const int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    // The permissions a file created by open would have (mkostemp makes it private).
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so it is put back at once. With a mask of 022 the
    // file gets 0666 & ~022 = 0644.
    umask(mask);
    int err = fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
    // write may take only part of the text, so the loop goes on from done; a write of nothing
    // becomes EIO, which ends it.
    for (size_t done = 0; err == 0 && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) err = n < 0 ? errno : EIO;
        else done += size_t(n);
    }
    // close can report a write error that came late. The first error is kept, and rename runs only
    // without one, so a failure leaves the file at path as it was.
    if (close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && std::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err == 0) return true;
    unlink(tmp.c_str());
    why = std::strerror(err);
    return false;
}

bool write_record(const std::string& dir, const std::vector<replicate_row>& rows, std::string& why) {
    std::string text = std::string(record_header) + "\n";
    for (const replicate_row& r : rows) text += format_row(r) + "\n";
    return write_whole(dir + "/" + record_name, text, why);
}

// The first line is the row as the record holds it, and each further line is one file name, the
// layout read_result expects.
bool write_result(const std::string& folder, const replicate_result& result, std::string& why) {
    std::string text = format_row(result.row) + "\n";
    for (const std::string& f : result.files) text += f + "\n";
    return write_whole(folder + "/" + result_name, text, why);
}

// Nothing comes back when the file is missing or its first line is not a row; take_result then
// marks the replicate failed.
std::optional<replicate_result> read_result(const std::string& folder) {
    std::ifstream in(folder + "/" + result_name);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    std::optional<replicate_row> row = parse_row(line);
    if (!row) return std::nullopt;
    replicate_result r{*row, {}};
    while (std::getline(in, line))
        if (!line.empty()) r.files.push_back(line);
    return r;
}

// The record's row alone is not enough: the folder's own result must name the same replicate, have
// succeeded too and have used the same three seeds. A record planned anew with other seeds
// therefore does not count old output as done.
bool still_done(const std::string& dir, const replicate_row& row) {
    if (!row.succeeded()) return false;
    const std::string folder = dir + "/" + row.folder;
    const std::optional<replicate_result> r = read_result(folder);
    if (!r || r->row.k != row.k || !r->row.succeeded()) return false;
    if (r->row.seeds.seed1 != row.seeds.seed1 || r->row.seeds.seed2 != row.seeds.seed2 ||
        r->row.seeds.seed3 != row.seeds.seed3)
        return false;
    std::error_code ec;
    // With ec given, exists does not throw; a name that cannot be looked up counts as gone.
    for (const std::string& f : r->files)
        if (!std::filesystem::exists(folder + "/" + f, ec)) return false;
    return true;
}

std::optional<std::string> read_text(const std::string& path) { return read_whole_file(path); }

}  // namespace kr::replicate
