// The include command: the line split again with 80-character words, the file named by the second.
#include "interp/include_command.h"

#include <cstring>

#include "interp/file_name_word.h"
#include "text/streams.h"

namespace kr {

namespace {
constexpr int include_width = max_file_name;
char long_words[resplit_words][include_width];
}  // namespace

void include_command(interpreter_state& st, int first_count) {
    std::memset(long_words, ' ', sizeof long_words);
    int count = first_count < resplit_words ? first_count : resplit_words;
    args(std::string_view(st.command_line, max_line), count, &long_words[0][0], include_width, 1);
    read_commands_from(st, std::string_view(long_words[1], include_width));
}

bool read_commands_from(interpreter_state& st, std::string_view name, bool readable) {
    size_t e = name.size();
    while (e > 0 && name[e - 1] == ' ') --e;
    name = name.substr(0, e);
    const bool fits = name.size() <= size_t(max_file_name);
    if (fits) st.command_file_name.set(name);
    if (fits && (readable ? file_readable(name) : file_exists(name))) {
        write_with_layout(stream_console, "(/3a)", {"Reading commands from \"", name, "\"."});
        st.input_level = 2;
        open_stream(stream_command_file, st.command_file_name.view());
        return true;
    }
    write_with_layout(stream_console, "(/3a/)", {"ERROR:  Unable to open \"", name, "\"."});
    return false;
}

}  // namespace kr
