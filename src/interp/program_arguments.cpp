// The program's command line: the command files to read, or the usage and the version.
#include "interp/program_arguments.h"

#include <cstdio>
#include <string_view>

#include "interp/command_loop.h"
#include "kinroll/version.h"
#include "text/streams.h"

namespace kr {

namespace {

constexpr const char* usage_lines[] = {
    "usage: kinroll [FILE...]",
    "       kinroll --help | --version",
    "",
    "Simulates genetic data on families for twin and family studies. With no FILE, kinroll",
    "reads its commands from standard input (man kinroll describes them). With FILEs, it reads",
    "the commands of each FILE in turn, as 'include FILE' typed at the console does, and then",
    "stops.",
    "",
    "Exit status: 0 done; 1 (FILEs given) a console line began \"ERROR:\"; 2 a FILE could not",
    "be read, or a usage error; 128 + N a simulate stopped by signal N.",
};

void write_usage() {
    for (const char* line : usage_lines) write_with_layout(stream_console, "(a)", {std::string_view(line)});
}

}  // namespace

program_arguments parse_arguments(int argc, const char* const* argv) {
    program_arguments a;
    bool help = false, version = false, files_only = false;
    for (int k = 1; k < argc; ++k) {
        const std::string_view w = argv[k];
        if (!files_only && w == "--") {
            files_only = true;
        } else if (!files_only && (w == "--help" || w == "-h")) {
            help = true;
        } else if (!files_only && w == "--version") {
            version = true;
        } else if (!files_only && w.size() > 1 && w[0] == '-') {
            if (a.refused.empty()) a.refused = w;
        } else {
            a.files.emplace_back(w);
        }
    }
    if (help) a.what = program_arguments::action::help;
    else if (version) a.what = program_arguments::action::version;
    else if (!a.refused.empty()) a.what = program_arguments::action::usage_error;
    return a;
}

int run_program(int argc, const char* const* argv) {
    const program_arguments a = parse_arguments(argc, argv);
    if (a.what == program_arguments::action::run) return command_loop(a.files);
    if (a.what == program_arguments::action::usage_error) {
        std::fprintf(stderr, "kinroll: unknown option %s\n", a.refused.c_str());
        for (const char* line : usage_lines) std::fprintf(stderr, "%s\n", line);
        return 2;
    }
    // The usage and the version are written as the console is (a failure is the fatal report).
    start_streams();
    if (a.what == program_arguments::action::help) write_usage();
    else write_with_layout(stream_console, "(2a)", {"kinroll (kinroll) ", std::string_view(project_version)});   // as the tools write theirs
    close_all_streams();
    return 0;
}

}  // namespace kr
