// Line plans: the statements of a record compiled once, then written straight into the stream's buffer.
#include "text/layout_line.h"

#include "text/layout.h"
#include "text/layout_prog.h"
#include "text/layout_rows.h"
#include "text/streams.h"

namespace kr {

namespace {

// Turns the statements of a line into one flat array of steps with tables of ready-made bytes,
// then writes lines by running those steps over a single stretch of the stream's buffer. When the
// plan can't be used or the buffer has no room for the whole line, nothing has been written yet
// and the statements go out one by one through the ordinary writers. A plan is compiled once in
// the constructor and shared by copies of its line_plan. The row functions at the end hand out the
// same steps and keep their row state inside the plan, tied to the last field list used.
void compile(line_prog& l) {
    auto& steps = l.steps;
    auto& tables = l.tables;
    auto& room = l.room;
    auto& planned = l.planned;
    room = 1;   // the line end
    planned = true;
    std::vector<plan_step> fallbacks;   // the fields of the runs' statements
    struct run_at {
        size_t step, table;
    };
    // Positions rather than pointers, because steps and tables may both move while they grow; the
    // pointers are filled in at the end. runs takes every step that has a table, not just runs of
    // statements.
    std::vector<run_at> runs, pair_tables;
    for (const line_statement& s : l.statements) {
        layout_prog prog;
        parse_layout_into(s.layout, prog);
        // Both vectors get an entry before anything can skip the statement, so they stay indexed
        // by statement number even in a line that is not planned.
        l.statement_items.push_back(prog.plan_items);
        l.statement_step.push_back(-1);
        if (!prog.has_plan) {
            planned = false;
            continue;
        }
        const bool run = s.times >= 0;
        if (run && !prog.plan_integers) planned = false;
        // Fields written one by one read the line's integers and not its spans, so a run over
        // spans has to become a single statements step: an open layout, at most two fields (the
        // third step is `end`) and at most 8 columns.
        if (s.spans > 0 && !(run && prog.plan_open && prog.plan.size() <= 3 && prog.plan_fixed <= field_slack))
            planned = false;   // spans only for runs whole from a table
        const int times = run ? s.times : 1;
        if (run && times == 0) continue;   // no statement: no room asked for
        // The room its statements ask for, as write_with_layout(_each) asks it.
        room += size_t(run ? times : 1) * size_t(prog.plan_fixed) + size_t(field_slack);
        const int fields = int(prog.plan.size()) - 1;   // and `end`
        if (run && prog.plan_open && fields <= 2 && prog.plan_fixed <= field_slack) {
            // Whole statements from a table of their bytes for every value 0..15.
            plan_step st;
            st.op = code::statements;
            st.count = times;
            st.w = prog.plan_fixed;
            st.d = fields;
            // For now an index into fallbacks; it is moved once the number of steps is known.
            st.first = int(fallbacks.size());
            st.spans = s.spans;
            l.statement_step.back() = int(steps.size());
            for (int k = 0; k < fields; ++k) fallbacks.push_back(prog.plan[size_t(k)]);
            const int entries = fields == 2 ? 256 : 16;
            runs.push_back({steps.size(), tables.size()});
            for (int e = 0; e < entries; ++e) {
                // With two fields the first value is the high half of the index: entry 58 (3 * 16
                // + 10) holds the statement of 3 and 10.
                const int32_t values[2] = {fields == 2 ? e >> 4 : e, e & 15};
                char bytes[2 * field_slack + field_slack] = {};
                line_values v;
                v.integers = values;
                run_steps(prog.plan.data(), v, bytes);
                uint64_t word;
                // The whole 8 bytes are kept even when st.w is less. Statements are laid st.w
                // apart, so the surplus is overwritten by the next one or falls in the slack.
                std::memcpy(&word, bytes, 8);
                tables.push_back(word);
            }
            if (fields == 2 && 2 * st.w <= 2 * field_slack) {
                // Two statements of values 0..7 from one entry, the bytes of the two above.
                const size_t single = tables.size() - 256;
                pair_tables.push_back({steps.size(), tables.size()});
                // Four values of 3 bits each: e = 668 is 1, 2, 3, 4, made from the single entries
                // 18 (1, 2) and 52 (3, 4).
                for (int e = 0; e < 4096; ++e) {
                    char bytes[4 * field_slack] = {};
                    const uint64_t first = tables[single + size_t(((e >> 9) << 4) | ((e >> 6) & 7))];
                    const uint64_t second = tables[single + size_t((((e >> 3) & 7) << 4) | (e & 7))];
                    std::memcpy(bytes, &first, 8);
                    // Second in order, since it has to cover the surplus bytes of the first entry.
                    std::memcpy(bytes + st.w, &second, 8);
                    uint64_t words[2];
                    std::memcpy(words, bytes, 16);
                    tables.push_back(words[0]);
                    tables.push_back(words[1]);
                }
            }
            steps.push_back(st);
            continue;
        }
        // Without a table for whole statements a run is unrolled, so 100 statements of 3 fields
        // become 300 steps.
        for (int n = 0; n < times; ++n) {
            for (int k = 0; k < fields; ++k) {
                plan_step f = prog.plan[size_t(k)];
                if (f.op == code::a || f.op == code::aw) ++l.texts;
                if (f.op == code::iw && f.pre + f.w <= field_slack) {
                    // The blanks and the field of 0..99 whole, as the general writer makes them.
                    f.op = code::iw_table;
                    // steps.size() is the place f takes when it is pushed below, so this has to
                    // come before the push.
                    runs.push_back({steps.size(), tables.size()});
                    for (int32_t x = 0; x < 100; ++x) {
                        char bytes[3 * field_slack] = {};
                        put_blanks(bytes, f.pre);
                        // A value too wide for the field is stored as its asterisks: 42 in i1
                        // gives "*".
                        put_iw(bytes + f.pre, f.w, x);
                        uint64_t word;
                        std::memcpy(&word, bytes, 8);
                        tables.push_back(word);
                    }
                }
                if (f.op == code::fwd) {
                    f.scaled = scaled_field_of(f.w, f.d);
                    for (int j = 0; j < f.d && j < 9; ++j) {
                        f.scale *= 10;
                        f.power *= 10;
                    }
                    // Where scaled_field_of accepts w and d the limit is at least 10.
                    if (f.scaled.magnitude_below > 0) f.op = code::fwd_scaled;
                    // The first test wants the columns before the point within 8 bytes: 1x,f8.3
                    // has 9 - 3 - 1 = 5. The second wants room for two integer digits.
                    if (f.op == code::fwd_scaled && f.bytes - f.d - 1 <= field_slack && f.scaled.integer_below >= 100) {
                        // The blanks, sign and integer part of 0..99 whole, as the general writer makes them.
                        runs.push_back({steps.size(), tables.size()});
                        for (int neg = 0; neg < 2; ++neg)
                            for (int ip = 0; ip < 100; ++ip) {
                                char bytes[4 * field_slack] = {};
                                put_blanks(bytes, f.pre);
                                // The half keeps the sign of a negative zero part: with d = 3,
                                // entry 100 comes from "-0.500", while -0.0 would be written
                                // without a minus.
                                put_fwd(bytes + f.pre, f.w, f.d, (neg ? -1.0 : 1.0) * (ip + 0.5));
                                // Wipes the point and the fraction, which differ from value to
                                // value, so the word keeps only what stands before them.
                                std::memset(bytes + f.bytes - f.d - 1, ' ', size_t(2 * field_slack));
                                uint64_t word;
                                std::memcpy(&word, bytes, 8);
                                tables.push_back(word);
                            }
                    }
                }
                steps.push_back(f);
            }
            if (!prog.plan_open) {
                plan_step end;
                end.op = code::slash;
                steps.push_back(end);
            }
        }
    }
    plan_step end;
    end.op = code::end_line;
    steps.push_back(end);
    // The fallback fields go behind end_line, where the runner stops, and are reached only through
    // `first`. With 5 steps, a first of 2 becomes 7.
    const int nsteps = int(steps.size());
    for (auto& r : runs)
        if (steps[r.step].op == code::statements) steps[r.step].first += nsteps;
    for (const plan_step& f : fallbacks) steps.push_back(f);
    // tables has its final size here. Growing it later would leave these pointers dangling.
    for (auto& r : runs) steps[r.step].table = tables.data() + r.table;
    for (auto& r : pair_tables) steps[r.step].pairs = tables.data() + r.table;
}

size_t room_of(const line_prog& plan, const line_values& v) {
    size_t n = plan.room;
    // An "aW" text adds its full length on top of the W columns already in plan.room.
    for (int k = 0; k < plan.texts; ++k) n += v.texts[k].size();
    return n;
}

// Statement s, a run of statements over spans whose step has a table, written as
// write_with_layout_each writes it (the same room asked for, so the buffer is handed to the
// system at the same bytes) by the step's fast form; false, nothing written, where that
// call would not ask for the run's room whole.
bool write_run_fast(int stream, const line_prog& plan, size_t s, const statement_span* spans) {
    const line_statement& st = plan.statements[s];
    const int at = plan.statement_step[s];
    if (at < 0 || stream == stream_console) return false;
    const plan_step& step = plan.steps[size_t(at)];
    int total = 0;
    for (int k = 0; k < st.spans; ++k) total += spans[k].count > 0 ? spans[k].count : 0;
    // Negative counts are taken as 0. The total has to equal st.times because the rewriting of a
    // run stops after that many statements.
    if (total != st.times || total <= 0 || size_t(total) * size_t(step.w) > stream_flush_size) return false;
    char* const p = output_room(stream, st.layout, size_t(total) * size_t(step.w) + size_t(field_slack));
    char* e = p;
    uint32_t wide = 0;
    for (int k = 0; k < st.spans; ++k) {
        if (spans[k].count <= 0) continue;
        const rows_detail::run_span one = {spans[k].at, 0, ptrdiff_t(spans[k].count) * step.w, spans[k].count, spans[k].stride};
        e = rows_detail::statements_form(step, &one, 1, 0, e, wide);
    }
    // Some value was outside 0..15, negatives included as they are large when unsigned, so the
    // whole run is written again from p. The stream is advanced only afterwards.
    if (wide >= 16u) e = rows_detail::statements_field(step, plan.steps.data(), spans, st.spans, p);
    advance_output(stream, size_t(e - p));
    return true;
}

// The line statement by statement: where the buffer may be handed to the system inside it,
// and on the console.
void write_by_statements(int stream, const line_prog& plan, line_values v) {
    std::vector<item> items;
    for (size_t s = 0; s < plan.statements.size(); ++s) {
        const line_statement& st = plan.statements[s];
        const layout_prog* prog = parse_layout(st.layout);
        if (st.times >= 0) {
            const int per = plan.statement_items[s];
            if (st.spans == 0) {
                write_with_layout_each(stream, st.layout, v.integers, per, st.times);
                // The ordinary writer gets only a pointer, so the integers it used are stepped
                // over here for the next statement.
                v.integers += size_t(st.times > 0 ? st.times : 0) * size_t(per);
                continue;
            }
            if (write_run_fast(stream, plan, s, v.spans)) {
                v.spans += st.spans;
                continue;
            }
            // The ordinary writer wants its integers side by side, so those of the spans are
            // copied together, skipping the gaps that stride leaves.
            std::vector<int32_t> values;   // the spans' integers in a row
            for (int k = 0; k < st.spans; ++k, ++v.spans)
                for (int n = 0; n < v.spans->count; ++n)
                    for (int j = 0; j < per; ++j) values.push_back(v.spans->at[ptrdiff_t(n) * v.spans->stride + j]);
            write_with_layout_each(stream, st.layout, values.data(), per, int(values.size()) / (per > 0 ? per : 1));
            continue;
        }
        items.clear();
        // The plan serves here only as the list of kinds: each field takes the next value of its
        // kind, and line ends take none.
        for (const plan_step& f : prog->plan) {
            switch (f.op) {
            case code::a: case code::aw: items.emplace_back(*v.texts++); break;
            case code::iw: case code::iwm: items.emplace_back(*v.integers++); break;
            case code::fwd: items.emplace_back(*v.reals++); break;
            default: break;
            }
        }
        write_with_layout(stream, st.layout, items.data(), int(items.size()));
    }
    write_empty_line(stream);
}

void write_line(int stream, const line_prog& plan, line_values v) {
    char* const start = plan.planned ? output_room_if_fits(stream, room_of(plan, v)) : nullptr;
    if (!start) {
        write_by_statements(stream, plan, v);
        return;
    }
    advance_output(stream, size_t(run_steps(plan.steps.data(), v, start) - start));
}

}  // namespace

line_plan::line_plan(std::initializer_list<line_statement> s) {
    auto l = std::make_shared<line_prog>();
    // Only the layout pointers are copied, and write_by_statements reads them again, so the
    // strings must outlive the plan.
    l->statements = s;
    compile(*l);
    prog = l;
}

namespace rows_detail {

namespace {

// The plan's steps when they are those of these fields (then end_line), else nullptr.
const plan_step* steps_for(const line_prog& plan, const row_field* fields, int n) {
    // The size may exceed n + 1, as fallback fields can follow end_line; the test after the loop
    // checks where the line really ends.
    if (!plan.planned || plan.steps.size() < size_t(n) + 1) return nullptr;
    for (int k = 0; k < n; ++k) {
        const code op = plan.steps[size_t(k)].op;
        bool fits = false;
        switch (fields[k]) {
        case row_field::integer: fits = op == code::iw || op == code::iwm || op == code::iw_table; break;
        case row_field::text: fits = op == code::a || op == code::aw; break;
        case row_field::real: fits = op == code::fwd || op == code::fwd_scaled; break;
        case row_field::statements: fits = op == code::statements && plan.steps[size_t(k)].spans > 0; break;
        }
        if (!fits) return nullptr;
    }
    if (plan.steps[size_t(n)].op != code::end_line) return nullptr;
    return plan.steps.data();
}

}  // namespace

rows_kept kept_of(const line_plan& line, const row_field* fields, int n) {
    const line_prog& plan = *line.prog;
    // Compares addresses, not contents: a caller should pass the same unchanging array each time,
    // since an equal copy elsewhere drops the kept rows. A nullptr from steps_for is remembered
    // too.
    if (plan.kept_fields != fields) [[unlikely]] {   // rows of another kind: theirs go
        plan.kept_rows.reset();
        plan.kept_fields = fields;
        plan.kept_steps = steps_for(plan, fields, n);
    }
    return {plan.kept_steps, &plan.kept_rows};
}

char* room_if_fits(int stream, const line_plan& line, int n, size_t texts) {
    // plan.room already includes the line end and the slack of the statements, so n rows need only
    // their texts on top.
    return n > 0 ? output_room_if_fits(stream, line.prog->room * size_t(n) + texts) : nullptr;
}

void advance(int stream, size_t used) { advance_output(stream, used); }

}  // namespace rows_detail

void write_line(int stream, const line_plan& line, line_values v) { write_line(stream, *line.prog, v); }

}  // namespace kr
