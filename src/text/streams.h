// Numbered streams (error 0, command file 4, console 5/6, output file 7) and their file rules.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "text/layout.h"

namespace kr {

enum : int { stream_error = 0, stream_command_file = 4, stream_console_in = 5, stream_console = 6, stream_output = 7 };

// One write statement on a stream (6 or 7; 0 is used only by the fatal report).
void write_with_layout(int stream, const char* layout, std::initializer_list<item> items);
void write_with_layout(int stream, const char* layout, const item* items, int nitems);
// The same statement `statements` times in a row, each with the next `per_statement`
// integers as its items: exactly what as many separate statements write.
void write_with_layout_each(int stream, const char* layout, const int32_t* values, int per_statement, int statements);
// One line end and nothing else.
void write_empty_line(int stream);

// The bytes a stream's buffer holds before it is handed to the system; a run of statements
// (write_with_layout_each) asks for its room whole up to this many bytes.
constexpr size_t stream_flush_size = size_t(1) << 16;

// Records built by hand on an output file (not the console), in place of one write
// statement of `layout` that would ask for n bytes of room: the pointer has room for
// n bytes, the buffer having been handed to the system first when they did not fit
// (a failure there names `layout` as that statement would). Then advance_output with
// the bytes written there.
char* output_room(int stream, const char* layout, size_t n);
void advance_output(int stream, size_t used);
// Room for n bytes when they fit the buffer as it is (no statement asking for them would
// hand it to the system), else nullptr.
char* output_room_if_fits(int stream, size_t n);

// Layout "(a)" into a text of n characters (blank-filled). False at end of input.
bool read_line(int stream, char* text, int n);

// Connect stream 4 or 7 to a file (name: text whose trailing blanks are removed). The command
// file (4) is opened for reading only; an output file (7) for reading and writing, for reading
// only when it exists but cannot be written (its first write is then the fatal "write start"),
// or created. An output that is not a regular file (a device, a pipe, a FIFO) is opened for
// writing only, without waiting: a FIFO waits for its reader and a full pipe for room as a
// stop signal allows; a stop signal during such a wait (while caught) drops what the stream is
// given from then on, and the run that looks at the signal ends.
void open_stream(int stream, std::string_view name);
// Close the file, cutting it at the current position when the last transfer was a write.
void close_stream(int stream);
// Cut an open output file at its current position now, written or not.
void cut_stream(int stream);
// True when the name (trailing blanks removed) names an existing file or directory.
bool file_exists(std::string_view name);
// True when the name (trailing blanks removed) names something that is not a directory and
// that this process may read.
bool file_readable(std::string_view name);

// Bring the console's bytes to standard output now.
void flush_console();
// Whether a console line so far has begun "ERROR:" (after the prompt ">> ", when one was written).
bool console_wrote_error();
// Close every open stream by the close rule (end of the program).
void close_all_streams();

// The fatal failure report on stderr; closes every open stream and ends abnormally.
// The report allocates nothing.
[[noreturn]] void fatal_failure(const char* context, const char* reason);
// The fatal failure of no memory left ("malloc failure: out of free space"): the program's new handler.
[[noreturn]] void no_memory_failure();

// At start-up: each of the descriptors 0, 1 and 2 that is closed is opened on /dev/null,
// and a file-size limit and a pipe without a reader are made failing writes (SIGXFSZ and
// SIGPIPE ignored).
void start_streams();

}  // namespace kr
