// Helpers shared by the unit tests.
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "text/stream_hooks.h"
#include "text/streams.h"

namespace kr_test {

// Whole-file reading and writing in binary mode, text splitting, console capture, temporary
// folders and draw counting for the tests. The generator is one shared object: tests set its
// seeds, pass it to the code under test, and can then compare its state with a replay from the
// same seeds.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Empty fields at the start or inside are kept, but a separator at the end adds none: "a,,b,"
// gives "a", "", "b". Empty text gives an empty vector.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::string f;
    std::istringstream in(text);
    while (std::getline(in, f, sep)) out.push_back(f);
    return out;
}

kr::generator rng;

std::string console_of(const std::function<void()>& f) {
    std::string out;
    kr::capture_console(&out);
    f();
    // Capture must end before the local string it points to goes away.
    kr::capture_console(nullptr);
    return out;
}

temp_dir::temp_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kinroll-test-XXXXXX";
    // The X's are replaced in place, so tmpl holds the real folder name afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder from " + tmpl);
    path = tmpl;
}

temp_dir::~temp_dir() {
    const std::string rm = "rm -rf '" + path + "'";
    const int rc = std::system(rm.c_str());
    (void)rc;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

::testing::AssertionResult took_draws(const kr::rand_state& start, int k) {
    // The present state is saved, k draws are replayed from start in the same generator, and the
    // state is put back, so the check uses up no draws of the test.
    const kr::rand_state now = kr_test::rng;
    kr_test::rng = start;
    for (int i = 0; i < k; ++i) kr_test::rng.random();
    const kr::rand_state want = kr_test::rng;
    kr_test::rng = now;
    if (now.seed1 == want.seed1 && now.seed2 == want.seed2 && now.seed3 == want.seed3)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "seeds " << now.seed1 << " " << now.seed2 << " " << now.seed3 << ", but "
                                         << k << " draws from " << start.seed1 << " " << start.seed2 << " "
                                         << start.seed3 << " give " << want.seed1 << " " << want.seed2 << " "
                                         << want.seed3;
}

std::string g17(double x) {
    // Seventeen significant digits tell any two different finite doubles apart, and the longest
    // such text, about 24 characters, fits the buffer.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

}  // namespace kr_test
