// The command loop: start-up, the banner, reading command lines with continuation, dispatch.
#include "interp/command_loop.h"

#include <cstring>
#include <ctime>
#include <new>
#include <unistd.h>

#include "interp/dispatch.h"
#include "interp/include_command.h"
#include "interp/job_timer.h"
#include "text/command_lines.h"
#include "numeric/random.h"
#include "text/streams.h"

namespace kr {

namespace {

constexpr const char* version_text = "20040817";

// The date comes from the full clock, which the 32-bit job start cannot hold past 2038.
void banner(int64_t now) {
    char when[25];
    ctime_text(now, when);
    write_with_layout(stream_console, "(a/2a/2a/)", {"|||| KINROLL: A program for simulating genetic data",
                                        "|\\/| Version: ", version_text,
                                        "|||| Job run: ", std::string_view(when, 24)});
}

// Physical command lines from stream 5 or 4 (`from` holds the number).
bool read_stream_line(void* from, char* text, int n) { return read_line(*static_cast<int*>(from), text, n); }

}  // namespace

int command_loop(const std::vector<std::string>& files) {
    generator rng;
    return command_loop(rng, files);
}

int command_loop(generator& rng, const std::vector<std::string>& files) {
    static interpreter_state st;
    static command_words words;
    static model_settings settings;

    start_streams();
    // No memory for a line being built (or anything else) is a fatal failure of the text layer.
    std::set_new_handler(no_memory_failure);
    st.echo_on = false;
    st.input_level = 1;
    st.line_count = 0;
    st.prompt_on = files.empty() && ::isatty(0) == 1;   // command files given are not typed
    start_output_choices(settings);
    const int64_t now = full_clock();   // read once: the job start, the seeds and the banner
    st.job_start = int32_t(uint32_t(uint64_t(now)));
    rng = seeds_from_clock(st.job_start);
    st.command_file_name.blank();
    std::memset(st.command_line, ' ', sizeof st.command_line);
    banner(now);

    loop_context cx{st, words, settings, rng};
    size_t next_file = 0;
    bool unreadable = false;
    for (;;) {
        reset_settings(settings);
        for (;;) {
            if (!files.empty() && st.input_level == 1) {
                // The files given, one after the other, in place of the console; then the end.
                if (next_file < files.size()) {
                    if (!read_commands_from(st, files[next_file++], true)) unreadable = true;
                    continue;
                }
                stamp(st.job_start);
                close_all_streams();
                return unreadable ? 2 : console_wrote_error() ? 1 : 0;
            }
            if (st.prompt_on) write_with_layout(stream_console, "(/a,$)", {">> "});
            after_row next = after_row::end_of_input;
            int stream = st.input_level == 1 ? stream_console_in : stream_command_file;
            if (read_command_line({read_stream_line, &stream}, st.command_line, st.line_count)) {
                if (st.echo_on)
                    write_with_layout(stream_console, "(/2a/)", {"-> ", std::string_view(st.command_line, 75)});
                std::memset(words.w, ' ', sizeof words.w);
                words.count = max_words;
                args(std::string_view(st.command_line, max_line), words.count, &words.w[0][0], word_width, 1);
                next = dispatch(cx);
            }
            if (next == after_row::reset) break;
            if (next == after_row::interrupted) {
                close_all_streams();
                return 128 + cx.stop_signal;
            }
            if (next == after_row::end_of_input) {
                if (st.input_level == 2) {
                    write_with_layout(stream_console, "(/3a/)", {"Closing include file \"", st.command_file_name.trimmed(), "\"."});
                    st.input_level = 1;
                    close_stream(stream_command_file);
                    continue;
                }
                stamp(st.job_start);
                close_all_streams();
                return 0;
            }
        }
    }
}

}  // namespace kr
