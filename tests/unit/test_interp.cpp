// The job timer's thresholds and single-precision quotient, the banner's date form, the help listing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "interp/command_loop.h"
#include "interp/help.h"
#include "interp/job_timer.h"
#include "text/stream_hooks.h"
#include "test_support.h"

namespace {

int64_t fake_now = 0;
int64_t fake_clock() { return fake_now; }

TEST(JobTimer, Thresholds) {
    struct { int32_t seconds; const char* line; } cases[] = {
        {0, "This job took     0 seconds"},
        {119, "This job took   119 seconds"},
        {120, "This job took   2.0 minutes"},
        {129, "This job took   2.2 minutes"},   // 2.1500001 in single precision
        {201, "This job took   3.3 minutes"},   // 3.3499999 in single precision
        {7199, "This job took 120.0 minutes"},
        {7200, "This job took   2.0 hours"},
        {3600 * 1000, "This job took ***** hours"},
    };
    kr::full_clock = fake_clock;
    for (const auto& c : cases) {
        fake_now = 1000000 + c.seconds;
        EXPECT_EQ(std::string("\n") + c.line + "\n", kr_test::console_of([] { kr::stamp(1000000); })) << c.seconds;
    }
}

TEST(Banner, CtimeForm) {
    setenv("TZ", "UTC", 1);
    tzset();
    char t[25];
    kr::ctime_text(1092751509, t);
    EXPECT_STREQ("Tue Aug 17 14:05:09 2004", t);
    kr::ctime_text(1091851509, t);
    EXPECT_STREQ("Sat Aug  7 04:05:09 2004", t);   // a blank before days 1 to 9
}

// The banner's date comes from the full clock: past 2038 it does not fall back to 1901.
// The job timer runs on the 32-bit job start across the same instant.
TEST(Banner, DateFromTheFullClock) {
    setenv("TZ", "UTC", 1);
    tzset();
    fake_now = 2228825109;   // Fri Aug 17 14:05:09 2040
    kr::full_clock = fake_clock;
    const char input[] = "time\nstop\n";
    kr::feed_console_input(input, sizeof input - 1);
    int status = -1;
    const std::string out = kr_test::console_of([&] { status = kr::command_loop(); });
    kr::feed_console_input(nullptr, 0);
    EXPECT_EQ(0, status);
    EXPECT_EQ(0u, out.find("|||| KINROLL: A program for simulating genetic data\n|\\/| Version: 20040817\n"
                           "|||| Job run: Fri Aug 17 14:05:09 2040\n\n"))
        << out;
    EXPECT_NE(std::string::npos, out.find("\nThis job took     0 seconds\n"));
}

TEST(Help, ThirtySevenLinesNoEmptyLine) {
    std::string out = kr_test::console_of(kr::help_listing);
    int lines = 0;
    for (char c : out) lines += c == '\n';
    EXPECT_EQ(37, lines);
    EXPECT_EQ(std::string::npos, out.find("\n\n"));
    EXPECT_NE(std::string::npos, out.find("\nset pen <mu11> <mu12> <mu22> [<male_mu1> <male_mu2>] \n"));
    EXPECT_NE(std::string::npos,
              out.find("\nset qtl <map position (cM)> [<increasing allele frequency> [<QTL additive variance>]]\n"));
    EXPECT_EQ(0u, out.find("* MODEL SETTINGS *\nset mean <trait mean>\n"));
    EXPECT_EQ(out.size() - 15, out.rfind("help\nstop|quit\n"));
}

}  // namespace
