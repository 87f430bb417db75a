// The parsed form of a layout string: a flat list of codes with group brackets, and its plan.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "text/layout_fields.h"
#include "text/layout_line.h"
#include "text/layout_step.h"

namespace kr {

// Groups open at once at most; the parser walks brackets nested deeper as if they were not there.
constexpr int max_group_depth = 8;

struct layout_node {
    code op;
    int rep = 1;     // repeat count of a data code, or count of a group
    int w = 0;       // field width (aW, iW, fW.D) or n of nX
    int d = 0;       // M of iW.M, D of fW.D
    int match = -1;  // index of the matching bracket of a group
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
    std::vector<plan_step> plan;   // and a last step `end`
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

// A compiled line (line_plan).
struct line_prog {
    std::vector<line_statement> statements;
    std::vector<int> statement_items;   // the items of each statement's one pass
    std::vector<int> statement_step;    // the step of each run of statements from a table, else -1
    std::vector<plan_step> steps;       // the line's steps and `end`, then those that runs fall back to
    std::vector<uint64_t> tables;       // the runs' statement bytes
    bool planned = false;               // false: the line is written statement by statement
    size_t room = 0;                    // the bytes the statements ask for, the texts aside
    int texts = 0;                      // texts of the line (their lengths add to the room once more)
    // What write_rows keeps for rows of kept_fields (kept_of): the steps when they are those of
    // the fields, and the spans of the rows it wrote last.
    mutable const void* kept_fields = nullptr;
    mutable const plan_step* kept_steps = nullptr;
    mutable std::shared_ptr<void> kept_rows;
};

// Writes the bytes of the steps up to `end` for the values at out (with field_slack bytes of
// room after each field, which it may overwrite) and returns the end; the values are taken.
char* run_steps(const plan_step* steps, line_values& values, char* out);
// The same for one statement's items, or nullptr when an item's kind does not suit its code
// (out then holds nothing of use).
char* run_plan(const layout_prog& prog, const struct item* items, char* out);
// The same for a plan of iW fields only, run `statements` times over the integers
// (plan_fixed bytes each, with field_slack bytes of room after them).
char* run_plan_integers(const layout_prog& prog, const int32_t* values, int statements, char* out);

// Parse a layout string and compile its plan; never fails (characters it cannot use are skipped).
void parse_layout_into(const char* layout, layout_prog& prog);

}  // namespace kr
