// The parsed form of a layout string: a flat list of codes with group brackets.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kr {

enum class code : uint8_t { a, aw, iw, iwm, fwd, nx, slash, colon, dollar, group_open, group_close };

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
};

// Parse a layout string; never fails (characters it cannot use are skipped).
void parse_layout_into(const char* layout, layout_prog& prog);

}  // namespace kr
