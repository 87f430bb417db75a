// Reader of the pedigree file against its script, family by family: one person a line, families as
// runs of one number; lines in kinroll's fixed columns read by position, any other by its fields.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "model/family_shapes.h"
#include "tools/reader/run_files.h"
#include "tools/reader/text_tokens.h"

namespace kr {

// A family of the pedigree file as `read families` may make it.
static_assert(most_family_persons == max_shape_persons);

namespace {

struct line_reader {
    const std::string& name;
    const run_script& script;
    pedigree_data& out;  // the family being read
    read_failure& fail;
    int lineno = 0;
    std::vector<std::array<int, 7>> columns;  // where the first seven fields begin, persons of this family

    bool failed(int column, const std::string& message) {
        fail = {name, lineno, column, message};
        return false;
    }
    // Field 0 to 6 (family, person, father, mother, sex, twin, trait) of person i of the family f.
    bool failed_at(const family_record& f, int i, int field, const std::string& message) {
        fail = {name, out.persons[i].line, columns[i - f.first][field], message};
        return false;
    }

    bool integer(const text_token& t, const char* what, int least, int& value) {
        if (!read_whole_int(t.text, value) || value < least || value > largest_number)
            return failed(t.column, std::string("expected ") + what + ", found \"" + std::string(t.text) + "\"");
        return true;
    }

    // The fields of a line; `alleles` takes the line's 2 x ncols alleles.
    bool person_line(const std::vector<text_token>& t, person_record& p, int* alleles) {
        p.line = lineno;
        if (!integer(t[0], "a family number (0 to 999999)", 0, p.famno) ||
            !integer(t[1], "a person number (1 to 999999)", 1, p.id) ||
            !integer(t[2], "a father number (0 for a founder)", 0, p.father) ||
            !integer(t[3], "a mother number (0 for a founder)", 0, p.mother))
            return false;
        if (t[4].text == "m") p.sex = 1;
        else if (t[4].text == "f") p.sex = 2;
        else return failed(t[4].column, "expected the sex m or f, found \"" + std::string(t[4].text) + "\"");
        if (t[5].text == "1") p.twin = 1;
        else if (t[5].text == "2") p.twin = 2;
        else return failed(t[5].column, "expected the twin code 1 or 2, found \"" + std::string(t[5].text) + "\"");
        const text_token& tr = t[6];
        p.trait_text = std::string(tr.text);
        const bool letter = tr.text == "n" || tr.text == "y";
        if (script.trait == trait_kind::affection) {
            if (!letter)
                return failed(tr.column, "the trait \"" + p.trait_text + "\" is not n or y, as \"set locus trait aff\" in " +
                                             script.path + " declares: the pedigree file does not match its script");
            p.trait = tr.text == "n" ? 1 : 2;
        } else {
            if (letter)
                return failed(tr.column, "the trait \"" + p.trait_text + "\" is not a number, as \"set locus trait qua\" in " +
                                             script.path + " declares: the pedigree file does not match its script");
            if (!read_whole_real(tr.text, p.trait) || !(p.trait - p.trait == 0))
                return failed(tr.column, "cannot read the trait value \"" + p.trait_text + "\"");
            const int classes = script.classes();
            if (classes > 2 && !(p.trait >= 1 && p.trait <= classes && p.trait == static_cast<int>(p.trait)))
                return failed(tr.column, "the class \"" + p.trait_text + "\" is not a whole number from 1 to " +
                                             std::to_string(classes) + ", as the " + std::to_string(classes) +
                                             " proportions of the summary in " + script.path +
                                             " declare: the pedigree file does not match its script");
        }
        for (int c = 0; c < out.ncols; ++c)
            for (int s = 0; s < 2; ++s) {
                const text_token& a = t[7 + 2 * c + s];
                int v;
                if (all_asterisks(a.text))
                    return failed(a.column, "allele of " + script.columns[c].name + " too wide for its field (\"" +
                                                std::string(a.text) + "\")");
                if (!read_whole_int(a.text, v) || v < 0)
                    return failed(a.column, "expected an allele number of " + script.columns[c].name + ", found \"" +
                                                std::string(a.text) + "\"");
                // The trait locus and the polygenes have alleles 1 and 2, and every person has them.
                if (script.columns[c].role != locus_role::marker && v != 1 && v != 2)
                    return failed(a.column, "allele " + std::string(a.text) + " of " + script.columns[c].name +
                                                (script.columns[c].role == locus_role::trait_locus ? ", the trait locus"
                                                                                                  : ", a polygene") +
                                                ", is not 1 or 2: the pedigree file does not match its script");
                if (v > most_marker_alleles)
                    return failed(a.column, "allele " + std::string(a.text) + " of " + script.columns[c].name +
                                                " is above " + std::to_string(most_marker_alleles) +
                                                ", the most alleles a marker has");
                alleles[2 * c + s] = v;
            }
        return true;
    }

    // The persons of the last family: numbers, parents, sexes of parents, the MZ pair.
    bool close_family(family_record& f) {
        auto index_of = [&](int id) {
            for (int j = f.first; j < f.first + f.count; ++j)
                if (out.persons[j].id == id) return j;
            return -1;
        };
        for (int i = f.first; i < f.first + f.count; ++i) {
            const person_record& p = out.persons[i];
            if (index_of(p.id) != i)
                return failed_at(f, i, 1, "person " + std::to_string(p.id) + " appears twice in family " +
                                           std::to_string(f.famno));
        }
        std::vector<int> twins;
        for (int i = f.first; i < f.first + f.count; ++i) {
            person_record& p = out.persons[i];
            if ((p.father == 0) != (p.mother == 0))
                return failed_at(f, i, p.father == 0 ? 2 : 3,
                                 "a person has either both parents in the family or none (founder)");
            if (p.twin == 2) twins.push_back(i);
            if (p.father == 0) {
                ++f.founders;
                continue;
            }
            const int fa = index_of(p.father), mo = index_of(p.mother);
            if (fa < 0 || fa == i)
                return failed_at(f, i, 2, "father " + std::to_string(p.father) + " is not a person of family " +
                                            std::to_string(f.famno));
            if (mo < 0 || mo == i)
                return failed_at(f, i, 3, "mother " + std::to_string(p.mother) + " is not a person of family " +
                                            std::to_string(f.famno));
            if (out.persons[fa].sex != 1)
                return failed_at(f, i, 2, "father " + std::to_string(p.father) + " is female");
            if (out.persons[mo].sex != 2)
                return failed_at(f, i, 3, "mother " + std::to_string(p.mother) + " is male");
            p.father_index = fa;
            p.mother_index = mo;
        }
        if (twins.size() == 1)
            return failed_at(f, twins[0], 5, "1 person of family " + std::to_string(f.famno) +
                                                 " has twin code 2; an MZ pair is two");
        // Every member of an MZ group (a pair, or more from a family of shapes) has a co-twin: a
        // child of its parents with its sex and twin code 2. The first pair is the family's.
        for (size_t k = 0; k < twins.size(); ++k) {
            const person_record& a = out.persons[twins[k]];
            int co = -1;
            for (size_t m = 0; m < twins.size() && co < 0; ++m) {
                const person_record& b = out.persons[twins[m]];
                if (m != k && !a.founder() && a.father == b.father && a.mother == b.mother && a.sex == b.sex)
                    co = twins[m];
            }
            if (co >= 0) {
                if (f.mz_first < 0) {
                    f.mz_first = std::min(twins[k], co);
                    f.mz_second = std::max(twins[k], co);
                }
                continue;
            }
            if (twins.size() == 2)
                return failed_at(f, twins[1], 5, "the two persons with twin code 2 in family " + std::to_string(f.famno) +
                                                     " are not children of one couple with one sex");
            return failed_at(f, twins[k], 5, "person " + std::to_string(a.id) + " of family " + std::to_string(f.famno) +
                                                 " has twin code 2 but no co-twin: no other child of its parents with its sex has it");
        }
        return true;
    }
};

// Digits right-aligned in the field [from, from + width) of a line: the value and the column (from
// 1) of the first digit, where its field begins for split_fields.
bool right_aligned(std::string_view line, size_t from, size_t width, int& value, int& column) {
    size_t i = from;
    const size_t end = from + width;
    while (i < end && line[i] == ' ') ++i;
    if (i == end) return false;
    column = static_cast<int>(i) + 1;
    int v = 0;
    for (; i < end; ++i) {
        const char c = line[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

// Where the fields of a line as kinroll writes it begin: "(i6,3(1x,i6),1x,a1,1x,i1,1x,f12.6,$)"
// (a1 in place of f12.6 for a two-class trait), then "(1x,i2,1x,i2,$)" for each locus.
constexpr size_t sex_at = 28, twin_at = 30, trait_at = 32, real_width = 12;

// A line in those columns, with values that the fields' reader would take: the person, where its
// first seven fields begin and its alleles. False for any other line, which is then read by its
// fields (and refused there with the reason, if it is wrong).
bool fixed_line(std::string_view line, const run_script& script, int ncols, int classes, person_record& p,
                std::array<int, 7>& at, int* alleles) {
    const bool letter = script.trait == trait_kind::affection;
    const size_t genotypes = trait_at + (letter ? 1 : real_width);
    if (line.size() != genotypes + 6 * static_cast<size_t>(ncols)) return false;
    for (size_t s : {size_t(6), size_t(13), size_t(20), size_t(27), size_t(29), size_t(31)})
        if (line[s] != ' ') return false;
    if (!right_aligned(line, 0, 6, p.famno, at[0]) || !right_aligned(line, 7, 6, p.id, at[1]) || p.id < 1 ||
        !right_aligned(line, 14, 6, p.father, at[2]) || !right_aligned(line, 21, 6, p.mother, at[3]))
        return false;
    const char sex = line[sex_at], twin = line[twin_at];
    if ((sex != 'm' && sex != 'f') || (twin != '1' && twin != '2')) return false;
    p.sex = sex == 'm' ? 1 : 2;
    p.twin = twin - '0';
    at[4] = static_cast<int>(sex_at) + 1;
    at[5] = static_cast<int>(twin_at) + 1;
    if (letter) {
        const char t = line[trait_at];
        if (t != 'n' && t != 'y') return false;
        p.trait = t == 'n' ? 1 : 2;
        p.trait_text.assign(1, t);
        at[6] = static_cast<int>(trait_at) + 1;
    } else {
        // f12.6: blanks, a sign, digits, a point and six digits. The value is the integer of its
        // digits over 10^6, both exact in a double, so the quotient is the correctly rounded value
        // of the decimal, as strtod gives it.
        size_t i = trait_at;
        const size_t end = trait_at + real_width;
        while (i < end && line[i] == ' ') ++i;
        if (i == end) return false;
        at[6] = static_cast<int>(i) + 1;
        const size_t first = i;
        const bool negative = line[i] == '-';
        if (negative) ++i;
        if (i + 7 > end || line[end - 7] != '.') return false;
        int64_t digits = 0;
        int whole = 0;
        for (; i < end; ++i) {
            const char c = line[i];
            if (i == end - 7) continue;
            if (c < '0' || c > '9') return false;
            digits = digits * 10 + (c - '0');
            if (i < end - 7) ++whole;
        }
        if (whole == 0) return false;
        const double v = static_cast<double>(digits) / 1e6;
        p.trait = negative ? -v : v;
        if (classes > 2 && !(p.trait >= 1 && p.trait <= classes && p.trait == static_cast<int>(p.trait))) return false;
        p.trait_text.assign(line.substr(first, end - first));
    }
    for (int k = 0; k < 2 * ncols; ++k) {
        const size_t o = genotypes + 3 * static_cast<size_t>(k);
        const char a = line[o + 1], b = line[o + 2];
        if (line[o] != ' ' || b < '0' || b > '9') return false;
        int v = b - '0';
        if (a >= '0' && a <= '9') v += 10 * (a - '0');
        else if (a != ' ') return false;
        if (v > most_marker_alleles) return false;
        if (script.columns[static_cast<size_t>(k / 2)].role != locus_role::marker && v != 1 && v != 2) return false;
        alleles[k] = v;
    }
    return true;
}

}  // namespace

struct pedigree_stream::state {
    std::istream& in;
    std::string name;
    const run_script& script;
    pedigree_data family;
    read_failure fail;
    line_reader reader;
    int classes;
    size_t fields;
    std::vector<bool> seen;   // family numbers met so far: 0 to 999999
    // The file's bytes, read in large pieces; lines are views into them until the next is taken.
    std::vector<char> buffer;
    size_t taken = 0, filled = 0;  // the bytes of the buffer already read as lines, and in it
    bool at_end = false;
    std::string_view line;
    bool pending = false;     // the first person of the next family has been read
    person_record next_person;
    std::array<int, 7> next_columns{};
    std::vector<int> next_alleles, alleles;
    bool done = false, failed = false;

    state(std::istream& i, const std::string& n, const run_script& s)
        : in(i), name(n), script(s), reader{name, script, family, fail, 0, {}}, classes(s.classes()),
          fields(7 + 2 * s.columns.size()), seen(static_cast<size_t>(largest_number) + 1, false),
          buffer(size_t(1) << 20), next_alleles(2 * s.columns.size()), alleles(2 * s.columns.size()) {
        family.path = name;
        family.ncols = static_cast<int>(s.columns.size());
    }

    // The next line, without its line end, into `line` (a last line without one too); false at
    // the end of the file. The buffer grows to hold the longest line.
    bool next_line() {
        for (;;) {
            const char* start = buffer.data() + taken;
            if (const void* end = std::memchr(start, '\n', filled - taken)) {
                const size_t length = static_cast<size_t>(static_cast<const char*>(end) - start);
                line = std::string_view(start, length);
                taken += length + 1;
                return true;
            }
            if (at_end) {
                if (taken == filled) return false;
                line = std::string_view(start, filled - taken);
                taken = filled;
                return true;
            }
            std::memmove(buffer.data(), start, filled - taken);
            filled -= taken;
            taken = 0;
            if (filled == buffer.size()) buffer.resize(2 * buffer.size());
            in.read(buffer.data() + filled, static_cast<std::streamsize>(buffer.size() - filled));
            const std::streamsize got = in.gcount();
            filled += static_cast<size_t>(got);
            if (got == 0) at_end = true;
        }
    }

    // The next person line into `p`, its columns and `alleles`; false at the end or on a failure.
    bool read_person(person_record& p, std::array<int, 7>& at) {
        while (next_line()) {
            ++reader.lineno;
            p = person_record();
            p.line = reader.lineno;
            if (fixed_line(line, script, family.ncols, classes, p, at, alleles.data())) return true;
            const std::vector<text_token> t = split_fields(line);
            if (t.empty()) continue;
            if (t.size() != fields) {
                const int column =
                    t.size() > fields ? t[fields].column : static_cast<int>(trim_blanks(line).size()) + 1;
                reader.failed(column, std::to_string(t.size()) + " fields, but " + script.path + " declares " +
                                          std::to_string(fields) + " (7, then 2 for each of its " +
                                          std::to_string(script.columns.size()) +
                                          " loci): the pedigree file does not match its script");
                failed = true;
                return false;
            }
            if (!reader.person_line(t, p, alleles.data())) {
                failed = true;
                return false;
            }
            for (int k = 0; k < 7; ++k) at[static_cast<size_t>(k)] = t[static_cast<size_t>(k)].column;
            return true;
        }
        if (in.bad()) {
            fail = {name, reader.lineno + 1, 0,
                    std::string("cannot be read (") + std::strerror(errno != 0 ? errno : EIO) + ")"};
            failed = true;
        }
        return false;
    }

    void add(const person_record& p, const std::array<int, 7>& at, const std::vector<int>& a) {
        reader.columns.push_back(at);
        family.families[0].count++;
        family.persons.push_back(p);
        family.alleles.insert(family.alleles.end(), a.begin(), a.end());
    }

    void start(const person_record& p) {
        family_record f;
        f.famno = p.famno;
        family.families.push_back(f);
    }
};

pedigree_stream::pedigree_stream(std::istream& in, const std::string& name, const run_script& script)
    : s_(std::make_unique<state>(in, name, script)) {}

pedigree_stream::~pedigree_stream() = default;

bool pedigree_stream::failed() const { return s_->failed; }

bool pedigree_stream::next(pedigree_data& out, read_failure& fail) {
    state& s = *s_;
    if (s.done) return false;
    s.family.persons.clear();
    s.family.alleles.clear();
    s.family.families.clear();
    s.family.path = s.name;  // the buffers come back from the caller's record
    s.family.ncols = static_cast<int>(s.script.columns.size());
    s.reader.columns.clear();
    if (s.pending) {
        s.pending = false;
        s.start(s.next_person);
        s.add(s.next_person, s.next_columns, s.next_alleles);
    }
    auto failure = [&] {
        s.failed = true;
        s.done = true;
        fail = s.fail;
        return false;
    };
    person_record p;
    std::array<int, 7> at{};
    while (s.read_person(p, at)) {
        if (s.family.families.empty() || s.family.families[0].famno != p.famno) {
            const bool closing = !s.family.families.empty();
            if (closing && !s.reader.close_family(s.family.families[0])) return failure();
            if (s.seen[static_cast<size_t>(p.famno)])
                return s.reader.failed(1, "family " + std::to_string(p.famno) + " appears again after other families"),
                       failure();
            s.seen[static_cast<size_t>(p.famno)] = true;
            if (closing) {
                s.pending = true;
                s.next_person = p;
                s.next_columns = at;
                s.next_alleles = s.alleles;
                std::swap(out, s.family);
                out.path = s.name;
                out.ncols = static_cast<int>(s.script.columns.size());
                return true;
            }
            s.start(p);
        }
        if (s.family.families[0].count >= most_family_persons)
            return s.reader.failed(at[1], "family " + std::to_string(p.famno) + " has more than " +
                                              std::to_string(most_family_persons) + " persons"),
                   failure();
        s.add(p, at, s.alleles);
    }
    if (s.failed) return failure();
    s.done = true;
    if (s.family.families.empty()) return false;
    if (!s.reader.close_family(s.family.families[0])) return failure();
    std::swap(out, s.family);
    out.path = s.name;
    out.ncols = static_cast<int>(s.script.columns.size());
    return true;
}

bool read_pedigree(std::istream& in, const std::string& name, const run_script& script, pedigree_data& out,
                   read_failure& fail) {
    out = pedigree_data();
    out.path = name;
    out.ncols = static_cast<int>(script.columns.size());
    pedigree_stream stream(in, name, script);
    pedigree_data f;
    while (stream.next(f, fail)) {
        const int offset = static_cast<int>(out.persons.size());
        for (person_record p : f.persons) {
            if (p.father_index >= 0) p.father_index += offset;
            if (p.mother_index >= 0) p.mother_index += offset;
            out.persons.push_back(std::move(p));
        }
        out.alleles.insert(out.alleles.end(), f.alleles.begin(), f.alleles.end());
        family_record r = f.families[0];
        r.first += offset;
        if (r.mz_first >= 0) r.mz_first += offset;
        if (r.mz_second >= 0) r.mz_second += offset;
        out.families.push_back(r);
    }
    return !stream.failed();
}

}  // namespace kr
