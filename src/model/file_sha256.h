// The SHA-256 of a file's bytes (OpenSSL's libcrypto), for the run record and its readers.
#pragma once
#include <string>

namespace kr {

// Whether this build has SHA-256: a build without libcrypto (the static cross builds) has not, and
// writes no run record.
bool sha256_available();

// The SHA-256 of the file's bytes in 64 lower-case hexadecimal digits; empty when the name is not
// a regular file that can be read to its end (or without libcrypto).
std::string sha256_of_file(const std::string& name);

}  // namespace kr
