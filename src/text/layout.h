// Items of a write statement and the layout-string interpreter that formats them.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kr {

// One item handed to a write statement: a text of n characters (trailing
// blanks belong to it), a 32-bit integer, or a double-precision real (a
// single-precision value is widened exactly).
struct item {
    enum kind_t : uint8_t { text, integer, real };
    kind_t kind;
    int32_t i;
    double d;
    std::string_view s;

    item() : kind(integer), i(0), d(0) {}
    item(const char* t) : kind(text), i(0), d(0), s(t) {}
    item(std::string_view t) : kind(text), i(0), d(0), s(t) {}
    item(int32_t v) : kind(integer), i(v), d(0) {}
    item(double v) : kind(real), i(0), d(v) {}
    item(float v) : kind(real), i(0), d(double(v)) {}
};

// The parsed form of a layout string, kept for the string's address while the text there is the same.
struct layout_prog;
const layout_prog* parse_layout(const char* layout);

// Output of one statement: `out` receives the bytes, and the return value
// says whether the statement's last line is left open by "$" (no line end).
// A line end is '\n'.
bool format_with_layout(const layout_prog* prog, const item* items, int nitems, std::string& out);

// One statement's bytes for a layout string, parsed afresh (no cache): the tests' reference.
std::string format_layout(const char* layout, std::initializer_list<item> items);

}  // namespace kr
