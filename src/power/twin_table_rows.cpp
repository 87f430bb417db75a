// Rows of the twin table from the family block.
#include "power/twin_table_rows.h"

#include "power/twin_stats.h"
#include "text/layout.h"

namespace kr::power {

namespace {

// The trait as the pedigree file has it: a two-class trait as 0 (n) or 1 (y), a class number as
// a whole number, a value in its f12.6 field without the blanks before it.
void trait_cell(std::string& out, const family_block& f, const model_settings& m, int p) {
    if (m.nclass == 2) {
        out += int(f.trait[p]) == 2 ? '1' : '0';
        return;
    }
    if (m.nclass > 2) {
        out += std::to_string(int(f.trait[p]));
        return;
    }
    static const layout_prog* const field = parse_layout("(f12.6)");
    std::string text;
    const item value(f.trait[p]);
    format_with_layout(field, &value, 1, text);
    const size_t from = text.find_first_not_of(' ');
    const size_t to = text.find_last_not_of(" \n");
    if (from != std::string::npos) out.append(text, from, to - from + 1);
}

}  // namespace

void append_twin_row(std::string& out, const family_block& f, const model_settings& m) {
    twin_pair pair;
    if (!family_twin_pair(f, pair)) return;
    const char* zyg = pair.group == mz_group ? "MZ" : "DZ";
    const int a = pair.first, b = pair.second;   // an opposite-sex pair's male first
    out += std::to_string(f.famno);
    out += '\t';
    out += zyg;
    out += '\t';
    out += zyg;
    out += f.sex[a] != f.sex[b] ? "OS" : f.sex[a] == 2 ? "FF" : "MM";
    out += '\t';
    trait_cell(out, f, m, a);
    out += '\t';
    trait_cell(out, f, m, b);
    out += '\t';
    out += f.sex[a] == 1 ? 'm' : 'f';
    out += '\t';
    out += f.sex[b] == 1 ? 'm' : 'f';
    out += '\n';
}

}  // namespace kr::power
