// The parsed form of a layout string: a flat list of codes with group brackets.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kr {

enum class code : uint8_t { a, aw, iw, iwm, fwd, nx, slash, colon, dollar, group_open, group_close };

// Groups open at once at most; the parser walks brackets nested deeper as if they were not there.
constexpr int max_group_depth = 8;
// The room after a field that its writer may fill with blanks: a buffer a field is written
// into always holds this many bytes more than the field.
constexpr int field_slack = 8;

struct layout_node {
    code op;
    int rep = 1;     // repeat count of a data code, or count of a group
    int w = 0;       // field width (aW, iW, fW.D) or n of nX
    int d = 0;       // M of iW.M, D of fW.D
    int match = -1;  // index of the matching bracket of a group
};

// One step of a statement's single pass, compiled once: a data code with the
// blanks that stand before it on its line, or a line end.
struct plan_step {
    code op;           // a, aw, iw, iwm, fwd, or slash for a line end
    int pre = 0;       // pending blanks written before the field
    int w = 0, d = 0;
    uint8_t kind = 0;  // the item kind the code takes (item::kind_t)
};

struct layout_prog {
    std::string source;
    std::vector<layout_node> nodes;
    int reversion = 0;   // node where the walk goes on after the closing ")"
    bool has_data = false;

    // The walk for exactly as many items as one pass from the first element uses,
    // when that pass is short: the common case, run without walking the nodes.
    bool has_plan = false;
    int plan_items = 0;
    int plan_fixed = 0;      // bytes written, not counting the texts of "a" codes
    bool plan_open = false;  // the last line is left open by "$"
    bool plan_integers = false;   // every step an iW field on one line
    bool plan_x1_i2 = false;      // and every one of them "1x,i2"
    std::vector<plan_step> plan;
};

// The walk over a layout's codes, one at a time, with the counts of the groups it is in.
// Formatting and the plan compiler both walk a layout with it.
struct layout_walk {
    const layout_node* nodes;
    int count;
    int pc = 0;      // the code at hand; count when past the last
    int depth = 0;   // groups open
    struct frame {
        int open;    // the group's opening bracket
        int left;    // passes of the group still to go, this one included
    } stack[max_group_depth];

    explicit layout_walk(const std::vector<layout_node>& n) : nodes(n.data()), count(int(n.size())) {}
    bool at_end() const { return pc >= count; }
    const layout_node& node() const { return nodes[pc]; }
    // Past the code at hand: into a group, back to its start while its count lasts, or on.
    void advance() {
        const layout_node& n = nodes[pc];
        if (n.op == code::group_open) {
            if (depth < max_group_depth) stack[depth++] = frame{pc, n.rep};   // the parser nests no deeper
        } else if (n.op == code::group_close) {
            if (depth > 0 && --stack[depth - 1].left > 0) {
                pc = stack[depth - 1].open + 1;
                return;
            }
            if (depth > 0) --depth;
        }
        ++pc;
    }
    // On from code `at`, outside every group: the reversion at the closing ")".
    void restart(int at) {
        pc = at;
        depth = 0;
    }
};

// Writes the plan's bytes for these items at out (with field_slack bytes of room after
// them, which it may overwrite) and returns the end, or nullptr when an item's kind does
// not suit its code (out then holds nothing of use).
char* run_plan(const layout_prog& prog, const struct item* items, char* out);
// The same for a plan of iW fields only, run `statements` times over the integers
// (plan_fixed bytes each, with field_slack bytes of room after them).
char* run_plan_integers(const layout_prog& prog, const int32_t* values, int statements, char* out);

// Parse a layout string and compile its plan; never fails (characters it cannot use are skipped).
void parse_layout_into(const char* layout, layout_prog& prog);

}  // namespace kr
