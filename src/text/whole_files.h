// Files and descriptors whole: a file's bytes read at once, bytes written to a descriptor to the end.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kr {

// Every byte of the file; nothing when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::string& path);

// The n bytes at data on fd, a write cut short by a signal taken up again; false when a write
// fails or takes nothing (the reader gone, the device full).
bool write_fully(int fd, const void* data, size_t n);

// The fields of a line between the separators c, in order (one, empty, for an empty text).
std::vector<std::string_view> fields_between(std::string_view text, char c);

}  // namespace kr
