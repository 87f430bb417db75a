// The map file: one marker a line, blank or tab separated, `#` comments. The text is read twice: once
// to check every line and count what it holds, once to store it into columns of exactly that size,
// so that a refused file stores nothing and a kept one is sized once.
#include "model/map_file.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

#include "model/family_shapes.h"

namespace kr {

namespace {

// Valid lines have 1 to 7 words; `split` collects one word beyond this, so that `values_of` can
// refuse an overlong line instead of dropping its tail.
constexpr int max_columns = 7;

// The words are views into the text being parsed, which must outlive them. `split` resets only
// `n`, so entries from `n` on may still hold words of an earlier line: test `n` before reading
// `w`.
struct line_words {
    std::string_view w[max_columns + 1];
    int n = 0;   // words on the line, up to max_columns + 1 (one more means too many)
};

void split(std::string_view line, line_words& out) {
    // A `#` cuts the line wherever it stands, even inside a word: "m1#a" leaves "m1".
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    out.n = 0;
    size_t i = 0;
    while (i < line.size() && out.n <= max_columns) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const size_t b = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        // Blanks at the end of a line bring the loop round once more with nothing to take; without
        // this test they would count as an empty word.
        if (i > b) out.w[out.n++] = line.substr(b, i - b);
    }
}

// The whole word must be used up, so "12cM" fails, and `from_chars` reads "inf" and "nan", which
// `isfinite` turns away. On failure `v` may already have been overwritten.
bool real_of(std::string_view w, double& v) {
    if (w.empty() || w[0] == '+') return false;
    const auto r = std::from_chars(w.data(), w.data() + w.size(), v);
    return r.ec == std::errc() && r.ptr == w.data() + w.size() && std::isfinite(v);
}

bool position_of(std::string_view w, double& v) { return real_of(w, v) && v >= 0; }

bool bp_of(std::string_view w, int64_t& v) {
    // Fifteen characters hold at most 999999999999999, far inside int64_t, so no accepted length
    // can overflow.
    if (w.empty() || w.size() > 15) return false;
    const auto r = std::from_chars(w.data(), w.data() + w.size(), v);
    return r.ec == std::errc() && r.ptr == w.data() + w.size() && v >= 0;
}

// Columns count from 1, and "-" holds the place of an omitted one: "1 m1 5 - 4 6" gives female and
// male positions but no base-pair position.
bool given(const line_words& l, int column) { return l.n >= column && l.w[column - 1] != "-"; }

// One line's values, checked against the line before it on the same chromosome.
struct marker_values {
    double cm = 0, female = 0, male = 0;
    int64_t bp = -1;
    bool sexes = false;
    int alleles = 0;
};

struct checker {
    std::string_view file;
    std::string error;
    // Returns false every time, so that a check can record its message and refuse the line in a
    // single return statement.
    bool fail(int line, int column, const std::string& why) {
        error = "ERROR: " + std::string(file) + ", line " + std::to_string(line) + ", column " +
                std::to_string(column) + ": " + why + ".";
        return false;
    }
};

// The frequencies of column 7, each in (0, 1], summing to 1; into `out` when it is given.
bool frequencies_of(checker& c, int line, std::string_view w, int& count, std::vector<double>* out) {
    double sum = 0;
    count = 0;
    size_t at = 0;
    // Each turn takes the piece up to the next comma. "0.25,0.75" gives 0.25 from 0 to 4, then
    // 0.75 from 5 to the end, a count of 2. An empty piece, as in "0.5,,0.5" or after a last
    // comma, is refused by `real_of`.
    while (true) {
        size_t comma = w.find(',', at);
        if (comma == std::string_view::npos) comma = w.size();
        double f = 0;
        if (!real_of(w.substr(at, comma - at), f) || f <= 0 || f > 1)
            return c.fail(line, 7, "an allele frequency is a number above 0 and at most 1 (frequencies are "
                                   "separated by commas)");
        if (++count > max_map_alleles)
            return c.fail(line, 7, "a marker has at most " + std::to_string(max_map_alleles) + " alleles");
        sum += f;
        if (out) out->push_back(f);
        if (comma == w.size()) break;
        at = comma + 1;
    }
    if (count < 2) return c.fail(line, 7, "a marker lists the frequencies of at least 2 alleles");
    // The tolerance admits rounded decimals: three times 0.3333333 passes, three times 0.333 does
    // not. The values are stored as written, not rescaled to sum to 1.
    if (std::fabs(sum - 1) > 1e-6) {
        char s[32];
        std::snprintf(s, sizeof s, "%.6g", sum);
        return c.fail(line, 7, "the allele frequencies sum to " + std::string(s) + ", not 1");
    }
    return true;
}

// The word counts are checked first, since the later tests read the first three words directly. An
// accepted line has set each field of `v`, so the caller can reuse one object from line to line.
bool values_of(checker& c, int line, const line_words& l, bool is_qtl, marker_values& v) {
    if (l.n > max_columns)
        return c.fail(line, max_columns + 1, "a line has at most 7 columns: chromosome, name, cM, bp, female cM, "
                                             "male cM, allele frequencies");
    if (l.n < 2) return c.fail(line, 2, "the marker's name is missing");
    if (l.n < 3) return c.fail(line, 3, "the position in cM is missing");
    if (l.w[0] == "-") return c.fail(line, 1, "the chromosome is not given");
    if (l.w[1] == "-") return c.fail(line, 2, "the marker's name is not given");
    if (!position_of(l.w[2], v.cm)) return c.fail(line, 3, "the position in cM is a number, at least 0");
    v.bp = -1;
    if (given(l, 4) && !bp_of(l.w[3], v.bp))
        return c.fail(line, 4, "the base-pair position is a whole number, at least 0");
    const bool f = given(l, 5), m = given(l, 6);
    // The column reported is the missing one: a female position without a male one names column 6.
    if (f != m) return c.fail(line, f ? 6 : 5, "the female and male positions are given together");
    v.sexes = f;
    // Without positions of their own both sexes take the averaged one, so the order checks and the
    // stored columns need no special case.
    v.female = v.male = v.cm;
    if (f && !position_of(l.w[4], v.female)) return c.fail(line, 5, "the female position in cM is a number, at least 0");
    if (m && !position_of(l.w[5], v.male)) return c.fail(line, 6, "the male position in cM is a number, at least 0");
    v.alleles = 0;
    if (given(l, 7)) {
        if (is_qtl) return c.fail(line, 7, "the trait locus takes its allele frequencies from set qtl");
        // Here the list is only checked and counted; the storing pass calls `frequencies_of` again
        // with a vector to fill.
        if (!frequencies_of(c, line, l.w[6], v.alleles, nullptr)) return false;
    }
    return true;
}

// What the checking pass counts, for the storing pass to size its columns by.
struct counts {
    int64_t markers = 0;
    uint64_t name_bytes = 0;
    uint64_t freqs = 0;
    size_t chromosomes = 0;
};

// Calls `f` with the line number from 1 and the line without its newline, until `f` returns false.
// Blank and comment lines are numbered too, so messages match the file. A final newline adds no
// empty line: "a\nb\n" gives two.
template <class F>
void each_line(std::string_view text, F f) {
    size_t at = 0;
    int line = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        ++line;
        if (!f(line, text.substr(at, end - at))) return;
        at = end + 1;
    }
}

}  // namespace

double map_file_data::length_cm(int32_t c, bool male) const {
    const map_chromosome& x = chromosomes[size_t(c)];
    // A chromosome named only by a `qtl` line has no markers, and its `first` may lie past the end
    // of the columns.
    if (x.count == 0) return 0;
    const std::vector<double>& p = sex_specific ? (male ? male_cm : female_cm) : cm;
    return p[size_t(x.first + x.count - 1)] - p[size_t(x.first)];
}

// Counts capacity rather than size, so that space reserved but unused shows up. The characters of
// the file name and of the chromosome names are left out.
size_t map_file_data::storage_bytes() const {
    return chromosome.capacity() * sizeof(int32_t) + (cm.capacity() + female_cm.capacity() + male_cm.capacity()) * sizeof(double) +
           bp.capacity() * sizeof(int64_t) + name_end.capacity() * sizeof(uint32_t) + names.capacity() +
           freq_end.capacity() * sizeof(uint32_t) + freqs.capacity() * sizeof(double) +
           chromosomes.capacity() * sizeof(map_chromosome);
}

bool parse_map_file(std::string_view text, std::string_view file, map_file_data& out, std::string& error) {
    checker c;
    c.file = file;
    counts n;
    bool ok = true;
    {
        // The checking pass.
        std::map<std::string, int, std::less<>> seen;   // chromosome -> the line where it ended
        std::string current;
        bool have_chromosome = false;
        int first_marker_line = 0;
        bool sexes = false;
        int qtl_line = 0;
        marker_values prev, v;
        int prev_line = 0;
        int64_t prev_bp_line = 0, prev_bp = -1;
        line_words l;
        each_line(text, [&](int line, std::string_view s) {
            split(s, l);
            if (l.n == 0) return true;
            // The count is tested first because on a one-word line `w[1]` may be left over from an
            // earlier line.
            const bool is_qtl = l.n >= 2 && l.w[1] == "qtl";
            if (!values_of(c, line, l, is_qtl, v)) return ok = false;
            // A new name closes the current chromosome and files it in `seen`. With lines of
            // chromosomes 1, 2, 1 the third finds 1 there and is refused.
            if (!have_chromosome || l.w[0] != current) {
                if (have_chromosome) seen.emplace(current, prev_line);
                if (const auto it = seen.find(l.w[0]); it != seen.end())
                    return ok = c.fail(line, 1, "the markers of chromosome " + std::string(l.w[0]) +
                                                    " come together (it ended at line " + std::to_string(it->second) + ")");
                current = std::string(l.w[0]);
                have_chromosome = true;
                ++n.chromosomes;
                // Zero means no marker yet on this chromosome, which switches off the order checks
                // below, so positions may start again from any value.
                prev_line = 0;
                prev_bp = -1;
            }
            // The trait locus leaves before the order checks and the marker counts: its line may
            // stand anywhere among its chromosome's markers, whatever its position.
            if (is_qtl) {
                if (qtl_line != 0)
                    return ok = c.fail(line, 2, "a second trait locus (the first is at line " + std::to_string(qtl_line) + ")");
                qtl_line = line;
                return true;
            }
            // The first marker of the whole file, not of each chromosome, decides whether
            // sex-specific positions are given.
            if (first_marker_line == 0) {
                first_marker_line = line;
                sexes = v.sexes;
            } else if (v.sexes != sexes) {
                return ok = c.fail(line, 5, std::string(sexes ? "every marker gives its female and male positions, as the first does"
                                                              : "no marker gives female and male positions, as the first gives none") +
                                                " (line " + std::to_string(first_marker_line) + ")");
            }
            // Equal positions pass; only a step backwards is refused.
            if (prev_line != 0) {
                if (v.cm < prev.cm)
                    return ok = c.fail(line, 3, "the position in cM is below the one of the marker before it (line " +
                                                    std::to_string(prev_line) + ")");
                if (v.female < prev.female)
                    return ok = c.fail(line, 5, "the female position is below the one of the marker before it (line " +
                                                    std::to_string(prev_line) + ")");
                if (v.male < prev.male)
                    return ok = c.fail(line, 6, "the male position is below the one of the marker before it (line " +
                                                    std::to_string(prev_line) + ")");
            }
            // Compared with the last base-pair position given, which may be several markers back:
            // 100, "-", 90 is refused, naming the line of the 100.
            if (v.bp >= 0) {
                if (prev_bp >= 0 && v.bp < prev_bp)
                    return ok = c.fail(line, 4, "the base-pair position is below the one of the marker before it (line " +
                                                    std::to_string(prev_bp_line) + ")");
                prev_bp = v.bp;
                prev_bp_line = line;
            }
            if (++n.markers > max_map_markers)
                return ok = c.fail(line, 2, "more than " + std::to_string(max_map_markers) + " markers");
            n.name_bytes += l.w[1].size();
            // `name_end` holds 32-bit offsets into the joined names, so their total length has to
            // fit.
            if (n.name_bytes > UINT32_MAX) return ok = c.fail(line, 2, "the marker names are too long in all");
            n.freqs += uint64_t(v.alleles);
            prev = v;
            prev_line = line;
            return true;
        });
        // `ok` is tested first so that the message of a refused line is not replaced by this one.
        if (ok && n.markers == 0) {
            c.error = "ERROR: " + std::string(file) + " holds no marker.";
            ok = false;
        }
        if (!ok) {
            error = c.error;
            return false;
        }
    }
    // The storing pass: every line is known to be sound.
    map_file_data m;
    m.file = std::string(file);
    const size_t k = size_t(n.markers);
    m.chromosomes.reserve(n.chromosomes);
    m.chromosome.reserve(k);
    m.cm.reserve(k);
    m.female_cm.reserve(k);
    m.male_cm.reserve(k);
    m.bp.reserve(k);
    m.name_end.reserve(k);
    m.names.reserve(size_t(n.name_bytes));
    // When no marker lists frequencies both columns stay empty, `freq_end` included, so a reader
    // must check for that before indexing it by marker.
    if (n.freqs > 0) {
        m.freq_end.reserve(k);
        m.freqs.reserve(size_t(n.freqs));
    }
    line_words l;
    marker_values v;
    each_line(text, [&](int line, std::string_view s) {
        split(s, l);
        if (l.n == 0) return true;
        const bool is_qtl = l.w[1] == "qtl";
        values_of(c, line, l, is_qtl, v);
        // Comparing with the last chromosome alone is enough, because the checking pass has
        // refused any that come back later.
        if (m.chromosomes.empty() || l.w[0] != m.chromosomes.back().name) {
            map_chromosome x;
            x.name = std::string(l.w[0]);
            x.x = x.name == "X" || x.name == "chrX";
            // The number of markers stored so far: after a first chromosome of 3 markers the next
            // starts at 3. A `qtl` line does not advance it.
            x.first = int32_t(m.cm.size());
            x.line = line;
            m.chromosomes.push_back(std::move(x));
        }
        const int32_t ci = int32_t(m.chromosomes.size() - 1);
        if (is_qtl) {
            m.has_qtl = true;
            m.qtl_chromosome = ci;
            m.qtl_cm = v.cm;
            m.qtl_female_cm = v.female;
            m.qtl_male_cm = v.male;
            m.qtl_sexes = v.sexes;
            m.qtl_bp = v.bp;
            return true;
        }
        // If a `qtl` line opened the chromosome, `line` holds that line's number until the first
        // marker replaces it.
        if (m.chromosomes.back().count == 0) m.chromosomes.back().line = line;
        ++m.chromosomes.back().count;
        m.sex_specific = v.sexes;
        m.chromosome.push_back(ci);
        m.cm.push_back(v.cm);
        m.female_cm.push_back(v.female);
        m.male_cm.push_back(v.male);
        m.bp.push_back(v.bp);
        m.names.append(l.w[1]);
        // The end offset after appending: names "m1" and "m22" are joined as "m1m22" with ends 2
        // and 5.
        m.name_end.push_back(uint32_t(m.names.size()));
        if (n.freqs > 0) {
            if (v.alleles > 0) frequencies_of(c, line, l.w[6], v.alleles, &m.freqs);
            // Pushed for markers without frequencies too, giving them an empty range: lists of 2,
            // none and 3 alleles end at 2, 2 and 5.
            m.freq_end.push_back(uint32_t(m.freqs.size()));
        }
        return true;
    });
    // The only write to `out`, reached after both passes, so a refusal leaves the caller's map
    // untouched.
    out = std::move(m);
    return true;
}

bool read_map_file(std::string_view file, map_file_data& out, std::string& error) {
    std::string text;
    if (file.empty() || !read_text_file(file, text)) {
        error = "ERROR: " + std::string(file) + " cannot be read.";
        return false;
    }
    return parse_map_file(text, file, out, error);
}

}  // namespace kr
