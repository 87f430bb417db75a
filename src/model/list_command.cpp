// The list command (list, ls, show map): the model summary and the map table on the console.
#include "model/set_commands.h"
#include "model/summary.h"
#include "text/streams.h"

namespace kr {

void list_command(const command_words&, model_settings& m) {
    showvc(stream_console, m);
    if (m.map_file) show_map_file(m);
    else showmap(m);
}

}  // namespace kr
