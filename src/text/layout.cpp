// The layout-string interpreter: items to fixed-width text, line by line.
#include "text/layout.h"

#include <cstring>
#include <memory>

#include "text/layout_prog.h"

namespace kr {

namespace {

void append_stars(std::string& out, int w) { out.append(size_t(w > 0 ? w : 0), '*'); }

// The parsed layouts, found by the address of the string that names them (the layout
// of a write statement is mostly a string constant kept with the statement) and taken
// only when the text there is still the text parsed.
struct cache_entry {
    const char* key = nullptr;
    std::unique_ptr<layout_prog> prog;
};
constexpr int cache_size = 512;
constexpr int cache_probes = 8;   // entries looked at for one address
cache_entry cache[cache_size];
layout_prog scratch;   // for layouts that find no room in the cache

void append_field(std::string& out, int w, const auto& put) {
    if (w <= 0) return;
    const size_t at = out.size();
    out.resize(at + size_t(w) + field_slack);   // the slack a field may write over
    put(&out[at]);
    out.resize(at + size_t(w));
}

// The field codes appended to a text, for the walk.
void append_iw(std::string& out, int w, int32_t v) {
    append_field(out, w, [&](char* p) { put_iw(p, w, v); });
}

void append_iwm(std::string& out, int w, int m, int32_t v) {
    append_field(out, w, [&](char* p) { put_iwm(p, w, m, v); });
}

void append_fwd(std::string& out, int w, int d, double v) {
    append_field(out, w, [&](char* p) { put_fwd(p, w, d, v); });
}

}  // namespace

const layout_prog* parse_layout(const char* layout) {
    size_t h = (reinterpret_cast<uintptr_t>(layout) >> 3) * 0x9E3779B97F4A7C15ull;
    for (int probe = 0; probe < cache_probes; ++probe) {
        cache_entry& e = cache[(h + size_t(probe)) % cache_size];
        if (e.key == layout) {
            // Another text at the same address (a buffer reused) is parsed afresh.
            if (std::strcmp(e.prog->source.c_str(), layout) != 0) parse_layout_into(layout, *e.prog);
            return e.prog.get();
        }
        if (e.key == nullptr) {
            e.key = layout;
            e.prog = std::make_unique<layout_prog>();
            parse_layout_into(layout, *e.prog);
            return e.prog.get();
        }
    }
    parse_layout_into(layout, scratch);
    return &scratch;
}

// One write statement. An item whose kind does not suit its code is written as
// asterisks of the field's width (one for "a").
bool format_with_layout(const layout_prog* prog, const item* items, int nitems, std::string& out) {
    int next = 0;          // next item
    int pending = 0;       // pending blanks
    bool no_line_end = false;
    layout_walk walk(prog->nodes);
    int used_since_reversion = 0;
    long steps_idle = 0;   // walk steps since an item was last written

    for (;;) {
        if (++steps_idle > 100000) break;   // a layout that can never use its items
        if (walk.at_end()) {                 // the closing ")"
            if (next >= nitems) break;
            if (used_since_reversion == 0) break;   // the reversion would never use an item
            out.push_back('\n');
            pending = 0;
            used_since_reversion = 0;
            walk.restart(prog->reversion);
            continue;
        }
        const layout_node& n = walk.node();
        switch (n.op) {
        case code::a:
        case code::aw:
        case code::iw:
        case code::iwm:
        case code::fwd: {
            int r = 0;
            for (; r < n.rep; ++r) {
                if (next >= nitems) break;
                const item& it = items[next++];
                ++used_since_reversion;
                steps_idle = 0;
                out.append(size_t(pending), ' ');
                pending = 0;
                switch (n.op) {
                case code::a:
                    if (it.kind == item::text) out.append(it.s.data(), it.s.size());
                    else append_stars(out, 1);
                    break;
                case code::aw:
                    if (it.kind != item::text) append_stars(out, n.w);
                    else if (int(it.s.size()) < n.w) {
                        out.append(size_t(n.w) - it.s.size(), ' ');
                        out.append(it.s.data(), it.s.size());
                    } else out.append(it.s.data(), size_t(n.w));
                    break;
                case code::iw:
                    if (it.kind == item::integer) append_iw(out, n.w, it.i);
                    else append_stars(out, n.w);
                    break;
                case code::iwm:
                    if (it.kind == item::integer) append_iwm(out, n.w, n.d, it.i);
                    else append_stars(out, n.w);
                    break;
                default:
                    if (it.kind == item::real) append_fwd(out, n.w, n.d, it.d);
                    else if (it.kind == item::integer) append_fwd(out, n.w, n.d, double(it.i));
                    else append_stars(out, n.w);
                    break;
                }
            }
            if (r < n.rep) goto done;   // items ran out inside the repeat
            break;
        }
        case code::nx:
            pending += n.w;
            steps_idle += n.w;   // blanks count as steps, so that no walk piles up too many
            break;
        case code::slash:
            out.push_back('\n');
            pending = 0;
            break;
        case code::colon:
            if (next >= nitems) goto done;
            break;
        case code::dollar:
            no_line_end = true;
            break;
        default:   // group brackets: the walk takes them
            break;
        }
        walk.advance();
    }
done:
    if (!no_line_end) out.push_back('\n');
    return no_line_end;
}

std::string format_layout(const char* layout, std::initializer_list<item> items) {
    layout_prog prog;
    parse_layout_into(layout, prog);
    std::string out;
    format_with_layout(&prog, items.begin(), int(items.size()), out);
    return out;
}

}  // namespace kr
