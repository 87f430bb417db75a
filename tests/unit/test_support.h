// Helpers shared by the unit tests: console capture, a temporary folder, draws taken, one family over the
// defaults, exact doubles; and by the end-to-end tests of the tools: a file's bytes, a file written,
// a text split.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model/settings.h"
#include "simulate/family_block.h"
#include "simulate/family_layout.h"
#include "numeric/random.h"

namespace kr_test {

// A file's bytes ("" where it cannot be read); a file written whole; a text's fields between `sep`s.
std::string slurp(const std::filesystem::path& path);
void spit(const std::filesystem::path& path, const std::string& text);
std::vector<std::string> split(const std::string& text, char sep);

// The tests' generator: each test seeds it before it draws.
extern kr::generator rng;

// Runs `f` with console output (stream 6) captured and returns the bytes written.
std::string console_of(const std::function<void()>& f);

// A fresh folder of its own (under $TMPDIR, else /tmp), removed with everything in it at the end of
// its scope.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// The bytes of a file; empty when it cannot be read.
std::string file_text(const std::string& path);

// Whether the generator stands where k uniform draws from `start` leave it; the generator is left as it is.
::testing::AssertionResult took_draws(const kr::rand_state& start, int k);

// One family's block and counters over the default settings, the generator at seeds 1 2 3.
struct one_family_fixture : ::testing::Test {
    kr::model_settings m;
    kr::family_block f;
    kr::family_counters n;
    void SetUp() override { kr_test::rng = {1, 2, 3}; }
};

// A double in full ("%.17g").
std::string g17(double x);

// FNV-1a over the bytes of a double's bits, low byte first: hashes of long runs of values.
constexpr uint64_t fnv_start = 1469598103934665603ull;
inline uint64_t fnv_bits(uint64_t h, double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    for (int i = 0; i < 8; ++i) {
        h ^= (b >> (8 * i)) & 0xff;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace kr_test

// Exact equality of doubles, with both printed in full on failure.
#define EXPECT_SAME_DOUBLE(got, want)                                                     \
    do {                                                                                  \
        const double got_ = (got), want_ = (want);                                        \
        EXPECT_TRUE(std::memcmp(&got_, &want_, sizeof got_) == 0)                         \
            << "got " << kr_test::g17(got_) << ", want " << kr_test::g17(want_);          \
    } while (0)
