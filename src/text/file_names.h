// Names of files: their folder and last part, the name resolved through links, and whether two
// names are one file.
#pragma once
#include <string>
#include <string_view>

namespace kr {

// The folder of a name ("." for a bare name, "/" at the root) and its last part.
std::string folder_of(const std::string& path);
std::string base_of(const std::string& path);

// The name with its symbolic links and "." and ".." resolved, for a name that need not exist yet
// (its folder resolved); the name itself when even the folder cannot be resolved.
std::string canonical_name(const std::string& path);

// Whether two names are one file: the same text, both existing with the same device and inode,
// or neither existing and both resolving to one name. An empty name is no file.
bool same_file(std::string_view a, std::string_view b);

}  // namespace kr
