// The command line of kinroll-check and kinroll-export.
#include "tools/reader/tool_arguments.h"

namespace kr {

// Sorts the words of a command line in one pass: a known option fills its string or sets its
// switch, and the one other word becomes the script. The pass ends at the first --help, --version
// or error, and what was stored before that stays stored.
tool_words read_tool_words(int argc, const char* const* argv, std::initializer_list<tool_option> options,
                           std::string& script) {
    auto usage = [](std::string why) { return tool_words{tool_request::usage, std::move(why)}; };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") return {tool_request::help, ""};
        if (a == "--version") return {tool_request::version, ""};
        const tool_option* option = nullptr;
        for (const tool_option& o : options)
            if (a == o.name) option = &o;
        if (option != nullptr && option->on != nullptr) {
            *option->on = true;
        } else if (option != nullptr) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return usage(a + " needs a name");
            // A non-empty string is the mark of an option already given. That works because an
            // empty name is refused just above, and it needs strings that are empty on entry.
            if (!option->value->empty()) return usage(a + " given twice");
            *option->value = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            return usage("unknown option " + a);
        } else if (script.empty()) {
            script = a;
        } else {
            return usage("one script only (found " + script + " and " + a + ")");
        }
    }
    if (script.empty()) return usage("no script named");
    return {};
}

}  // namespace kr
