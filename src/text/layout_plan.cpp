// The compiled plans at work: the steps of a statement or of a whole line, straight into a buffer.
#include "text/layout.h"
#include "text/layout_prog.h"
#include "text/layout_rows.h"

namespace kr {

namespace {

// A short text copied byte by byte; a long one by memcpy.
inline void copy_text(char* out, const char* text, size_t n) {
    if (n <= 16) {
        for (size_t k = 0; k < n; ++k) out[k] = text[k];
    } else {
        std::memcpy(out, text, n);
    }
}

// One data step of the general codes: its blanks, then its field from the next value of its kind.
char* run_field(const plan_step& st, line_values& v, char* out) {
    put_blanks(out, st.pre);
    out += st.pre;
    switch (st.op) {
    case code::a: {
        const std::string_view t = *v.texts++;
        copy_text(out, t.data(), t.size());
        return out + t.size();
    }
    case code::aw: {
        const std::string_view t = *v.texts++;
        if (int(t.size()) < st.w) {
            const int lead = st.w - int(t.size());
            for (int k = 0; k < lead; ++k) out[k] = ' ';
            copy_text(out + lead, t.data(), t.size());
        } else {
            copy_text(out, t.data(), size_t(st.w));
        }
        return out + st.w;
    }
    case code::iw: put_iw(out, st.w, *v.integers++); return out + st.w;
    case code::iwm: put_iwm(out, st.w, st.d, *v.integers++); return out + st.w;
    default: put_fwd(out, st.w, st.d, *v.reals++); return out + st.w;
    }
}

// A step of the general codes, out of the runner's way.
__attribute__((noinline)) char* run_general(const plan_step& st, line_values& v, char* out) { return run_field(st, v, out); }

// An iW field of a table step whose value is outside 0..99: the value written last, or the
// general writer's bytes, kept for the next line.
__attribute__((noinline)) char* iw_outside(const plan_step& st, int32_t x, char* out) {
    if (int64_t(x) != st.last) {   // written where it goes (the slack has room for the 8 bytes kept)
        put_blanks(out, st.pre);
        put_iw(out + st.pre, st.w, x);
        std::memcpy(&st.last_bytes, out, 8);
        st.last = x;
        return out + st.pre + st.w;
    }
    std::memcpy(out, &st.last_bytes, 8);
    return out + st.pre + st.w;
}

// An fW.D field by the general writer.
__attribute__((noinline)) char* fwd_outside(const plan_step& st, double x, char* out) {
    put_blanks(out, st.pre);
    put_fwd(out + st.pre, st.w, st.d, x);
    return out + st.bytes;
}

// The statements of a span of a run of which some value lies outside 0..15: field by field
// for those.
char* span_outside(const plan_step& st, const plan_step* steps, statement_span span, char* o) {
    const plan_step* fields = steps + st.first;
    for (int k = 0; k < span.count; ++k) {
        const int32_t* values = span.at + ptrdiff_t(k) * span.stride;
        uint32_t any = 0, at = 0;
        for (int j = 0; j < st.d; ++j) {
            any |= uint32_t(values[j]);
            at = (at << 4) | (uint32_t(values[j]) & 15u);
        }
        if (any < 16u) {
            std::memcpy(o, &st.table[at], 8);
            o += st.w;
            continue;
        }
        line_values v;
        v.integers = values;
        for (int j = 0; j < st.d; ++j) o = run_field(fields[j], v, o);
    }
    return o;
}

// A run of statements written again, span by span (at most `count` statements in all), where
// the first writing found a value outside 0..15.
char* spans_outside(const plan_step& st, const plan_step* steps, const statement_span* spans,
                                              int nspans, char* o) {
    int left = st.count;
    for (int s = 0; s < nspans; ++s) {
        statement_span span = spans[s];
        span.count = span.count < left ? span.count : left;
        if (span.count <= 0) continue;
        left -= span.count;
        o = span_outside(st, steps, span, o);
    }
    return o;
}

// A run of statements over its spans (at most `count` statements in all): first as if every
// value were 0..15, each statement's bytes one table entry and no test inside the loops; any
// value outside and the run is written again.
}  // namespace

char* run_steps(const plan_step* const steps, line_values& v, char* out) {
    // The values in locals: the bytes written through `out` may alias anything in memory.
    const int32_t* integers = v.integers;
    const double* reals = v.reals;
    const std::string_view* texts = v.texts;
    const statement_span* spans = v.spans;
    const plan_step* st = steps;
    // Each step goes on to the next by its own jump (the codes in the order of `code`).
    static const void* const step_at[] = {&&general, &&aw,   &&general,  &&general,   &&general,  &&none,
                                          &&slash,   &&none, &&none,     &&none,      &&none,     &&end,
                                          &&end_line, &&statements, &&iw_table, &&fwd_scaled};
    static_assert(sizeof step_at / sizeof step_at[0] == size_t(code::fwd_scaled) + 1);
#define KR_NEXT_STEP goto* step_at[size_t((++st)->op)]
    goto* step_at[size_t(st->op)];
general : {
    line_values at{integers, reals, texts, spans};
    out = run_general(*st, at, out);
    integers = at.integers;
    reals = at.reals;
    texts = at.texts;
    KR_NEXT_STEP;
}
none:
    KR_NEXT_STEP;
aw:
    if (char* e = rows_detail::aw_form(*st, *texts, out)) [[likely]] {
        ++texts;
        out = e;
        KR_NEXT_STEP;
    }
    goto general;
slash:
    *out++ = '\n';
    KR_NEXT_STEP;
statements : {
    // The line's integers, or its spans.
    statement_span here;
    const statement_span* from = spans;
    int nspans = st->spans;
    if (nspans == 0) {
        here = {integers, st->count, st->d};
        integers += size_t(st->count) * size_t(st->d);
        from = &here;
        nspans = 1;
    }
    spans += st->spans;
    uint32_t wide = 0;
    char* e = out;
    int left = st->count;   // never more statements than the room was asked for
    for (int s = 0; s < nspans; ++s) {
        const int n = from[s].count < left ? from[s].count : left;
        if (n <= 0) continue;
        left -= n;
        const rows_detail::run_span one = {from[s].at, 0, ptrdiff_t(n) * st->w, n, from[s].stride};
        e = rows_detail::statements_form(*st, &one, 1, 0, e, wide);
    }
    out = wide < 16u ? e : spans_outside(*st, steps, from, nspans, out);
    KR_NEXT_STEP;
}
iw_table : {
    const int32_t x = *integers++;
    if (char* e = rows_detail::iw_table_form(*st, x, out)) [[likely]] out = e;
    else out = iw_outside(*st, x, out);
    KR_NEXT_STEP;
}
fwd_scaled:
    out = rows_detail::real_field(*st, *reals++, out);
    KR_NEXT_STEP;
end_line:
    *out++ = '\n';
end:
#undef KR_NEXT_STEP
    v = line_values{integers, reals, texts, spans};
    return out;
}

namespace rows_detail {

char* integer_field(const plan_step& st, int32_t x, char* out) {
    if (st.op == code::iw_table) return iw_outside(st, x, out);
    line_values v;
    v.integers = &x;
    return run_general(st, v, out);
}

char* text_field(const plan_step& st, std::string_view t, char* out) {
    line_values v;
    v.texts = &t;
    return run_general(st, v, out);
}

char* real_field(const plan_step& st, double x, char* out) {
    if (st.op != code::fwd_scaled) {
        line_values v;
        v.reals = &x;
        return run_general(st, v, out);
    }
    if (st.table)
        if (char* e = fwd_table_form(st, x, out)) return e;
    put_blanks(out, st.pre);
    if (put_fwd_fits(out + st.pre, st.w, st.d, x, st.scaled)) return out + st.bytes;
    return fwd_outside(st, x, out);
}

char* statements_field(const plan_step& st, const plan_step* steps, const statement_span* spans, int nspans,
                       char* out) {
    return spans_outside(st, steps, spans, nspans, out);
}

}  // namespace rows_detail

char* run_plan(const layout_prog& prog, const item* items, char* out) {
    // The items by kind, as a line takes them (a plan has at most 64).
    int32_t integers[64];
    double reals[64];
    std::string_view texts[64];
    int ni = 0, nr = 0, nt = 0;
    const item* it = items;
    for (const plan_step& st : prog.plan) {
        if (st.op == code::slash || st.op == code::end) continue;
        if (it->kind != st.kind) return nullptr;
        switch (it->kind) {
        case item::text: texts[nt++] = it->s; break;
        case item::integer: integers[ni++] = it->i; break;
        default: reals[nr++] = it->d; break;
        }
        ++it;
    }
    line_values v{integers, reals, texts};
    out = run_steps(prog.plan.data(), v, out);
    if (!prog.plan_open) *out++ = '\n';
    return out;
}

char* run_plan_integers(const layout_prog& prog, const int32_t* values, int statements, char* out) {
    line_values v;
    v.integers = values;
    for (int n = 0; n < statements; ++n) {
        out = run_steps(prog.plan.data(), v, out);
        if (!prog.plan_open) *out++ = '\n';
    }
    return out;
}

}  // namespace kr
