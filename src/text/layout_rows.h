// Lines written from rows whose fields' kinds the caller knows when it is built: the line plan's
// steps run one after another without a look at what each one is.
#pragma once
#include <cmath>
#include <cstring>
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
// The plan's steps when they are those of these fields (then end_line), else nullptr.
const plan_step* steps_for(const line_plan& plan, const row_field* fields, int n);
// Room for the plan's n lines and the lengths of their texts when it fits the buffer as it is, else nullptr.
char* room_if_fits(int stream, const line_plan& plan, int n, size_t texts);
void advance(int stream, size_t used);

// The fast forms of the steps, shared by the line plan's runners: each writes the field and
// returns its end, or nullptr (nothing of use written) when the value lies outside it.
inline char* iw_table_form(const plan_step& st, int32_t x, char* out) {
    if (uint32_t(x) < 100u) [[likely]] {
        std::memcpy(out, &st.table[x], 8);
        return out + st.bytes;
    }
    if (int64_t(x) == st.last) {   // the value of the line before
        std::memcpy(out, &st.last_bytes, 8);
        return out + st.bytes;
    }
    return nullptr;
}
// aW with a text as wide as the field or wider, in 8 bytes with its blanks.
inline char* aw_form(const plan_step& st, std::string_view t, char* out) {
    if (st.bytes > 8 || t.size() < size_t(st.w)) return nullptr;
    std::memcpy(out, "        ", 8);
    for (int j = 0; j < st.w; ++j) out[st.pre + j] = t[size_t(j)];
    return out + st.bytes;
}
// fW.D with a table: the blanks, sign and integer part of 0..99 whole from it, then the decimals.
inline char* fwd_table_form(const plan_step& st, double x, char* out) {
    const double mag = std::fabs(x);
    uint64_t n = 0;
    if (!(mag < st.scaled.magnitude_below) || !scaled_decimal(mag, st.scale, n)) return nullptr;
    const uint64_t ip = n / st.power;
    if (ip >= 100u) return nullptr;
    const size_t neg = std::signbit(x) & (n != 0);   // a value that rounds to zeros has no sign
    std::memcpy(out, &st.table[100 * neg + ip], 8);
    char* const e = out + st.bytes;
    uint32_t fp = uint32_t(n - ip * st.power);
    char* d = e;
    for (int j = st.d; j >= 2; j -= 2, fp /= 100) {
        d -= 2;
        std::memcpy(d, digit_pairs + 2 * (fp % 100), 2);
    }
    if (st.d & 1) *--d = char('0' + fp);
    d[-1] = '.';
    return e;
}
// A run of statements over its spans (at most `count` statements in all), every statement's
// bytes one table entry (entry x 16 + y for two fields, x for one), two a round; the values
// or'ed into `wide` say whether any lay outside 0..15 (the bytes are then of no use).
inline __attribute__((always_inline)) char* statements_form(const plan_step& st, const statement_span* spans, int ns,
                                                            char* out, uint32_t& wide) {
    const uint64_t* const table = st.table;
    const ptrdiff_t bytes = st.w;
    int left = st.count;   // never more statements than the room was asked for
    for (int s = 0; s < ns; ++s) {
        int n = spans[s].count < left ? spans[s].count : left;
        n = n > 0 ? n : 0;
        left -= n;
        const ptrdiff_t stride = spans[s].stride;
        const int32_t* in = spans[s].at;
        const int32_t* const pairs_end = in + ptrdiff_t(n & ~1) * stride;
        const int32_t* const end = in + ptrdiff_t(n) * stride;
        if (st.d == 2) [[likely]] {
            for (; in != pairs_end; in += 2 * stride) {
                const uint32_t x1 = uint32_t(in[0]), y1 = uint32_t(in[1]);
                const uint32_t x2 = uint32_t(in[stride]), y2 = uint32_t(in[stride + 1]);
                wide |= (x1 | y1) | (x2 | y2);
                const uint64_t a = table[((x1 << 4) | y1) & 255u], b = table[((x2 << 4) | y2) & 255u];
                std::memcpy(out, &a, 8);   // within the statements' slack
                std::memcpy(out + bytes, &b, 8);
                out += 2 * bytes;
            }
            if (in != end) {
                const uint32_t x = uint32_t(in[0]), y = uint32_t(in[1]);
                wide |= x | y;
                std::memcpy(out, &table[((x << 4) | y) & 255u], 8);
                out += bytes;
            }
        } else {
            for (; in != end; in += stride) {
                const uint32_t x = uint32_t(in[0]);
                wide |= x;
                std::memcpy(out, &table[x & 15u], 8);
                out += bytes;
            }
        }
    }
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

template <class Rows, size_t I>
inline __attribute__((always_inline)) char* field(const plan_step* steps, const Rows& rows, int line, char* out) {
    constexpr row_field kind = Rows::fields[I];
    constexpr int k = index_in_kind<Rows>(I);
    const plan_step& st = steps[I];
    if constexpr (kind == row_field::integer) {
        const int32_t x = rows.template integer<k>(line);
        if (st.op == code::iw_table) [[likely]]
            if (char* e = iw_table_form(st, x, out)) [[likely]] return e;
        return integer_field(st, x, out);
    } else if constexpr (kind == row_field::text) {
        const std::string_view t = rows.template text<k>(line);
        if (st.op == code::aw) [[likely]]
            if (char* e = aw_form(st, t, out)) [[likely]] return e;
        return text_field(st, t, out);
    } else if constexpr (kind == row_field::real) {
        const double x = rows.template real<k>(line);
        if (st.op == code::fwd_scaled && st.table) [[likely]]
            if (char* e = fwd_table_form(st, x, out)) [[likely]] return e;
        return real_field(st, x, out);
    } else {
        statement_span spans[Rows::max_spans];
        const int ns = rows.template spans<k>(line, spans);
        uint32_t wide = 0;
        char* const e = statements_form(st, spans, ns, out, wide);
        if (wide >= 16u) [[unlikely]] return statements_field(st, steps, spans, ns, out);
        return e;
    }
}

template <class Rows, size_t... I>
inline char* row(const plan_step* steps, const Rows& rows, int line, char* out, std::index_sequence<I...>) {
    ((out = field<Rows, I>(steps, rows, line, out)), ...);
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
    line_values of(const Rows& rows, int line, std::index_sequence<I...>) {
        int ns = 0;
        auto one = [&]<size_t J>(std::integral_constant<size_t, J>) {
            constexpr int k = index_in_kind<Rows>(J);
            if constexpr (Rows::fields[J] == row_field::integer) integers[k] = rows.template integer<k>(line);
            else if constexpr (Rows::fields[J] == row_field::text) texts[k] = rows.template text<k>(line);
            else if constexpr (Rows::fields[J] == row_field::real) reals[k] = rows.template real<k>(line);
            else ns += rows.template spans<k>(line, spans + ns);
        };
        (one(std::integral_constant<size_t, I>{}), ...);
        return {integers, reals, texts, spans};
    }
};

}  // namespace rows_detail

// Lines 0..n-1 of the rows by the plan: the same bytes as write_line of each line's values.
// Rows holds `static constexpr row_field fields[]` (the line's fields in order),
// `static constexpr int max_spans`, and for the K-th field of each kind `integer<K>(line)`,
// `text<K>(line)`, `real<K>(line)` and `spans<K>(line, statement_span*)` (the count it put).
template <class Rows>
void write_rows(int stream, const line_plan& plan, const Rows& rows, int n) {
    constexpr size_t nfields = std::size(Rows::fields);
    constexpr auto each = std::make_index_sequence<nfields>{};
    const plan_step* const steps = rows_detail::steps_for(plan, Rows::fields, int(nfields));
    char* start = nullptr;
    if (steps) {
        size_t texts = 0;
        for (int line = 0; line < n; ++line) texts += rows_detail::texts_of(rows, line, each);
        start = rows_detail::room_if_fits(stream, plan, n, texts);
    }
    if (!start) {   // statement by statement where the buffer may be handed to the system
        for (int line = 0; line < n; ++line) {
            rows_detail::gathered<Rows> g;
            write_line(stream, plan, g.of(rows, line, each));
        }
        return;
    }
    char* out = start;
    for (int line = 0; line < n; ++line) out = rows_detail::row(steps, rows, line, out, each);
    rows_detail::advance(stream, size_t(out - start));
}

}  // namespace kr
