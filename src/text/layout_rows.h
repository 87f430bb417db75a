// Lines written from rows whose fields' kinds the caller knows when it is built: the line plan's
// steps run one after another without a look at what each one is.
#pragma once
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "text/layout_line.h"
#include "text/layout_scaled.h"
#include "text/layout_step.h"

namespace kr {

// What each field of a line takes, in order: an integer (iW, iW.M), a text (a, aW), a real
// (fW.D), or a run of statements from spans.
enum class row_field : uint8_t { integer, text, real, statements };

namespace rows_detail {

// The fields beyond the forms made inline here, by the line plan's writers.
char* integer_field(const plan_step& st, int32_t x, char* out);
char* text_field(const plan_step& st, std::string_view t, char* out);
char* real_field(const plan_step& st, double x, char* out);
char* statements_field(const plan_step& st, const plan_step* steps, const statement_span* spans, int nspans,
                       char* out);
// Room for the plan's n lines and the lengths of their texts when it fits the buffer as it is, else nullptr.
char* room_if_fits(int stream, const line_plan& plan, int n, size_t texts);
void advance(int stream, size_t used);

// The fast forms of the steps, shared by the line plan's runners: each writes the field and
// returns its end, or nullptr (nothing of use written) when the value lies outside it.

// iW of x, one more than the positive value written last (a family's number on its first
// line): the bytes kept counted up by one, the carry taking the blank before the digits; a
// field full of nines, or not of digits (asterisks), is left to the general writer.
inline char* iw_next_form(const plan_step& st, int32_t x, char* out) {
    char b[8];
    std::memcpy(b, &st.last_bytes, 8);
    int k = st.bytes - 1;
    while (k >= st.pre && b[k] == '9') b[k--] = '0';
    if (k < st.pre) return nullptr;
    if (b[k] >= '0' && b[k] <= '8') ++b[k];
    else if (b[k] == ' ' && k < st.bytes - 1) b[k] = '1';
    else return nullptr;
    std::memcpy(&st.last_bytes, b, 8);
    st.last = x;
    std::memcpy(out, b, 8);
    return out + st.bytes;
}
inline char* iw_table_form(const plan_step& st, int32_t x, char* out) {
    if (uint32_t(x) < 100u) [[likely]] {
        std::memcpy(out, &st.table[x], 8);
        return out + st.bytes;
    }
    if (int64_t(x) == st.last) {   // the value of the line before
        std::memcpy(out, &st.last_bytes, 8);
        return out + st.bytes;
    }
    if (int64_t(x) == st.last + 1 && x > 100) return iw_next_form(st, x, out);
    return nullptr;
}
// aW with a text as wide as the field or wider, in 8 bytes with its blanks.
inline char* aw_form(const plan_step& st, std::string_view t, char* out) {
    if (st.bytes > 8 || t.size() < size_t(st.w)) return nullptr;
    std::memcpy(out, "        ", 8);
    if (st.w == 1) [[likely]] out[st.pre] = t[0];
    else for (int j = 0; j < st.w; ++j) out[st.pre + j] = t[size_t(j)];
    return out + st.bytes;
}
// fW.D with a table: the blanks, sign and integer part of 0..99 whole from it, then the decimals;
// D, when not -1, is st.d known where it is called.
template <int D = -1>
inline __attribute__((always_inline)) char* fwd_table_form(const plan_step& st, double x, char* out) {
    const double mag = std::fabs(x);
    uint64_t n = 0;
    constexpr uint64_t power = [] { uint64_t p = 1; for (int k = 0; k < D; ++k) p *= 10; return p; }();
    if (!(mag < st.scaled.magnitude_below) || !scaled_decimal(mag, D >= 0 ? double(power) : st.scale, n)) return nullptr;
    const uint64_t ip = D >= 0 ? n / power : n / st.power;
    if (ip >= 100u) return nullptr;
    const size_t neg = std::signbit(x) & (n != 0);   // a value that rounds to zeros has no sign
    std::memcpy(out, &st.table[100 * neg + ip], 8);
    char* const e = out + st.bytes;
    char* d;
    if constexpr (D >= 0) d = fraction_digits<D>(e, uint32_t(n - ip * power));
    else d = fraction_digits(e, uint32_t(n - ip * st.power), st.d);
    d[-1] = '.';
    return e;
}
// The lines in a row with every value of a run 0..7 after which it is written two statements an
// entry (runs whose values are sometimes wider seldom try).
constexpr int narrow_lines_first = 8;

// A span of a run as the runners read it: `count` statements from `at` on, `stride` integers
// apart, and `line_bytes` bytes on for each line after the first; their bytes, `out_bytes`.
struct run_span {
    const int32_t* at;
    ptrdiff_t line_bytes;
    ptrdiff_t out_bytes;
    int count;
    int stride;
};

// The spans of a run cut to the `count` statements its room was asked for (with line_bytes,
// their bytes from a line to the next, when not nullptr); returns how many are left.
inline int spans_within(const plan_step& st, const statement_span* spans, const ptrdiff_t* line_bytes, int ns,
                        run_span* out) {
    int left = st.count;
    int m = 0;
    for (int s = 0; s < ns; ++s) {
        const int n = spans[s].count < left ? spans[s].count : left;
        if (n <= 0) continue;
        left -= n;
        out[m++] = {spans[s].at, line_bytes ? line_bytes[s] : 0, ptrdiff_t(n) * st.w, n, spans[s].stride};
    }
    return m;
}

// The statements of two fields of a long span, two a round, out of the line's way: the values
// or'ed together.
constexpr int long_span = 16;
__attribute__((noinline)) inline uint32_t long_pairs(const uint64_t* table, const int32_t* in, ptrdiff_t stride, int n,
                                                     ptrdiff_t bytes, char* out) {
    uint32_t any = 0;
    int k = 0;
    for (; k + 1 < n; k += 2) {
        const int32_t* const v = in + k * stride;
        const uint32_t x1 = uint32_t(v[0]), y1 = uint32_t(v[1]);
        const uint32_t x2 = uint32_t(v[stride]), y2 = uint32_t(v[stride + 1]);
        any |= (x1 | y1) | (x2 | y2);
        const uint64_t a = table[((x1 << 4) | y1) & 255u], b = table[((x2 << 4) | y2) & 255u];
        std::memcpy(out + k * bytes, &a, 8);   // within the statements' slack
        std::memcpy(out + (k + 1) * bytes, &b, 8);
    }
    if (k < n) {
        const uint32_t x = uint32_t(in[k * stride]), y = uint32_t(in[k * stride + 1]);
        any |= x | y;
        std::memcpy(out + k * bytes, &table[((x << 4) | y) & 255u], 8);
    }
    return any;
}

// A run of statements over its spans (cut by spans_within) at a line, every statement's bytes one
// table entry (entry x 16 + y for two fields, x for one); the values or'ed into `wide` say
// whether any lay outside 0..15 (the bytes are then of no use). Stride, when not 0, is every
// span's stride.
template <int Stride = 0>
inline __attribute__((always_inline)) char* statements_form(const plan_step& st, const run_span* spans, int ns, int line,
                                                            char* out, uint32_t& wide) {
    const uint64_t* const table = st.table;
    const ptrdiff_t bytes = st.w;
    auto at = [&](const run_span& r) __attribute__((always_inline)) {
        return reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(r.at) + line * r.line_bytes);
    };
    if (st.pairs && st.narrow_lines >= narrow_lines_first) {
        // Two statements an entry while every value is 0..7; else again by the entries of one.
        char* o = out;
        uint32_t any = 0;
        for (int s = 0; s < ns; ++s) {
            const run_span& r = spans[s];
            const ptrdiff_t stride = Stride ? Stride : r.stride;
            const int32_t* const in = at(r);
            const int rounds = r.count >> 1;
            for (int k = 0; k < rounds; ++k) {
                const int32_t* const v = in + 2 * k * stride;
                const uint32_t x1 = uint32_t(v[0]), y1 = uint32_t(v[1]);
                const uint32_t x2 = uint32_t(v[stride]), y2 = uint32_t(v[stride + 1]);
                any |= (x1 | y1) | (x2 | y2);
                std::memcpy(o + 2 * k * bytes, st.pairs + 2 * ((((x1 * 8 + y1) * 8 + x2) * 8 + y2) & 4095u), 16);   // within the slack
            }
            if (r.count & 1) {
                const int32_t* const v = in + 2 * rounds * stride;
                const uint32_t x = uint32_t(v[0]), y = uint32_t(v[1]);
                any |= x | y;
                std::memcpy(o + 2 * rounds * bytes, &table[((x << 4) | y) & 255u], 8);
            }
            o += r.out_bytes;
        }
        if (any < 8u) [[likely]] return o;
        st.narrow_lines = 0;
    }
    uint32_t any = 0;
    if (st.d == 2) [[likely]] {
        for (int s = 0; s < ns; ++s) {
            const run_span& r = spans[s];
            const ptrdiff_t stride = Stride ? Stride : r.stride;
            const int32_t* const in = at(r);
            if (r.count >= long_span) {
                any |= long_pairs(table, in, stride, r.count, bytes, out);
            } else {
                for (int k = 0; k < r.count; ++k) {
                    const uint32_t x = uint32_t(in[k * stride]), y = uint32_t(in[k * stride + 1]);
                    any |= x | y;
                    std::memcpy(out + k * bytes, &table[((x << 4) | y) & 255u], 8);   // within the statements' slack
                }
            }
            out += r.out_bytes;
        }
    } else {
        for (int s = 0; s < ns; ++s) {
            const run_span& r = spans[s];
            const ptrdiff_t stride = Stride ? Stride : r.stride;
            const int32_t* const in = at(r);
            for (int k = 0; k < r.count; ++k) {
                const uint32_t x = uint32_t(in[k * stride]);
                any |= x;
                std::memcpy(out + k * bytes, &table[x & 15u], 8);
            }
            out += r.out_bytes;
        }
    }
    wide |= any;
    if (st.pairs) st.narrow_lines = any < 8u ? uint8_t(st.narrow_lines + (st.narrow_lines < 255 ? 1 : 0)) : uint8_t(0);
    return out;
}

// The place of field I among the fields of its kind.
template <class Rows>
constexpr int index_in_kind(size_t i) {
    int k = 0;
    for (size_t j = 0; j < i; ++j) k += Rows::fields[j] == Rows::fields[i] ? 1 : 0;
    return k;
}
template <class Rows>
constexpr int count_of(row_field f) {
    int k = 0;
    for (row_field g : Rows::fields) k += g == f ? 1 : 0;
    return k;
}

// The spans of a family's statement fields: line 0's, each span's bytes from a line to the next,
// and, with the plan's steps, the spans cut to the room of their runs. Kept by the plan from one
// family to the next, and cut again only when a family's spans are not those of the one before.
template <class Rows>
struct family_spans {
    static constexpr int kinds = count_of<Rows>(row_field::statements);
    static constexpr int most = kinds * Rows::max_spans + 1;
    statement_span spans[most];
    ptrdiff_t line_bytes[most];
    run_span cut[most];
    int first[kinds + 1];
    int n[kinds + 1];
    int ncut[kinds + 1];
    // A run of few statements as its rounds of two (and the last span's last, when odd, alone,
    // so that each entry's bytes beyond its own are written over after), the places of their
    // first values at line 0 and of their bytes; nrounds -1 when it has more or another odd span.
    struct one_round {
        const int32_t* at;
        ptrdiff_t line_bytes;
        ptrdiff_t out;
    };
    static constexpr int few_rounds = 4;
    one_round rounds[kinds + 1][few_rounds];
    one_round alone[kinds + 1][1];
    int nrounds[kinds + 1];
    int nalone[kinds + 1];
    ptrdiff_t run_bytes[kinds + 1];
    const plan_step* cut_for = nullptr;   // the steps the spans were cut to; nullptr: none yet
    bool read_once = false;
    // The rows' spans; true when they are those read last (what was cut from them still holds).
    bool read(const Rows& rows) { return read(rows, std::make_index_sequence<std::size(Rows::fields)>{}); }
    template <size_t... I>
    bool read(const Rows& rows, std::index_sequence<I...>) {
        bool same = read_once;
        read_once = true;
        int at = 0;
        auto one = [&]<size_t J>(std::integral_constant<size_t, J>) {
            if constexpr (Rows::fields[J] == row_field::statements) {
                constexpr int k = index_in_kind<Rows>(J);
                struct raw {   // filled by the rows (no default values written first)
                    union {
                        statement_span s[Rows::max_spans];
                    };
                    raw() {}
                } r;
                statement_span* const s = r.s;
                ptrdiff_t b[Rows::max_spans];
                const int m = rows.template spans<k>(s, b);
                if (!same || m != n[k] || !equal(s, b, spans + at, line_bytes + at, m)) {
                    same = false;
                    first[k] = at;
                    n[k] = m;
                    std::memcpy(spans + at, s, sizeof(statement_span) * size_t(m));
                    std::memcpy(line_bytes + at, b, sizeof(ptrdiff_t) * size_t(m));
                }
                at += Rows::max_spans;
            }
        };
        (one(std::integral_constant<size_t, I>{}), ...);
        return same;
    }
    static bool equal(const statement_span* a, const ptrdiff_t* ab, const statement_span* b, const ptrdiff_t* bb, int m) {
        bool e = true;
        for (int s = 0; s < m; ++s)
            e &= a[s].at == b[s].at && a[s].count == b[s].count && a[s].stride == b[s].stride && ab[s] == bb[s];
        return e;
    }
    void cut_to(const plan_step* steps) { cut_to(steps, std::make_index_sequence<std::size(Rows::fields)>{}); }
    template <size_t... I>
    void cut_to(const plan_step* steps, std::index_sequence<I...>) {
        fast = true;
        auto one = [&]<size_t J>(std::integral_constant<size_t, J>) {
            const plan_step& st = steps[J];
            if constexpr (Rows::fields[J] == row_field::statements) {
                constexpr int k = index_in_kind<Rows>(J);
                ncut[k] = spans_within(st, spans + first[k], line_bytes + first[k], n[k], cut + first[k]);
                in_rounds(k, st);
                fast = fast && nrounds[k] >= 0 && st.pairs;
            } else if constexpr (Rows::fields[J] == row_field::integer) {
                fast = fast && st.op == code::iw_table;
            } else if constexpr (Rows::fields[J] == row_field::text) {
                fast = fast && Rows::text_bytes >= 1 && st.op == code::aw && st.w == 1 && st.bytes <= 8;
            } else {
                fast = fast && st.op == code::fwd_scaled && st.table && st.d == 6;
            }
        };
        (one(std::integral_constant<size_t, I>{}), ...);
    }
    // Every field of the plan in its commonest fast form: an integer from its table, a text of
    // one character, a real of six decimals from its table, and the statements by their few
    // rounds (while every value is 0..7); the lines are then written with no look at the steps' codes.
    bool fast = false;
    void in_rounds(int k, const plan_step& st) {
        int nr = 0, na = 0;
        ptrdiff_t o = 0;
        const ptrdiff_t two = 2 * ptrdiff_t(st.w);
        for (int s = 0; s < ncut[k]; ++s) {
            const run_span& r = cut[first[k] + s];
            const ptrdiff_t stride = Rows::span_stride ? Rows::span_stride : r.stride;
            const int pairs = r.count >> 1;
            if (st.d != 2 || nr + pairs > few_rounds || na > 0) {   // the bytes in order
                nrounds[k] = -1;
                nalone[k] = 0;
                return;
            }
            const int32_t* at = r.at;
            ptrdiff_t to = o;
            for (int j = 0; j < pairs; ++j, at += 2 * stride, to += two) rounds[k][nr++] = {at, r.line_bytes, to};
            if (r.count & 1) alone[k][na++] = {at, r.line_bytes, to};
            o += r.out_bytes;
        }
        nrounds[k] = nr;
        nalone[k] = na;
        run_bytes[k] = o;
    }
    // The spans of field k at a line.
    void of_line(int k, int line, statement_span* out) const {
        for (int s = 0; s < n[k]; ++s) {
            const statement_span& a = spans[first[k] + s];
            out[s] = {reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(a.at) + line * line_bytes[first[k] + s]),
                      a.count, a.stride};
        }
    }
};

// What the plan keeps for rows of these n fields, found once for them: its steps when they are
// those of the fields (then end_line), else nullptr; and the spans of the rows it wrote last.
struct rows_kept {
    const plan_step* steps;
    std::shared_ptr<void>* spans;
};
rows_kept kept_of(const line_plan& plan, const row_field* fields, int n);
template <class Rows>
family_spans<Rows>& kept_spans(const rows_kept& kept) {
    std::shared_ptr<void>& k = *kept.spans;
    if (!k) [[unlikely]] k = std::make_shared<family_spans<Rows>>();
    return *static_cast<family_spans<Rows>*>(k.get());
}

// Field I of a line; Fast: the plan's fields are in the forms family_spans::fast names.
template <class Rows, size_t I, bool Fast>
inline __attribute__((always_inline)) char* field(const plan_step* steps, const Rows& rows,
                                                  const family_spans<Rows>* spans, int line, char* out) {
    constexpr row_field kind = Rows::fields[I];
    constexpr int k = index_in_kind<Rows>(I);
    const plan_step& st = steps[I];
    if constexpr (kind == row_field::integer) {
        const int32_t x = rows.template integer<k>(line);
        if (Fast || st.op == code::iw_table) [[likely]]
            if (char* e = iw_table_form(st, x, out)) [[likely]] return e;
        return integer_field(st, x, out);
    } else if constexpr (kind == row_field::text) {
        const std::string_view t = rows.template text<k>(line);
        if constexpr (Fast) {
            std::memcpy(out, "        ", 8);
            out[st.pre] = t[0];
            return out + st.bytes;
        }
        if (st.op == code::aw) [[likely]]
            if (char* e = aw_form(st, t, out)) [[likely]] return e;
        return text_field(st, t, out);
    } else if constexpr (kind == row_field::real) {
        const double x = rows.template real<k>(line);
        if constexpr (Fast) {
            if (char* e = fwd_table_form<6>(st, x, out)) [[likely]] return e;
            return real_field(st, x, out);
        }
        if (st.op == code::fwd_scaled && st.table) [[likely]] {
            // Six decimals, the commonest, with the scale as a constant.
            if (st.d == 6) [[likely]] {
                if (char* e = fwd_table_form<6>(st, x, out)) [[likely]] return e;
            } else if (char* e = fwd_table_form(st, x, out)) {
                return e;
            }
        }
        return real_field(st, x, out);
    } else {
        const family_spans<Rows>& sp = *spans;
        if ((Fast || (sp.nrounds[k] >= 0 && st.pairs)) && st.narrow_lines >= narrow_lines_first) {
            // Few statements: their rounds of two in one loop, while every value is 0..7.
            constexpr ptrdiff_t stride = Rows::span_stride;
            static_assert(stride > 0);
            uint32_t any = 0;
            for (int j = 0; j < sp.nrounds[k]; ++j) {
                const auto& r = sp.rounds[k][j];
                const int32_t* const v = reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(r.at) + line * r.line_bytes);
                const uint32_t x1 = uint32_t(v[0]), y1 = uint32_t(v[1]);
                const uint32_t x2 = uint32_t(v[stride]), y2 = uint32_t(v[stride + 1]);
                any |= (x1 | y1) | (x2 | y2);
                std::memcpy(out + r.out, st.pairs + 2 * ((((x1 * 8 + y1) * 8 + x2) * 8 + y2) & 4095u), 16);   // within the slack
            }
            for (int j = 0; j < sp.nalone[k]; ++j) {
                const auto& r = sp.alone[k][j];
                const int32_t* const v = reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(r.at) + line * r.line_bytes);
                const uint32_t x = uint32_t(v[0]), y = uint32_t(v[1]);
                any |= x | y;
                std::memcpy(out + r.out, &st.table[((x << 4) | y) & 255u], 8);
            }
            if (any < 8u) [[likely]] return out + sp.run_bytes[k];
            st.narrow_lines = 0;
        }
        uint32_t wide = 0;
        char* const e = statements_form<Rows::span_stride>(st, sp.cut + sp.first[k], sp.ncut[k], line, out, wide);
        if (wide >= 16u) [[unlikely]] {
            statement_span here[Rows::max_spans];
            sp.of_line(k, line, here);
            return statements_field(st, steps, here, sp.n[k], out);
        }
        return e;
    }
}

template <bool Fast, class Rows, size_t... I>
inline __attribute__((always_inline)) char* row(const plan_step* steps, const Rows& rows, const family_spans<Rows>* spans, int line, char* out,
                 std::index_sequence<I...>) {
    ((out = field<Rows, I, Fast>(steps, rows, spans, line, out)), ...);
    *out++ = '\n';
    return out;
}

template <class Rows, size_t... I>
inline size_t texts_of(const Rows& rows, int line, std::index_sequence<I...>) {
    size_t n = 0;
    ((n += Rows::fields[I] == row_field::text ? rows.template text<index_in_kind<Rows>(I)>(line).size() : 0), ...);
    return n;
}

// The values of a line as write_line takes them.
template <class Rows>
struct gathered {
    int32_t integers[count_of<Rows>(row_field::integer) + 1];
    double reals[count_of<Rows>(row_field::real) + 1];
    std::string_view texts[count_of<Rows>(row_field::text) + 1];
    statement_span spans[count_of<Rows>(row_field::statements) * Rows::max_spans + 1];
    template <size_t... I>
    line_values of(const Rows& rows, const family_spans<Rows>& sp, int line, std::index_sequence<I...>) {
        int ns = 0;
        auto one = [&]<size_t J>(std::integral_constant<size_t, J>) {
            constexpr int k = index_in_kind<Rows>(J);
            if constexpr (Rows::fields[J] == row_field::integer) integers[k] = rows.template integer<k>(line);
            else if constexpr (Rows::fields[J] == row_field::text) texts[k] = rows.template text<k>(line);
            else if constexpr (Rows::fields[J] == row_field::real) reals[k] = rows.template real<k>(line);
            else {
                sp.of_line(k, line, spans + ns);
                ns += sp.n[k];
            }
        };
        (one(std::integral_constant<size_t, I>{}), ...);
        return {integers, reals, texts, spans};
    }
};

}  // namespace rows_detail

// Lines 0..n-1 of the rows by the plan: the same bytes as write_line of each line's values.
// Rows holds `static constexpr row_field fields[]` (the line's fields in order),
// `static constexpr int max_spans`, `span_stride` (every span's stride, or 0) and `text_bytes`
// (the length of every text, or -1 when they differ), and for the
// K-th field of each kind `integer<K>(line)`, `text<K>(line)`, `real<K>(line)` and
// `spans<K>(statement_span*, ptrdiff_t* line_bytes)` (line 0's spans, each span's bytes from a
// line to the next; returns the count it put).
template <class Rows>
void write_rows(int stream, const line_plan& plan, const Rows& rows_given, int n) {
    const Rows rows = rows_given;   // a copy that the bytes written cannot be taken to change
    constexpr size_t nfields = std::size(Rows::fields);
    constexpr auto each = std::make_index_sequence<nfields>{};
    const rows_detail::rows_kept kept = rows_detail::kept_of(plan, Rows::fields, int(nfields));
    const plan_step* const steps = kept.steps;
    rows_detail::family_spans<Rows>& spans = rows_detail::kept_spans<Rows>(kept);
    if (!spans.read(rows) || spans.cut_for != steps) {
        if (steps) spans.cut_to(steps);
        spans.cut_for = steps;
    }
    char* start = nullptr;
    if (steps) {
        size_t texts = 0;
        if constexpr (Rows::text_bytes >= 0)
            texts = size_t(n) * size_t(rows_detail::count_of<Rows>(row_field::text)) * size_t(Rows::text_bytes);
        else
            for (int line = 0; line < n; ++line) texts += rows_detail::texts_of(rows, line, each);
        start = rows_detail::room_if_fits(stream, plan, n, texts);
    }
    if (start) {
        char* out = start;
        if (spans.fast)
            for (int line = 0; line < n; ++line) out = rows_detail::row<true>(steps, rows, &spans, line, out, each);
        else
            for (int line = 0; line < n; ++line) out = rows_detail::row<false>(steps, rows, &spans, line, out, each);
        rows_detail::advance(stream, size_t(out - start));
        return;
    }
    // Line by line near the buffer's end: when a line's room fits, so does each of its statements'
    // room; the line that does not fit goes statement by statement, where the buffer may be
    // handed to the system.
    for (int line = 0; line < n; ++line) {
        if (steps)
            if (char* const at = rows_detail::room_if_fits(stream, plan, 1, rows_detail::texts_of(rows, line, each))) {
                rows_detail::advance(stream, size_t(rows_detail::row<false>(steps, rows, &spans, line, at, each) - at));
                continue;
            }
        rows_detail::gathered<Rows> g;
        write_line(stream, plan, g.of(rows, spans, line, each));
    }
}

}  // namespace kr
