// Reader of the pedigree file against its script, family by family: one person a line, families as
// runs of one number; lines in kinroll's fixed columns read by position, any other by its fields.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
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
    std::vector<int> twins;                   // room for the persons of twin code 2 of a family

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
        const std::string text(tr.text);
        p.trait_text.assign(tr.text);  // every text that passes is a real of at most 64 characters, or a letter
        const bool letter = tr.text == "n" || tr.text == "y";
        if (script.trait == trait_kind::affection) {
            if (!letter)
                return failed(tr.column, "the trait \"" + text + "\" is not n or y, as \"set locus trait aff\" in " +
                                             script.path + " declares: the pedigree file does not match its script");
            p.trait = tr.text == "n" ? 1 : 2;
        } else {
            if (letter)
                return failed(tr.column, "the trait \"" + text + "\" is not a number, as \"set locus trait qua\" in " +
                                             script.path + " declares: the pedigree file does not match its script");
            if (!read_whole_real(tr.text, p.trait) || !(p.trait - p.trait == 0))
                return failed(tr.column, "cannot read the trait value \"" + text + "\"");
            const int classes = script.classes();
            if (classes > 2 && !(p.trait >= 1 && p.trait <= classes && p.trait == static_cast<int>(p.trait)))
                return failed(tr.column, "the class \"" + text + "\" is not a whole number from 1 to " +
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
        // Persons numbered 1, 2, 3 ... in order, as kinroll numbers them, are found by their number.
        bool in_order = true;
        for (int j = 0; j < f.count && in_order; ++j) in_order = out.persons[f.first + j].id == j + 1;
        auto index_of = [&](int id) {
            if (in_order) return id >= 1 && id <= f.count ? f.first + id - 1 : -1;
            for (int j = f.first; j < f.first + f.count; ++j)
                if (out.persons[j].id == id) return j;
            return -1;
        };
        for (int i = f.first; i < f.first + f.count && !in_order; ++i) {
            const person_record& p = out.persons[i];
            if (index_of(p.id) != i)
                return failed_at(f, i, 1, "person " + std::to_string(p.id) + " appears twice in family " +
                                           std::to_string(f.famno));
        }
        twins.clear();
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

// kinroll's line: "(i6,3(1x,i6),1x,a1,1x,i1,1x,f12.6,$)" (a1 in place of f12.6 for a two-class
// trait), then "(1x,i2,1x,i2,$)" for each locus. Where the fields of such a line begin, from 0.
constexpr size_t id_at = 7, father_at = 14, mother_at = 21, sex_at = 28, twin_at = 30, trait_at = 32, real_width = 12;

// Eight bytes from `p` (the buffer holds eight bytes after the last one of a line).
inline uint64_t eight(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

constexpr uint64_t lanes8 = 0x0101010101010101u;  // one in each byte
constexpr uint64_t lanes6 = 0x0000010101010101u;  // one in each of the six low bytes
constexpr uint64_t high6 = lanes6 * 0x80;

// The high bit of each of the six low bytes of `w` that is zero.
inline uint64_t zero_bytes(uint64_t w) {
    return ~(((w & (lanes6 * 0x7f)) + lanes6 * 0x7f) | w) & high6;
}

// The high bit of each of the six low bytes of `w` that is a digit.
inline uint64_t digit_bytes(uint64_t w) {
    const uint64_t y = w ^ (lanes6 * '0');
    return ~(((y & (lanes6 * 0x7f)) + lanes6 * (0x80 - 10)) | y) & high6;
}

// The number of six digits in the low bytes of `d` (the first the highest), each byte a digit.
[[gnu::always_inline]] inline int six_digits(uint64_t d) {
    d = (d - lanes6 * '0') << 16;  // eight digits, the first two 0
    d = (d * 10 + (d >> 8)) & 0x00ff00ff00ff00ffu;
    d = (d * 100 + (d >> 16)) & 0x0000ffff0000ffffu;
    d = (d * 10000 + (d >> 32)) & 0xffffffffu;
    return static_cast<int>(d);
}

// The six columns from `p`: blanks, then one to six digits. The value, and where its first digit
// is (0 to 5): where split_fields begins its field.
inline bool six_right_aligned(const char* p, int& value, int& first) {
    const uint64_t w = eight(p) & (lanes6 * 0xff);
    if ((w & 0xffffffffffu) == 0x2020202020u) {  // five blanks and a digit, as most persons' numbers
        const unsigned d = static_cast<unsigned>(w >> 40) - unsigned('0');
        if (d > 9) return false;
        value = static_cast<int>(d);
        first = 5;
        return true;
    }
    const uint64_t blanks = zero_bytes(w ^ (lanes6 * ' ')), digits = digit_bytes(w);
    if (digits == 0 || (blanks | digits) != high6) return false;
    const int lowest = __builtin_ctzll(digits);  // 8 x the first digit + 7
    if ((blanks >> lowest) != 0) return false;   // a blank after a digit
    value = six_digits(w | (blanks >> 3));        // a blank as '0' (0x20 | 0x10)
    first = lowest >> 3;
    return true;
}

// The fixed form of the lines of one script: their length and where their genotypes begin, and
// which columns must hold 1 or 2 (the trait locus and the polygenes).
struct fixed_form {
    bool letter = false;
    int classes = 0;
    size_t genotypes = 0, length = 0;
    std::vector<unsigned char> one_or_two;  // by allele, 2 a column
    uint64_t last_famno_columns = ~uint64_t(0);  // the last family number read, its six columns (none yet)
    int last_famno = 0, last_famno_first = 0;
    bool for_sums = false;  // person_fields::for_sums
    int trait_locus = -1;   // its column
    fixed_form(const run_script& script, person_fields fields = person_fields::all)
        : letter(script.trait == trait_kind::affection), classes(script.classes()),
          for_sums(fields == person_fields::for_sums) {
        genotypes = trait_at + (letter ? 1 : real_width);
        length = genotypes + 6 * script.columns.size();
        for (const locus_column& c : script.columns) {
            if (c.role == locus_role::trait_locus) trait_locus = static_cast<int>(&c - script.columns.data());
            for (int s = 0; s < 2; ++s) one_or_two.push_back(c.role != locus_role::marker);
        }
    }
};

// The trait field of kinroll's line from `l`, f12.6: blanks, a sign, digits, a point and six
// digits. The value is the integer of its digits over 10^6, both exact in a double, so the
// quotient is the correctly rounded value of the decimal, as strtod gives it; `from`, where its
// text begins.
[[gnu::always_inline]] inline bool fixed_real(const char* l, double& value, size_t& from) {
    const size_t point = trait_at + real_width - 7;
    if (l[point] != '.') return false;
    const uint64_t decimals = eight(l + point - 1) >> 16;  // the six after the point
    if (digit_bytes(decimals) != high6) return false;
    // The blanks before it, eight columns at once.
    const uint64_t x = eight(l + trait_at) ^ (lanes8 * ' ');
    const uint64_t blanks = ~(((x & (lanes8 * 0x7f)) + lanes8 * 0x7f) | x) & (lanes8 * 0x80);
    const size_t lead = static_cast<size_t>(__builtin_ctzll((~blanks & (lanes8 * 0x80)) | uint64_t(1) << 63)) >> 3;
    size_t i = trait_at + (lead < point - trait_at ? lead : point - trait_at);
    from = i;
    const bool negative = i < point && l[i] == '-';
    if (negative) ++i;
    if (i == point) return false;
    int64_t whole = 0;
    for (; i < point; ++i) {
        const unsigned d = static_cast<unsigned char>(l[i]) - unsigned('0');
        if (d > 9) return false;
        whole = whole * 10 + d;
    }
    const double v = static_cast<double>(whole * 1000000 + six_digits(decimals)) / 1e6;
    value = negative ? -v : v;
    return true;
}

// A line in those columns, with values that the fields' reader would take: the person, where its
// first seven fields begin (columns from 1) and its alleles. False for any other line, which is
// then read by its fields (and refused there with the reason, if it is wrong).
// `for_sums`, form.for_sums: person_fields::for_sums.
template <bool for_sums>
bool fixed_line(std::string_view line, fixed_form& form, person_record& p, std::array<int, 7>& at,
                int* alleles) {
    if (line.size() != form.length) return false;
    const char* l = line.data();
    if (l[id_at - 1] != ' ' || l[father_at - 1] != ' ' || l[mother_at - 1] != ' ' || l[sex_at - 1] != ' ' ||
        l[twin_at - 1] != ' ' || l[trait_at - 1] != ' ')
        return false;
    int first[4];
    // The family number of the line before, as it stood in its columns: most lines repeat it.
    const uint64_t famno_columns = eight(l) & (lanes6 * 0xff);
    if (famno_columns == form.last_famno_columns) {
        p.famno = form.last_famno;
        first[0] = form.last_famno_first;
    } else if (six_right_aligned(l, p.famno, first[0])) {
        form.last_famno_columns = famno_columns;
        form.last_famno = p.famno;
        form.last_famno_first = first[0];
    } else {
        return false;
    }
    if ( !six_right_aligned(l + id_at, p.id, first[1]) || p.id < 1 ||
        !six_right_aligned(l + father_at, p.father, first[2]) || !six_right_aligned(l + mother_at, p.mother, first[3]))
        return false;
    at[0] = first[0] + 1;
    at[1] = first[1] + static_cast<int>(id_at) + 1;
    at[2] = first[2] + static_cast<int>(father_at) + 1;
    at[3] = first[3] + static_cast<int>(mother_at) + 1;
    const char sex = l[sex_at], twin = l[twin_at];
    if ((sex != 'm' && sex != 'f') || (twin != '1' && twin != '2')) return false;
    p.sex = sex == 'm' ? 1 : 2;
    p.twin = twin - '0';
    at[4] = static_cast<int>(sex_at) + 1;
    at[5] = static_cast<int>(twin_at) + 1;
    if (form.letter) {
        const char t = l[trait_at];
        if (t != 'n' && t != 'y') return false;
        p.trait = t == 'n' ? 1 : 2;
        if (!for_sums) p.trait_text.assign(std::string_view(l + trait_at, 1));
        at[6] = static_cast<int>(trait_at) + 1;
    } else {
        size_t from;
        if (!fixed_real(l, p.trait, from)) return false;
        if (form.classes > 2 && !(p.trait >= 1 && p.trait <= form.classes && p.trait == static_cast<int>(p.trait)))
            return false;
        if (!for_sums) p.trait_text.assign(std::string_view(l + from, trait_at + real_width - from));
        at[6] = static_cast<int>(from) + 1;
    }
    // " dd" or "  d" an allele; the two digits are at most most_marker_alleles.
    static_assert(most_marker_alleles >= 99);
    const char* g = l + form.genotypes;
    size_t n = form.one_or_two.size();
    size_t k = 0;
    if (for_sums && p.father != 0) {  // a child: the trait locus alone, the others 0
        std::fill(alleles, alleles + n, 0);
        if (form.trait_locus < 0) return true;
        k = 2 * static_cast<size_t>(form.trait_locus);
        n = k + 2;
        g += 3 * k;
    }
    // Two alleles of one digit each ("  a  b"), the most common genotype, at once.
    constexpr uint64_t blanks_of_pair = 0x0000002020002020u, blanks_mask = 0x000000ffff00ffffu;
    for (; k + 1 < n; k += 2, g += 6) {
        const uint64_t w = eight(g);
        if ((w & blanks_mask) != blanks_of_pair) break;
        const unsigned a = static_cast<unsigned>(w >> 16 & 0xff) - unsigned('0');
        const unsigned b = static_cast<unsigned>(w >> 40 & 0xff) - unsigned('0');
        if (a > 9 || b > 9) break;
        if (form.one_or_two[k] && ((a != 1 && a != 2) || (b != 1 && b != 2))) return false;
        alleles[k] = static_cast<int>(a);
        alleles[k + 1] = static_cast<int>(b);
    }
    for (; k < n; ++k, g += 3) {
        const unsigned units = static_cast<unsigned char>(g[2]) - unsigned('0');
        const unsigned tens = static_cast<unsigned char>(g[1]) - unsigned('0');
        if (g[0] != ' ' || units > 9) return false;
        int v = static_cast<int>(units);
        if (tens <= 9) v += 10 * static_cast<int>(tens);
        else if (g[1] != ' ') return false;
        if (form.one_or_two[k] && v != 1 && v != 2) return false;
        alleles[k] = v;
    }
    return true;
}

// The bytes of a pedigree file: from a stream, or from a file by the system's read.
struct byte_source {
    std::istream* in = nullptr;
    int fd = -1;
    int error = 0;  // errno of a failed read
    // Up to `room` bytes into `to`: how many, 0 at the end or on a failure.
    size_t take(char* to, size_t room) {
        if (in) {
            in->read(to, static_cast<std::streamsize>(room));
            if (in->bad()) error = errno != 0 ? errno : EIO;
            return static_cast<size_t>(in->gcount());
        }
        for (;;) {
            const ssize_t got = ::read(fd, to, room);
            if (got >= 0) return static_cast<size_t>(got);
            if (errno == EINTR) continue;
            error = errno;
            return 0;
        }
    }
};

// The lines of a file, read in large pieces.
struct line_source {
    byte_source source;
    // The file's bytes, read in large pieces; lines are views into them until the next is taken.
    // Eight bytes more than are filled stay in the buffer, for the fixed form's wide loads.
    static constexpr size_t slack = 8;
    std::vector<char> buffer;
    size_t taken = 0, filled = 0;  // the bytes of the buffer already read as lines, and in it
    bool at_end = false;
    std::string_view line;

    explicit line_source(byte_source s) : source(s), buffer((size_t(1) << 18) + slack) {}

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
            if (filled == buffer.size() - slack) buffer.resize(2 * buffer.size());
            const size_t got = source.take(buffer.data() + filled, buffer.size() - slack - filled);
            filled += got;
            if (got == 0) at_end = true;
        }
    }
};

}  // namespace

struct pedigree_stream::state {
    std::string name;
    const run_script& script;
    fixed_form form;
    pedigree_data family;  // the family being read; at its end, with the first person of the next
    read_failure fail;
    line_reader reader;
    size_t fields;
    int ncols;
    std::vector<bool> seen;   // family numbers met so far: 0 to 999999
    line_source in;
    std::vector<int> line_alleles;  // the alleles of the line being read
    bool done = false, failed = false;

    state(byte_source src, const std::string& n, const run_script& s, person_fields pf)
        : name(n), script(s), form(s, pf), reader{name, script, family, fail, 0, {}, {}},
          fields(7 + 2 * s.columns.size()), ncols(static_cast<int>(s.columns.size())),
          seen(static_cast<size_t>(largest_number) + 1, false), in(src), line_alleles(2 * s.columns.size()) {
        family.path = name;
        family.ncols = ncols;
        family.families.resize(1);
    }

    bool fixed(std::string_view line, person_record& p, std::array<int, 7>& at, int* alleles) {
        return form.for_sums ? fixed_line<true>(line, form, p, at, alleles) : fixed_line<false>(line, form, p, at, alleles);
    }

    // The next person line into a new last person of `family`, with its columns and alleles;
    // false at the end or on a failure (and no person is added).
    bool read_person() {
        person_record& p = family.persons.emplace_back();
        int* alleles = line_alleles.data();
        std::array<int, 7>& at = reader.columns.emplace_back();
        // A line of kinroll's holds no line end: where the line end is where it would end, the
        // line in those columns is the next line, found without looking for its end.
        const size_t length = form.length;
        if (in.filled - in.taken > length && in.buffer[in.taken + length] == '\n' &&
            fixed(std::string_view(in.buffer.data() + in.taken, length), p, at, alleles)) {
            in.taken += length + 1;
            p.line = ++reader.lineno;
            family.alleles.insert(family.alleles.end(), line_alleles.begin(), line_alleles.end());
            return true;
        }
        while (in.next_line()) {
            ++reader.lineno;
            p.line = reader.lineno;
            const std::string_view line = in.line;
            if (fixed(line, p, at, alleles)) {
                family.alleles.insert(family.alleles.end(), line_alleles.begin(), line_alleles.end());
                return true;
            }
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
                break;
            }
            p = person_record();
            if (!reader.person_line(t, p, alleles)) {
                failed = true;
                break;
            }
            for (int k = 0; k < 7; ++k) at[static_cast<size_t>(k)] = t[static_cast<size_t>(k)].column;
            family.alleles.insert(family.alleles.end(), line_alleles.begin(), line_alleles.end());
            return true;
        }
        if (!failed && in.source.error != 0) {
            fail = {name, reader.lineno + 1, 0, std::string("cannot be read (") + std::strerror(in.source.error) + ")"};
            failed = true;
        }
        family.persons.pop_back();
        reader.columns.pop_back();
        return false;
    }

    // The family read into `out` (in place of what it held, whose room is taken back).
    void hand_out(pedigree_data& out) {
        out.persons.swap(family.persons);
        out.alleles.swap(family.alleles);
        out.families.swap(family.families);
        if (out.path != name) out.path = name;
        out.ncols = ncols;
    }

    // The family read but for its last person, the first of the next family, handed out; that
    // person begins the next family.
    void hand_over(pedigree_data& out) {
        hand_out(out);
        const size_t width = 2 * static_cast<size_t>(ncols);
        const size_t last = out.persons.size() - 1;
        family.persons.clear();
        family.persons.push_back(out.persons[last]);
        out.persons.pop_back();
        family.alleles.assign(out.alleles.end() - static_cast<std::ptrdiff_t>(width), out.alleles.end());
        out.alleles.resize(last * width);
        family.families.resize(1);
        family.families[0] = family_record();
        family.families[0].famno = family.persons[0].famno;
        family.families[0].count = 1;
        reader.columns.front() = reader.columns.back();
        reader.columns.resize(1);
    }
};

pedigree_stream::pedigree_stream(std::istream& in, const std::string& name, const run_script& script,
                                 person_fields fields)
    : s_(std::make_unique<state>(byte_source{&in, -1, 0}, name, script, fields)) {}

pedigree_stream::pedigree_stream(int fd, const std::string& name, const run_script& script, person_fields fields)
    : s_(std::make_unique<state>(byte_source{nullptr, fd, 0}, name, script, fields)) {}

pedigree_stream::~pedigree_stream() = default;

bool pedigree_stream::failed() const { return s_->failed; }

bool pedigree_stream::next(pedigree_data& out, read_failure& fail) {
    state& s = *s_;
    if (s.done) return false;
    auto failure = [&] {
        s.failed = true;
        s.done = true;
        fail = s.fail;
        return false;
    };
    family_record& f = s.family.families[0];
    while (s.read_person()) {
        const person_record& p = s.family.persons.back();
        if (f.count == 0 || f.famno != p.famno) {
            // The family ends before the person just read (close_family takes its count only).
            const bool closing = f.count > 0;
            if (closing && !s.reader.close_family(f)) return failure();
            if (s.seen[static_cast<size_t>(p.famno)])
                return s.reader.failed(1, "family " + std::to_string(p.famno) + " appears again after other families"),
                       failure();
            s.seen[static_cast<size_t>(p.famno)] = true;
            if (closing) {
                s.hand_over(out);
                return true;
            }
            f.famno = p.famno;
        }
        if (f.count >= most_family_persons)
            return s.reader.failed(s.reader.columns.back()[1], "family " + std::to_string(p.famno) + " has more than " +
                                                                   std::to_string(most_family_persons) + " persons"),
                   failure();
        ++f.count;
    }
    if (s.failed) return failure();
    s.done = true;
    if (f.count == 0) return false;
    if (!s.reader.close_family(f)) return failure();
    s.hand_out(out);
    return true;
}

namespace {

// A line as long as kinroll's with a trait in the trait's columns, between blanks (a number with
// a point, or n or y), has its trait there: in a line the reader takes, no other field could be
// that text (the first four fields and the alleles are whole numbers, the fifth m or f, the sixth
// 1 or 2). Any other line by its fields, as the reader takes them.
bool scan(line_source& in, const run_script& script, trait_total& out) {
    const fixed_form form(script);
    out = trait_total();
    while (in.next_line()) {
        const std::string_view line = in.line;
        const char* l = line.data();
        double trait = 0;
        size_t from;
        if (line.size() == form.length && l[trait_at - 1] == ' ' &&
            (form.genotypes == form.length || l[form.genotypes] == ' ') &&
            (form.letter ? l[trait_at] == 'n' || l[trait_at] == 'y' : fixed_real(l, trait, from))) {
            if (form.letter) trait = l[trait_at] == 'n' ? 1 : 2;
        } else {
            const std::vector<text_token> t = split_fields(line);
            if (t.empty()) continue;
            if (t.size() > 6) {
                if (form.letter) trait = t[6].text == "n" ? 1 : 2;
                else if (!read_whole_real(t[6].text, trait)) trait = 0;
            }
        }
        out.persons += 1;
        out.sum += trait;
    }
    return in.source.error == 0;
}

}  // namespace

bool scan_traits(std::istream& in, const run_script& script, trait_total& out) {
    line_source lines(byte_source{&in, -1, 0});
    return scan(lines, script, out);
}

bool scan_trait_file(const run_script& script, const std::string& pedigree_override, trait_total& out) {
    const std::string path = pedigree_override.empty() ? locate_pedigree(script) : pedigree_override;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    line_source lines(byte_source{nullptr, fd, 0});
    const bool ok = scan(lines, script, out);
    ::close(fd);
    return ok;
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
