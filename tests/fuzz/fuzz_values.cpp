// Fuzz target: the value readers ival and fval, and the number-word readers under them,
// on arbitrary 20-character words; and, on longer inputs, the reader of shape files.
//
// Input: up to 20 bytes, padded with blanks to a 20-character word. Besides running
// without a fault, the readers must agree with each other: a word the integer reader
// takes gives the same value from ival, and a zero read as a real is never negative.
// More than 20 bytes: the text of a shape file of `read families` (its first byte's low bit:
// perfect markers or 4 alleles). A refusal names the file and a line (or that it holds no shape)
// and keeps the shapes read before; shapes taken have parents before children, fathers male and mothers female, the MZ
// members of a zygote one couple's children, a pedigree order that puts the parents first, a
// run record text that reads back, and a kinship table (no cycle) whose values are chances.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "model/family_shapes.h"
#include "text/missing.h"
#include "text/number_words.h"
#include "text/stream_hooks.h"
#include "text/streams.h"
#include "text/words.h"
#include "tools/check/kinship.h"

namespace {

std::string console;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kr::capture_console(&console);
    return 0;
}

namespace {

void check_shapes(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kr::family_shape_set set;
    set.file = "before";
    std::string error;
    if (!kr::parse_family_shapes(text, "f.fam", (data[0] & 1) ? 0 : 4, set, error)) {
        const bool names_line = error.rfind("ERROR: f.fam, line ", 0) == 0;
        if ((!names_line && error != "ERROR: f.fam holds no shape.") || set.file != "before" || !set.shapes.empty())
            __builtin_trap();
        return;
    }
    int64_t families = 0;
    for (const kr::file_shape& s : set.shapes) {
        families += s.count;
        const int32_t n = int32_t(s.person.size()) - 1;
        if (n < 1 || n > kr::max_shape_persons) __builtin_trap();
        std::vector<kr::kin_person> kin(static_cast<size_t>(n));
        for (int32_t p = 1; p <= n; ++p) {
            const kr::shape_line& x = s.person[size_t(p)];
            if ((x.father == 0) != (x.mother == 0) || x.father >= p || x.mother >= p || x.father < 0 || x.mother < 0)
                __builtin_trap();
            if (x.father != 0 && (s.person[size_t(x.father)].sex != 'm' || s.person[size_t(x.mother)].sex != 'f'))
                __builtin_trap();
            for (int32_t q = 1; q < p && x.mz != 0; ++q) {
                const kr::shape_line& y = s.person[size_t(q)];
                if (y.mz == x.mz && (y.father != x.father || y.mother != x.mother)) __builtin_trap();
            }
            kin[size_t(p - 1)] = {x.father - 1, x.mother - 1, x.sex == 'm' ? 1 : 2, x.mz, x.dz, x.household};
        }
        // The pedigree file's order: every person once, each parent before its children.
        const std::vector<int32_t> order = kr::written_order(s);
        if (order.size() != size_t(n) + 1) __builtin_trap();
        std::vector<int32_t> at(size_t(n) + 1, 0);
        for (size_t k = 1; k < order.size(); ++k) {
            if (order[k] < 1 || order[k] > n || at[size_t(order[k])] != 0) __builtin_trap();
            at[size_t(order[k])] = int32_t(k);
        }
        for (int32_t p = 1; p <= n; ++p)
            if (s.person[size_t(p)].father != 0 && (at[size_t(s.person[size_t(p)].father)] > at[size_t(p)] ||
                                                    at[size_t(s.person[size_t(p)].mother)] > at[size_t(p)]))
                __builtin_trap();
        // Kinship over the shape (small ones: the table is n x n): chances, and a person's own at least 1/2.
        if (n > 200) continue;
        kr::kinship_table t;
        std::string why;
        if (!kr::kinship_of(kin, t, why)) __builtin_trap();
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b) {
                const double f = t.kin(a, b);
                if (!(f >= 0 && f <= 1) || (a == b && f < 0.5) || !(t.kin_x(a, b) >= 0 && t.kin_x(a, b) <= 1))
                    __builtin_trap();
            }
    }
    if (families != set.families) __builtin_trap();
    std::string why;
    if (!kr::shapes_record_text_valid(kr::shapes_record_text(set), why)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > size_t(kr::word_width)) {
        check_shapes(data, size);
        return 0;
    }
    char word[kr::word_width];
    std::memset(word, ' ', sizeof word);
    std::memcpy(word, data, size < sizeof word ? size : sizeof word);
    bool single = true;   // one character and 19 blanks (or all blanks)
    for (int k = 1; k < kr::word_width; ++k)
        if (word[k] != ' ') single = false;
    const char c = single ? word[0] : '\0';

    int32_t i = 0;
    const bool int_ok = kr::read_int_word(word, i);
    double d = 0;
    const bool real_ok = kr::read_real_word(word, d);
    if (real_ok && (std::isnan(d) || (d == 0 && std::signbit(d)))) __builtin_trap();

    // ival: blank 0, "x", "X", "." the missing code, else the integer reader or 0 with a message.
    const bool int_special = c == ' ' || c == 'x' || c == 'X' || c == '.';
    const int32_t iv = kr::ival(word);
    const int32_t iv_expected = c == ' ' ? 0 : int_special ? kr::missing_int : int_ok ? i : 0;
    if (iv != iv_expected) __builtin_trap();
    if (console.empty() != (int_special || int_ok)) __builtin_trap();
    console.clear();

    // fval: blank, "x", "X", ".", "-" the missing code; "y"/"Y" 2, "n"/"N" 1; else the real reader.
    const bool real_missing = c == ' ' || c == 'x' || c == 'X' || c == '.' || c == '-';
    const bool real_special = real_missing || c == 'y' || c == 'Y' || c == 'n' || c == 'N';
    const double dv = kr::fval(word);
    const double dv_expected = real_missing ? kr::missing_real
                               : (c == 'y' || c == 'Y') ? 2.0
                               : (c == 'n' || c == 'N') ? 1.0
                               : real_ok ? d : 0.0;
    if (std::memcmp(&dv, &dv_expected, sizeof dv) != 0) __builtin_trap();
    if (console.empty() != (real_special || real_ok)) __builtin_trap();
    console.clear();
    return 0;
}
