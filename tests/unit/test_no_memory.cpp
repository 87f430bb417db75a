// No memory left: the fatal report reaches the error stream and the close rule runs, with an
// allocator that fails on request (this executable's operator new).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <unistd.h>

#include "text/streams.h"

namespace {
bool fail_allocations = false;
// Out of line, so that the compiler does not pair malloc with operator delete itself.
[[gnu::noinline]] void give_back(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t n) {
    for (;;) {
        if (void* p = fail_allocations ? nullptr : std::malloc(n ? n : 1)) return p;
        std::new_handler h = std::get_new_handler();
        if (!h) throw std::bad_alloc();
        h();
    }
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept { give_back(p); }
void operator delete[](void* p) noexcept { give_back(p); }
void operator delete(void* p, std::size_t) noexcept { give_back(p); }
void operator delete[](void* p, std::size_t) noexcept { give_back(p); }

namespace {

TEST(NoMemoryDeathTest, ReportReachesTheErrorStreamAndTheFileIsCut) {
    char tmpl[] = "/tmp/kinroll-nomem-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, p = dir + "/out.ped";
    std::ofstream(p) << std::string(300, 'o') << "\n";
    const std::string big(200000, 'b');   // more than the stream's buffer holds
    EXPECT_EXIT(
        {
            std::set_new_handler(kr::no_memory_failure);
            kr::open_stream(kr::stream_output, p);
            kr::write_with_layout(kr::stream_output, "(a)", {"first line"});
            fail_allocations = true;
            kr::write_with_layout(kr::stream_output, "(a)", {std::string_view(big)});
        },
        ::testing::KilledBySignal(SIGABRT),
        "^malloc failure: out of free space\napparent state: unit 7 named " + p +
            "\n(last format: \\(a\\)\n)?lately writing sequential formatted external IO\n$");
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    EXPECT_EQ("first line\n", s.str());   // the close rule ran: the old content is cut away
    (void)std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
