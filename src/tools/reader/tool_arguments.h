// The command line of kinroll-check and kinroll-export: options that take a name, switches,
// --help (-h), --version, and the one script.
#pragma once

#include <initializer_list>
#include <string>

namespace kr {

struct tool_option {
    const char* name;
    std::string* value = nullptr;  // an option that takes a name (not empty, given once) ...
    bool* on = nullptr;            // ... or a switch
};

enum class tool_request { run, help, version, usage };

struct tool_words {
    tool_request request = tool_request::run;
    std::string why;  // of a usage error: "--plink needs a name", "unknown option --x", ...
};

// The words in order, each option of `options` into its place and the one word that is not an
// option into `script`; the first --help, --version or usage error ends the reading. A command
// line without a script is a usage error ("no script named").
tool_words read_tool_words(int argc, const char* const* argv, std::initializer_list<tool_option> options,
                           std::string& script);

}  // namespace kr
