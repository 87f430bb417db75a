// Parsing layout strings such as "(a,10(1x,f8.3):)" into a flat list of codes.
#include <cctype>

#include "text/layout_prog.h"

namespace kr {

namespace {

constexpr int max_number = 9999;   // widths, counts and decimals beyond this are cut to it

int read_number(const char* s, int& i) {
    int v = 0;
    while (s[i] == ' ') ++i;
    while (std::isdigit(static_cast<unsigned char>(s[i]))) {
        v = v * 10 + (s[i] - '0');
        if (v > max_number) v = max_number;
        ++i;
        while (s[i] == ' ') ++i;
    }
    return v;
}

bool digit_at(const char* s, int i) {
    while (s[i] == ' ') ++i;
    return std::isdigit(static_cast<unsigned char>(s[i])) != 0;
}

// The walk of the write statement for exactly the items of one pass: data codes in
// order with the blanks before them, line ends, then the control codes after the
// last item up to a ":" or the closing ")".
void compile_plan(layout_prog& prog) {
    constexpr int max_plan = 64;
    // A longer walk (huge group counts), each blank of nX counted as a step, is not
    // planned; the unplanned walk of a statement gives up only far beyond it.
    constexpr long max_walk = 4096;
    prog.has_plan = false;
    prog.plan.clear();
    prog.plan_items = 0;
    prog.plan_fixed = 0;
    prog.plan_open = false;
    prog.plan_integers = false;

    // How many items one pass takes.
    int total = 0;
    long walked = 0;
    for (layout_walk walk(prog.nodes); !walk.at_end(); walk.advance()) {
        if (++walked > max_walk) return;
        const layout_node& n = walk.node();
        switch (n.op) {
        case code::a: case code::aw: case code::iw: case code::iwm: case code::fwd:
            total += n.rep;
            break;
        case code::nx:
            walked += n.w;
            break;
        default:
            break;
        }
        if (total > max_plan) return;
    }
    if (total == 0) return;

    int used = 0, pending = 0;
    for (layout_walk walk(prog.nodes); !walk.at_end(); walk.advance()) {
        const layout_node& n = walk.node();
        switch (n.op) {
        case code::a: case code::aw: case code::iw: case code::iwm: case code::fwd:
            if (used == total) goto done;
            for (int r = 0; r < n.rep; ++r) {
                plan_step st;
                st.op = n.op;
                st.pre = pending;
                st.w = n.w;
                st.d = n.d;
                st.bytes = st.pre + st.w;
                st.kind = n.op == code::a || n.op == code::aw ? 0 : n.op == code::fwd ? 2 : 1;
                prog.plan_fixed += pending + (n.op == code::a ? 0 : n.w);
                pending = 0;
                prog.plan.push_back(st);
                ++used;
            }
            break;
        case code::nx: pending += n.w; break;
        case code::slash: {
            plan_step st;
            st.op = code::slash;
            prog.plan.push_back(st);
            prog.plan_fixed += 1;
            pending = 0;
            break;
        }
        case code::colon:
            if (used == total) goto done;
            break;
        case code::dollar: prog.plan_open = true; break;
        default: break;   // group brackets: the walk takes them
        }
    }
done:
    if (!prog.plan_open) prog.plan_fixed += 1;
    prog.plan_integers = true;
    for (const plan_step& st : prog.plan)
        if (st.op != code::iw) prog.plan_integers = false;
    plan_step end;
    end.op = code::end;
    prog.plan.push_back(end);
    prog.plan_items = total;
    prog.has_plan = true;
}

}  // namespace

void parse_layout_into(const char* s, layout_prog& prog) {
    prog.source = s;
    prog.nodes.clear();
    prog.reversion = 0;
    prog.has_data = false;

    int i = 0;
    while (s[i] == ' ') ++i;
    if (s[i] == '(') ++i;

    int open[max_group_depth];   // node index of each open group
    int depth = 0;         // groups open (0: directly inside the outer parentheses)
    int ignored = 0;       // brackets opened beyond max_group_depth
    int last_top_group = -1;

    while (s[i] != '\0') {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
        if (c == ' ' || c == ',') { ++i; continue; }
        int rep = 1;
        bool counted = false;
        if (std::isdigit(static_cast<unsigned char>(c))) {
            rep = read_number(s, i);
            counted = true;
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
            if (c == '\0') break;
        }
        if (rep < 1) rep = 1;
        layout_node n;
        switch (c) {
        case '/': n.op = code::slash; prog.nodes.push_back(n); ++i; break;
        case ':': n.op = code::colon; prog.nodes.push_back(n); ++i; break;
        case '$': n.op = code::dollar; prog.nodes.push_back(n); ++i; break;
        case 'x':
            n.op = code::nx;
            n.w = counted ? rep : 1;
            prog.nodes.push_back(n);
            ++i;
            break;
        case 'a':
            ++i;
            n.rep = rep;
            if (digit_at(s, i)) { n.op = code::aw; n.w = read_number(s, i); }
            else n.op = code::a;
            prog.nodes.push_back(n);
            prog.has_data = true;
            break;
        case 'i':
        case 'f': {   // iW, iW.M, fW.D: a width, then maybe a point and a second number
            const bool real = c == 'f';
            ++i;
            n.rep = rep;
            n.op = real ? code::fwd : code::iw;
            n.w = read_number(s, i);
            while (s[i] == ' ') ++i;
            if (s[i] == '.') {
                ++i;
                if (!real) n.op = code::iwm;
                n.d = read_number(s, i);
            }
            prog.nodes.push_back(n);
            prog.has_data = true;
            break;
        }
        case '(':
            ++i;
            if (depth == max_group_depth) { ++ignored; break; }
            n.op = code::group_open;
            n.rep = rep;
            if (depth == 0) last_top_group = int(prog.nodes.size());
            open[depth++] = int(prog.nodes.size());
            prog.nodes.push_back(n);
            break;
        case ')':
            ++i;
            if (ignored > 0) { --ignored; break; }
            if (depth == 0) { s = "";  i = 0; break; }   // the outer closing parenthesis
            n.op = code::group_close;
            n.match = open[--depth];
            prog.nodes[size_t(n.match)].match = int(prog.nodes.size());
            prog.nodes.push_back(n);
            break;
        default:
            ++i;   // not a layout character: skipped
            break;
        }
    }
    while (depth > 0) {   // groups left open by a malformed string are closed at its end
        layout_node n;
        n.op = code::group_close;
        n.match = open[--depth];
        prog.nodes[size_t(n.match)].match = int(prog.nodes.size());
        prog.nodes.push_back(n);
    }
    prog.reversion = last_top_group >= 0 ? last_top_group : 0;
    compile_plan(prog);
}

}  // namespace kr
