// The pedigree file's records: family, person, parents, sex, twin, trait, then genotype pairs.
#include "simulate/pedigree_file.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "model/pedigree_columns.h"
#include "simulate/transmission.h"
#include "support/streams.h"

namespace kr {

namespace {

// Letters of the sex codes and of the classes of a two-class trait.
constexpr std::string_view sx[3] = {" ", "m", "f"};
constexpr std::string_view aff[3] = {" ", "n", "y"};

std::string_view code_letter(const std::string_view (&table)[3], int code) {
    return code == 1 || code == 2 ? table[code] : table[0];
}
// The letter of code_letter by a select, not a branch (the codes come at random).
inline char code_char(const std::string_view (&table)[3], int code) {
    const uint32_t c = uint32_t(code);
    return table[c <= 2u ? c : 0u][0];
}

// The statements of a record (their layouts are cached by address, so each has one home).
constexpr const char* person_two_class = "(i6,3(1x,i6),1x,a1,1x,i1,1x,a1,$)";
constexpr const char* person_real = "(i6,3(1x,i6),1x,a1,1x,i1,1x,f12.6,$)";
constexpr const char* genotype_piece = "(1x,i2,1x,i2,$)";

// Bytes of the person's columns under each layout, and the room their statements ask for:
// the bytes, the lengths of the text items once more (the sex letter, the class letter), 8.
constexpr int person_two_class_bytes = 6 + 3 * 7 + 2 + 2 + 2;
constexpr int person_real_bytes = 6 + 3 * 7 + 2 + 2 + 13;
constexpr int person_two_class_room = person_two_class_bytes + 2 + 8;
constexpr int person_real_room = person_real_bytes + 1 + 8;
constexpr int piece_bytes = 6;
constexpr int statement_slack = 8;

// The person's columns by the general layout walk.
void write_person_by_layout(int stream, const family_block& f, const model_settings& m, int p) {
    const std::string_view sex = code_letter(sx, f.sex[p]);
    if (m.nclass == 2) {
        write_with_layout(stream, person_two_class,
                          {f.famno, f.id[p], f.father[p], f.mother[p], sex, f.twin[p],
                           code_letter(aff, static_cast<int>(f.trait[p]))});
    } else {
        write_with_layout(stream, person_real,
                          {f.famno, f.id[p], f.father[p], f.mother[p], sex, f.twin[p], f.trait[p]});
    }
}

// The genotype columns of the print level: loci 1 to nloci but `skipped`, then nqtl polygenes.
struct genotype_columns {
    int nloci, skipped, nqtl;
};
genotype_columns genotype_columns_of(const model_settings& m) {
    const pedigree_columns columns = columns_at(m.plevel);
    return {block_nloci(m), columns.trait_locus ? 0 : m.map.qtl_locus, columns.polygenes ? block_nqtl(m) : 0};
}

// The genotype pieces of person p in file order. Returns how many values.
int genotype_values(const family_block& f, const model_settings& m, int p, int32_t* pieces) {
    const auto [nloci, skipped, nqtl] = genotype_columns_of(m);
    int n = 0;
    for (int i = 1; i <= nloci; ++i) {
        if (i == skipped) continue;
        pieces[n++] = f.hap[p][i][1];
        pieces[n++] = f.hap[p][i][2];
    }
    for (int j = 1; j <= nqtl; ++j) {
        pieces[n++] = f.poly[p][j][1];
        pieces[n++] = f.poly[p][j][2];
    }
    return n;
}

const char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// " xx" of a blank and an i2 field for 0..99: three bytes.
struct blank_i2_table {
    char t[100][3];
    blank_i2_table() {
        for (int v = 0; v < 100; ++v) {
            t[v][0] = ' ';
            t[v][1] = v >= 10 ? char('0' + v / 10) : ' ';
            t[v][2] = char('0' + v % 10);
        }
    }
};
const blank_i2_table blank_i2;

// " i2 i2" of the alleles x and y (0..99) and two zero bytes, as the eight bytes of one store:
// built byte by byte, so they lie in this order on machines of either byte order.
inline uint64_t pair_bytes(uint32_t x, uint32_t y) {
    char b[8] = {};
    std::memcpy(b, blank_i2.t[x], 3);
    std::memcpy(b + 3, blank_i2.t[y], 3);
    uint64_t v;
    std::memcpy(&v, b, 8);
    return v;
}

// pair_bytes of a genotype of two alleles 0..15.
struct small_pair_table {
    uint64_t t[16 * 16];
    small_pair_table() {
        for (uint32_t x = 0; x < 16; ++x)
            for (uint32_t y = 0; y < 16; ++y) t[x * 16 + y] = pair_bytes(x, y);
    }
};
const small_pair_table small_pair;

// The 12 bytes of two genotypes of alleles 0..3, " i2 i2 i2 i2", and 4 zero bytes: entry
// x1 y1 x2 y2 in two bits each, the first genotype's alleles highest.
struct two_pair_table {
    alignas(16) char t[256][16];
    two_pair_table() {
        for (uint32_t k = 0; k < 256; ++k) {
            const uint64_t first = pair_bytes(k >> 6, (k >> 4) & 3), second = pair_bytes((k >> 2) & 3, k & 3);
            std::memset(t[k], 0, 16);
            std::memcpy(t[k], &first, 6);
            std::memcpy(t[k] + 6, &second, 6);
        }
    }
};
const two_pair_table two_pair;

// " " and an i6 field for 0..99: 7 bytes and a slack byte.
struct blank_i6_table {
    char t[100][8];
    blank_i6_table() {
        for (int v = 0; v < 100; ++v) {
            std::memcpy(t[v], "        ", 8);
            t[v][5] = v >= 10 ? char('0' + v / 10) : ' ';
            t[v][6] = char('0' + v % 10);
        }
    }
};
const blank_i6_table blank_i6;

// An i6 field of v in 0..999999 at o: 6 bytes, 8 stored.
inline char* put_i6(char* o, uint32_t v) {
    std::memcpy(o, "        ", 8);
    char* e = o + 6;
    while (v >= 100) {
        e -= 2;
        std::memcpy(e, digit_pairs + 2 * (v % 100), 2);
        v /= 100;
    }
    if (v >= 10) std::memcpy(e - 2, digit_pairs + 2 * v, 2);
    else e[-1] = char('0' + v);
    return o + 6;
}

// The product mag x 10^6 rounded to an integer when the double product prod = p + err
// rounded to the half-integer h = r + below: err (Dekker's exact product, no term underflows
// from 2^-500 on) says on which side of h the exact product lies; err = 0 is a tie, to even.
__attribute__((noinline)) double round_at_half(double mag, double prod, double r, double below) {
    constexpr double split = 134217729.0;   // 2^27 + 1
    const double mh = mag * split - (mag * split - mag), ml = mag - mh;
    constexpr double th = 1e6, tl = 0;      // 10^6 has 14 significant bits: its own high half
    const double err = ((mh * th - prod) + mh * tl + ml * th) + ml * tl;
    if (below == 0.5 && err > 0) return r + 1;
    if (below == -0.5 && err < 0) return r - 1;
    return r;
}

// The six bytes before the point of an f12.6 field with a blank before it, for integer
// parts 0..999 with and without a minus sign: " " then the sign and the digits right-aligned
// in five, and two slack bytes.
struct integer_part_table {
    static constexpr int count = 1000;
    char t[2][count][8];
    constexpr integer_part_table() : t{} {
        for (int neg = 0; neg < 2; ++neg)
            for (int ip = 0; ip < count; ++ip) {
                char* e = t[neg][ip];
                for (int j = 0; j < 8; ++j) e[j] = ' ';
                int at = 6, v = ip;
                do {
                    e[--at] = char('0' + v % 10);
                    v /= 10;
                } while (v);
                if (neg) e[at - 1] = '-';
            }
    }
};
constexpr integer_part_table integer_part{};

// A blank and the f12.6 field of v, 13 bytes (16 stored), when |v| < 8192: then the text
// has at most 4 integer digits and a sign and always fits. Exact, rounded to nearest, ties
// to even, as the C library's "%.6f" rounds. False (nothing of use written) for larger
// values, infinities and NaN, which the general walk writes.
inline __attribute__((always_inline)) bool put_blank_f12_6(char* o, double v) {
    const double mag = std::fabs(v);
    if (!(mag < 8192.0)) return false;
    uint64_t n = 0;   // below 2^-500 (far below 5e-7) the value rounds to 0
    if (mag >= 0x1p-500) {
        const double prod = mag * 1e6;
        double r = (prod + 0x1p52) - 0x1p52;    // to an integer, nearest, ties to even (0 <= prod < 2^33)
        const double below = prod - r;
        // A half-integer between the exact product and prod would be a double nearer the
        // product than prod: only a prod on a half-integer needs the exact product's side.
        if (std::fabs(below) == 0.5) [[unlikely]] r = round_at_half(mag, prod, r, below);
        n = uint64_t(r);
    }
    const uint32_t frac = uint32_t(n % 1000000);
    const uint32_t ip = uint32_t(n / 1000000);
    const int neg = std::signbit(v) & (n != 0);   // a value that rounds to zeros has no sign; no branch on the sign
    std::memcpy(o, "                ", 16);
    if (ip < uint32_t(integer_part_table::count)) {   // the integer part and its sign from one table entry
        std::memcpy(o, integer_part.t[neg][ip], 8);    // 2 bytes over: the point and the fraction follow
    } else {
        char* e = o + 6;
        uint32_t x = ip;
        do {
            *--e = char('0' + x % 10);
            x /= 10;
        } while (x);
        if (neg) e[-1] = '-';
    }
    o[6] = '.';
    std::memcpy(o + 7, digit_pairs + 2 * (frac / 10000), 2);
    std::memcpy(o + 9, digit_pairs + 2 * (frac / 100 % 100), 2);
    std::memcpy(o + 11, digit_pairs + 2 * (frac % 100), 2);
    return true;
}

// Whether the person's integer columns lie in the ranges of their fast forms: integers
// 0..999999, twin 0..9.
inline bool person_integers_fit(const family_block& f, int p) {
    const uint32_t id = uint32_t(f.id[p]), father = uint32_t(f.father[p]), mother = uint32_t(f.mother[p]);
    const uint32_t famno = uint32_t(f.famno);
    // One test of the four when their bits together are in range (no one of them is then
    // above it); one by one when not.
    return ((famno | id | father | mother) <= 999999u ||
            (famno <= 999999u && id <= 999999u && father <= 999999u && mother <= 999999u)) &&
           uint32_t(f.twin[p]) <= 9u;
}

// Whether every value of the person's columns lies in the range of its field's fast form
// (the integers as above, the trait as put_blank_f12_6 takes it), the trait column then put
// in tail; false leaves the columns to the general walk.
inline bool person_fast_form(const family_block& f, bool two_class, int p, char* tail) {
    if (!person_integers_fit(f, p)) return false;
    if (two_class) {
        tail[0] = ' ';
        tail[1] = code_char(aff, static_cast<int>(f.trait[p]));
        return true;
    }
    return put_blank_f12_6(tail, f.trait[p]);
}

// The family's i6 field, 8 bytes stored: put_i6 of the family number, made once a family.
struct family_field {
    char t[8];
};
family_field family_field_of(const family_block& f) {
    family_field x;
    if (uint32_t(f.famno) <= 999999u) put_i6(x.t, uint32_t(f.famno));   // else unused: person_fast_form says no
    else std::memcpy(x.t, "        ", 8);
    return x;
}

// " i6" of v in 0..999999 at o: 7 bytes, 8 stored.
inline char* put_blank_i6(char* o, int32_t v) {
    if (uint32_t(v) < 100u) {   // persons and parents: the whole field from the table
        std::memcpy(o, blank_i6.t[v], 8);
        return o + 7;
    }
    *o = ' ';
    return put_i6(o + 1, uint32_t(v));
}

// The person's columns from the family to the twin at o, whose integers fit (with the
// statement's slack after them; the fields store 2 bytes over each, inside the record);
// returns the end.
inline __attribute__((always_inline)) char* put_person_integers(char* o, const family_block& f, const family_field& fam,
                                                                int p) {
    std::memcpy(o, fam.t, 8);   // the family's field as made once for all its persons
    o = put_blank_i6(o + 6, f.id[p]);
    o = put_blank_i6(o, f.father[p]);
    o = put_blank_i6(o, f.mother[p]);
    o[0] = ' ';
    o[1] = code_char(sx, f.sex[p]);
    o[2] = ' ';
    o[3] = char('0' + f.twin[p]);
    return o + 4;
}

// The person's columns at o, the trait column from tail; returns the end.
char* put_person(char* o, const family_block& f, const family_field& fam, int p, bool two_class, const char* tail) {
    o = put_person_integers(o, f, fam, p);
    if (two_class) {
        std::memcpy(o, tail, 2);
        return o + 2;
    }
    std::memcpy(o, tail, 16);   // 3 bytes over the field: within the slack
    return o + 13;
}

// The person's columns alone, with the room its statement asks for, so the buffer is
// handed to the system at the same bytes.
bool write_person_fast(int stream, const family_block& f, const family_field& fam, bool two_class, int p) {
    char tail[16];
    if (!person_fast_form(f, two_class, p, tail)) return false;
    char* o = output_room(stream, two_class ? person_two_class : person_real,
                          size_t(two_class ? person_two_class_room : person_real_room));
    advance_output(stream, size_t(put_person(o, f, fam, p, two_class, tail) - o));
    return true;
}

// " i2 i2" of one genotype at o by one 8-byte store (2 bytes over it).
inline char* put_pair(char* o, const int32_t* slots, uint32_t& out_of_range) {
    const uint32_t x = uint32_t(slots[1]), y = uint32_t(slots[2]);
    uint64_t six;
    if ((x | y) < 16u) {   // the common alleles: the pair from one table
        six = small_pair.t[x * 16 + y];
    } else {
        out_of_range |= (x >= 100u ? 1u : 0u) | (y >= 100u ? 1u : 0u);
        six = pair_bytes(x < 100u ? x : 0, y < 100u ? y : 0);
    }
    std::memcpy(o, &six, 8);
    return o + 6;
}

// The bytes a line's statements ask for: the person's, each pair's, the slack and the end.
size_t line_room(const record_plan& r) {
    return size_t((r.two_class ? person_two_class_room : person_real_room) + r.npieces * piece_bytes +
                  statement_slack + 1);
}

// The whole line at start, which has line_room bytes: its end, or nullptr when a value is
// outside the fast forms (the bytes then are of no use).
// narrow: r.narrow, and unrolled: long lines, as constants, so that each kind of run has
// its own loops.
template <bool narrow, bool unrolled>
char* put_line(char* const start, const family_block& f, const family_field& fam, int p, const record_plan& r) {
    if (!person_integers_fit(f, p)) return nullptr;
    char* o = put_person_integers(start, f, fam, p);
    if (r.two_class) {
        o[0] = ' ';
        o[1] = code_char(aff, static_cast<int>(f.trait[p]));
        o += 2;
    } else {
        if (!put_blank_f12_6(o, f.trait[p])) return nullptr;   // 16 bytes stored: the genotypes' room follows
        o += 13;
    }
    char* const genotypes = o;
    // First as if every allele were below 16: one table entry a pair, no test inside the
    // loop; any allele from 16 on and the pairs are written again by put_pair.
    uint32_t wide = 0;
    auto pairs = [&](const int32_t(*h)[3], int from, int to) __attribute__((always_inline)) {
        auto pair = [&](int i) __attribute__((always_inline)) {
            const uint32_t x = uint32_t(h[i][1]), y = uint32_t(h[i][2]);
            wide |= x | y;
            std::memcpy(o, &small_pair.t[(x * 16 + y) & 255u], 8);   // 2 bytes over the pair: within the room
            o += 6;
        };
        int i = from;
        if (unrolled)
            for (; i < to; i += 2) {   // two a round
                pair(i);
                pair(i + 1);
            }
        for (; i <= to; ++i) pair(i);
    };
    // With alleles below 4 two genotypes a table entry; any allele from 4 on and the
    // pairs are written again by `pairs`.
    auto two_pairs = [&](const int32_t(*h)[3], int from, int to) __attribute__((always_inline)) {
        int i = from;
        for (; i < to; i += 2) {
            const uint32_t x1 = uint32_t(h[i][1]), y1 = uint32_t(h[i][2]);
            const uint32_t x2 = uint32_t(h[i + 1][1]), y2 = uint32_t(h[i + 1][2]);
            wide |= x1 | y1 | x2 | y2;
            const uint32_t k = ((x1 * 4 + y1) * 4 + x2) * 4 + y2;   // three address sums
            std::memcpy(o, two_pair.t[k & 255u], 16);   // 4 bytes over: within the room
            o += 12;
        }
        if (i == to) pairs(h, i, i);
    };
    const int cut = r.skipped >= 1 && r.skipped <= r.nloci ? r.skipped : r.nloci + 1;
    if (narrow) {
        two_pairs(f.hap[p], 1, cut - 1);
        two_pairs(f.hap[p], cut + 1, r.nloci);
        two_pairs(f.poly[p], 1, r.nqtl);
        if (wide >= 4u) {
            o = genotypes;
            wide = 0;
        }
    }
    if (o == genotypes) {
        pairs(f.hap[p], 1, cut - 1);   // the loci before the one left out and after it
        pairs(f.hap[p], cut + 1, r.nloci);
        pairs(f.poly[p], 1, r.nqtl);
    }
    if (wide >= 16u) {
        o = genotypes;
        uint32_t out_of_range = 0;
        for (int i = 1; i <= r.nloci; ++i)
            if (i != r.skipped) o = put_pair(o, f.hap[p][i], out_of_range);
        for (int j = 1; j <= r.nqtl; ++j) o = put_pair(o, f.poly[p][j], out_of_range);
        if (out_of_range) return nullptr;
    }
    *o++ = '\n';
    return o;
}

// The put_line for the run's kind of lines.
using line_function = char* (*)(char*, const family_block&, const family_field&, int, const record_plan&);
line_function line_writer(const record_plan& r) {
    if (r.narrow) return put_line<true, false>;
    return r.npieces >= 16 ? put_line<false, true> : put_line<false, false>;
}

// The whole line in one go when it fits the buffer as it is, so that none of its
// statements would have handed the buffer to the system: false when it does not fit or a
// value is outside the fast forms (nothing is then written).
bool write_line_fast(int stream, const family_block& f, const family_field& fam, int p, const record_plan& r) {
    char* const start = output_room_if_fits(stream, line_room(r));
    if (!start) return false;
    char* const end = line_writer(r)(start, f, fam, p, r);
    if (!end) return false;
    advance_output(stream, size_t(end - start));
    return true;
}

// The genotype pieces straight into the buffer, one 8-byte store for each pair " i2 i2",
// when every value is 0..99; false (nothing written) otherwise.
bool write_genotypes_fast(int stream, const int32_t* pieces, int n) {
    if (n == 0) return true;   // no statement, no room asked for
    uint32_t any = 0;
    for (int k = 0; k < n; ++k) any |= uint32_t(pieces[k]) >= 100u ? 1u : 0u;
    if (any) return false;
    char* o = output_room(stream, genotype_piece, size_t(n / 2 * piece_bytes + statement_slack));
    for (int k = 0; k + 1 < n; k += 2) {
        const uint64_t six = pair_bytes(uint32_t(pieces[k]), uint32_t(pieces[k + 1]));
        std::memcpy(o + k / 2 * piece_bytes, &six, 8);   // 2 bytes over the pair: within the slack
    }
    advance_output(stream, size_t(n / 2 * piece_bytes));
    return true;
}

}  // namespace

void write_family_by_layouts(int stream, const family_block& f, const model_settings& m) {
    int32_t pieces[2 * (block_loci + block_polygenes)];
    for (int p = 1; p <= f.persons; ++p) {
        write_person_by_layout(stream, f, m, p);
        const int n = genotype_values(f, m, p, pieces);
        write_with_layout_each(stream, genotype_piece, pieces, 2, n / 2);
        write_empty_line(stream);
    }
}

record_plan record_plan_of(const model_settings& m) {
    const auto [nloci, skipped, nqtl] = genotype_columns_of(m);
    record_plan r;
    r.nloci = nloci;
    r.skipped = skipped;
    r.nqtl = nqtl;
    r.npieces = nloci - (skipped >= 1 && skipped <= nloci ? 1 : 0) + nqtl;
    r.two_class = m.nclass == 2;
    r.narrow = m.alleles.nall >= 1 && m.alleles.nall <= 3;   // markers, trait locus and polygenes: 1..3, co-twins 0
    return r;
}

void write_family(int stream, const family_block& f, const model_settings& m) {
    write_family(stream, f, m, record_plan_of(m));
}

void write_family(int stream, const family_block& f, const model_settings& m, const record_plan& r) {
    if (stream == stream_console) {   // the console is written by statements only
        write_family_by_layouts(stream, f, m);
        return;
    }
    const family_field fam = family_field_of(f);
    int p = 1;
    // The room of every line asked for at once: when it fits, so does each line's own
    // request after the lines before it, which use less than they ask for.
    if (char* const start = output_room_if_fits(stream, line_room(r) * size_t(f.persons))) {
        char* o = start;
        const auto line = line_writer(r);
        for (; p <= f.persons; ++p) {
            char* const end = line(o, f, fam, p, r);
            if (!end) break;
            o = end;
        }
        advance_output(stream, size_t(o - start));
    }
    int32_t pieces[2 * (block_loci + block_polygenes)];
    for (; p <= f.persons; ++p) {
        if (write_line_fast(stream, f, fam, p, r)) continue;
        // Near the buffer's end, or values beyond the fast forms: statement by statement.
        if (!write_person_fast(stream, f, fam, r.two_class, p)) write_person_by_layout(stream, f, m, p);
        const int n = genotype_values(f, m, p, pieces);
        if (!write_genotypes_fast(stream, pieces, n)) write_with_layout_each(stream, genotype_piece, pieces, 2, n / 2);
        write_empty_line(stream);
    }
}

}  // namespace kr
