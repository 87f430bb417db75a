// The printed table of kinroll-check: one row per check, aligned columns, a closing verdict line.
#include <cmath>
#include <cstdio>

#include "tools/check/check_limits.h"
#include "tools/check/check_table.h"

namespace kr {

namespace {

// Prints the finished rows of a check as text: a heading on the run and its files, a table and a
// closing sentence on the rows that failed. print_check_table widens the name column to its
// longest name, turns each number into text with cell and hands the texts to line, which pads and
// joins them. Rows must already be measured and judged, for their z and status are printed as they
// stand.
bool finite(double v) { return v - v == 0; }

std::string cell(double v, bool integer, const char* format = "%.4f") {
    // NaN and the infinities both print as a dash, so a row without an expected value or a z keeps
    // its columns.
    if (!finite(v)) return "-";
    char buf[48];
    if (integer) std::snprintf(buf, sizeof buf, "%.0f", v);
    else std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

std::string padded(const std::string& s, size_t width, bool right) {
    // A text at or over the width is returned whole: a long number pushes its row to the right and
    // loses no digits.
    if (s.size() >= width) return s;
    return right ? std::string(width - s.size(), ' ') + s : s + std::string(width - s.size(), ' ');
}

constexpr size_t least_name_width = 40;  // the name column: wider when a name is longer

void line(std::ostream& out, size_t name_width, const std::string& name, const std::string& obs, const std::string& exp,
          const std::string& se, const std::string& z, const std::string& status, const std::string& note) {
    // Numbers are right-aligned and words left-aligned; the two blanks keep the status from
    // touching z. With an empty note the padding of the status is trailing blanks, which the loop
    // below removes.
    std::string s = padded(name, name_width, false) + padded(obs, 11, true) + padded(exp, 11, true) +
                    padded(se, 10, true) + padded(z, 8, true) + "  " + padded(status, 8, false) + note;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    out << s << '\n';
}

}  // namespace

int rows_with_status(const std::vector<check_row>& rows, const std::string& status) {
    int n = 0;
    for (const check_row& r : rows)
        if (r.status == status) ++n;
    return n;
}

void print_check_table(std::ostream& out, const run_script& script, const pedigree_data& ped,
                       const std::vector<check_row>& rows) {
    int markers = 0;
    bool qtl = false;
    for (const locus_column& c : script.columns) {
        if (c.role == locus_role::marker) ++markers;
        if (c.role == locus_role::trait_locus) qtl = true;
    }
    const int classes = script.classes();
    out << "kinroll-check: " << script.path << " with " << ped.path << '\n';
    out << "  " << (classes == 0 ? "quantitative trait" : std::to_string(classes) + "-class trait") << ", "
        << (script.xlinked() ? "X-linked" : "autosomal") << "; " << markers << (markers == 1 ? " marker" : " markers")
        << "; trait locus " << (qtl ? "in the file" : "not in the file") << "; " << script.polygenes()
        << (script.polygenes() == 1 ? " polygene" : " polygenes") << " in the file\n\n";
    // Two blanks always follow the longest name: one of 45 characters widens the column to 47, one
    // of 38 or fewer leaves it at 40.
    size_t name_width = least_name_width;
    for (const check_row& r : rows)
        if (r.name.size() + 2 > name_width) name_width = r.name.size() + 2;
    line(out, name_width, "check", "observed", "expected", "s.e.", "z", "status", "note");
    line(out, name_width, std::string(name_width - 2, '-'), "--------", "--------", "------", "-----", "------", "----");
    for (const check_row& r : rows)
        line(out, name_width, r.name, cell(r.observed, r.integer), cell(r.expected, r.integer), cell(r.se, false),
             cell(r.z, false, "%.2f"), r.status, r.note);
    const int bad = rows_with_status(rows, "CHECK");
    const int nominal = rows_with_status(rows, "nominal");
    out << '\n';
    if (bad == 0) out << "No row to CHECK";
    else out << bad << (bad == 1 ? " row" : " rows") << " to CHECK";
    // The limit of |z| depends on how many rows were tested, so it is worked out from this table's
    // count and printed with it.
    const int tested = tested_rows(rows);
    char limit[32];
    std::snprintf(limit, sizeof limit, "%.2f", table_z_limit(tested));
    // Adding 0.5 before the cast rounds to the nearest whole number; the cast alone would cut
    // 19.9999 to 19.
    out << " (|z| > " << limit << ": " << tested << (tested == 1 ? " row" : " rows")
        << " with a z, a correct run flagged 1 time in " << static_cast<long>(1 / family_wise_rate + 0.5)
        << " at most; a little more over few families; or a count that should be exact)";
    if (nominal > 0) out << "; " << nominal << (nominal == 1 ? " row" : " rows") << " nominal only";
    out << ".\n";
}

}  // namespace kr
