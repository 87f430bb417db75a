// The list command (list, ls, show map): the model summary and the map table on the console.
#include <algorithm>
#include <string>
#include <vector>

#include "model/family_shapes.h"
#include "model/set_commands.h"
#include "model/summary.h"
#include "text/streams.h"

namespace kr {

namespace {

// The shapes of `read families` in force: one line per shape, its families, persons and founders,
// and the MZ zygotes, DZ pairs and households it names.
void show_shapes(const family_shape_set& set) {
    write_with_layout(stream_console, "(3a)", {"Family shapes from \"", std::string_view(set.file), "\":"});
    for (const file_shape& s : set.shapes) {
        std::vector<int32_t> zygotes, pairs, homes;
        for (size_t p = 1; p < s.person.size(); ++p) {
            const shape_line& x = s.person[p];
            auto note = [](std::vector<int32_t>& v, int32_t n) {
                if (n != 0 && std::find(v.begin(), v.end(), n) == v.end()) v.push_back(n);
            };
            note(zygotes, x.mz);
            note(pairs, x.dz);
            note(homes, x.household);
        }
        std::string line = "  " + s.name + ": " + std::to_string(s.count) + " families of " +
                           std::to_string(s.person.size() - 1) + " persons (" + std::to_string(s.founders) +
                           " founders)";
        if (!zygotes.empty()) line += ", " + std::to_string(zygotes.size()) + " MZ zygote" + (zygotes.size() > 1 ? "s" : "");
        if (!pairs.empty()) line += ", " + std::to_string(pairs.size()) + " DZ pair" + (pairs.size() > 1 ? "s" : "");
        if (!homes.empty()) line += ", " + std::to_string(homes.size()) + " household" + (homes.size() > 1 ? "s" : "");
        write_with_layout(stream_console, "(a)", {std::string_view(line)});
    }
    write_with_layout(stream_console, "(a)", {""});
}

}  // namespace

void list_command(const command_words&, model_settings& m) {
    showvc(stream_console, m);
    if (m.shapes) show_shapes(*m.shapes);
    if (m.map_file) show_map_file(m);
    else showmap(m);
}

}  // namespace kr
