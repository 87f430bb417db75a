// Command lines with continuation, from any source of physical lines.
#include "text/command_lines.h"

#include <cstring>

#include "text/words.h"

namespace kr {

bool read_command_line(line_source source, char* line, int32_t& line_count) {
    int p = 0;   // 0-based fill position
    for (;;) {
        if (!source.read(source.from, line + p, max_line - p)) return false;
        ++line_count;
        const int e = eow(std::string_view(line, max_line));
        if (e > 1 && line[e - 2] == ' ' && line[e - 1] == '\\') {
            p = e - 1;   // the next line is written over the backslash
            continue;
        }
        return true;
    }
}

bool read_text_line(void* lines, char* text, int n) {
    text_lines& t = *static_cast<text_lines*>(lines);
    std::memset(text, ' ', size_t(n > 0 ? n : 0));
    const size_t end = t.text.find('\n', t.at);
    if (end == std::string_view::npos) {
        t.at = t.text.size();
        return false;
    }
    const size_t len = end - t.at;
    std::memcpy(text, t.text.data() + t.at, len < size_t(n) ? len : size_t(n > 0 ? n : 0));
    t.at = end + 1;
    return true;
}

}  // namespace kr
