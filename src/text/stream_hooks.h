// Hooks of the streams for tests and in-process drivers: console capture, console input from memory, the fatal end.
#pragma once
#include <cstddef>
#include <string>

namespace kr {

// Test hook: while set, console output (stream 6) is appended to the string
// instead of reaching standard output.
void capture_console(std::string* sink);

// In-process drivers (the fuzz targets): console input (stream 5) read from memory
// instead of standard input, with its end-of-input state cleared; nullptr restores it.
void feed_console_input(const char* data, size_t size);
// Called at the end of a fatal failure in place of the abnormal end, when set; it
// must not return.
extern void (*fatal_end_hook)();
// Close streams 4 and 7 without cutting and forget every stream's state.
void reset_streams();

}  // namespace kr
