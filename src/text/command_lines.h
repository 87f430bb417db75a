// Command lines as the command loop reads them: physical lines of at most max_line characters,
// a line ending in a blank and a backslash continued by the next one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kr {

// Where physical lines come from: read(from, text, n) fills text[0..n) with the next line,
// blank-filled, as read_line does (characters beyond n skipped); false at the end of the input.
struct line_source {
    bool (*read)(void* from, char* text, int n);
    void* from;
};

// One command line into line[0..max_line), continuation lines joined: the next physical line is
// written over the backslash, the blank before it staying as a separator. `line_count` grows by
// one for every physical line read. False at the end of the input, a pending continuation dropped.
bool read_command_line(line_source source, char* line, int32_t& line_count);

// A text in memory read line by line as read_line reads a file: a last line without a line end
// is not delivered.
struct text_lines {
    std::string_view text;
    size_t at = 0;
};
bool read_text_line(void* lines, char* text, int n);   // `lines` is a text_lines

}  // namespace kr
