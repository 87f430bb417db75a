// The shell escape: three display lines, then the rest of the line run by the system shell.
#include "interp/shell.h"

#include <cstdlib>
#include <string>

#include "support/streams.h"

namespace kr {

void shell(std::string_view line) {
    const int len = int(line.size());
    int m = 0;                       // 0-based position of the marker
    while (m < len && line[m] != '%' && line[m] != '$') ++m;
    int i = m + 1;                   // first character after the marker that is not a blank
    while (i < len && line[i] == ' ') ++i;
    int j = len - 1;                 // last character that is not a blank
    while (j >= 0 && line[j] == ' ') --j;
    // The display is cut at column 75 of the line.
    int shown_end = j < 74 ? j : 74;
    std::string_view shown = i <= shown_end ? line.substr(size_t(i), size_t(shown_end - i + 1)) : std::string_view();
    write_with_layout(stream_console, "(a/3a/a)", {"!", "! \"", shown, "\"", "!"});
    if (i > j) return;               // nothing after the marker: no shell is started
#ifndef KINROLL_NO_SHELL
    std::string command(line.substr(size_t(i), size_t(j - i + 1)));
    flush_console();
    int status = std::system(command.c_str());
    (void)status;                    // the command's status is not looked at
#endif
}

}  // namespace kr
