// Lines of several write statements compiled into one plan, for records written many times.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>

namespace kr {

// Integers of a run of statements read where they lie: `count` statements, the first one's
// items at `at`, each next one's `stride` integers on.
struct statement_span {
    const int32_t* at = nullptr;
    int count = 0;
    int stride = 0;
};

// The items of a line by kind, each kind in the order of the fields that take it: texts for
// "a" and "aW", integers for "iW" and "iW.M", reals for "fW.D", and the spans of the runs that
// read theirs in place. Each writer takes what it uses.
struct line_values {
    const int32_t* integers = nullptr;
    const double* reals = nullptr;
    const std::string_view* texts = nullptr;
    const statement_span* spans = nullptr;
};

// One statement of a line (write_with_layout), or `times` statements in a row of a layout of
// integer fields, each with the next integers as its items (write_with_layout_each): taken
// from the line's integers, or, when `spans` > 0, from that many spans of the line, whose
// counts add up to `times`.
struct line_statement {
    const char* layout;
    int times = -1;   // -1: one statement
    int spans = 0;
};

// The statements of a line and its line end (write_empty_line), compiled once: every field
// by its fast form where it has one (runs of short integer statements whole from a table,
// the fields written straight into the stream's buffer), else by its general writer.
struct line_prog;
struct line_plan {
    line_plan() = default;
    explicit line_plan(std::initializer_list<line_statement> statements);
    std::shared_ptr<const line_prog> prog;
};

// One line on the stream: exactly the bytes of its statements one by one and a line end,
// with the buffer handed to the system where they would hand it (a failure there names the
// same statement's layout).
void write_line(int stream, const line_plan& plan, line_values values);

}  // namespace kr
