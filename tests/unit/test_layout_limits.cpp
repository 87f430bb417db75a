// Layouts whose walk would never end or would pile up without bound (found by fuzzing):
// they end promptly, write a bounded statement, and the planned and walked forms agree.
#include <gtest/gtest.h>

#include <string>

#include "text/layout.h"
#include "text/streams.h"
#include "test_support.h"

using kr::item;

namespace {

struct limit_case {
    const char* layout;
    int nitems;          // how many of the texts "a", "b" are handed over
    const char* starts;  // what the statement writes first
};

// Each of these layouts used to hang, exhaust memory or overflow a count while its
// plan was made or while it was walked.
TEST(LayoutLimits, HugeGroupCountsEndPromptly) {
    const limit_case cases[] = {
        {"(a,9999(9999(9999x)),a)", 2, "a\n"},        // blanks beyond any int
        {"(9999(a,9999(9999x)))", 2, "a\n"},           // 10^8 blanks before every item
        {"(9999(9999(9999(9999(/)))),a)", 1, "\n"},    // 10^16 line ends before the item
        {"(a,9999(9999(/)),a)", 2, "a\n\n"},           // 10^8 line ends in one pass
        {"(a,999(9999x),a)", 2, "a\n"},               // planned with 10^7 blanks, walked without
    };
    const item texts[] = {"a", "b"};
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.layout);
        std::string walked;
        kr::format_with_layout(kr::parse_layout(c.layout), texts, c.nitems, walked);
        const std::string written =
            kr_test::console_of([&] { kr::write_with_layout(kr::stream_console, c.layout, texts, c.nitems); });
        EXPECT_EQ(walked, written);
        EXPECT_LT(walked.size(), size_t(1) << 20);
        EXPECT_EQ(walked.compare(0, std::string(c.starts).size(), c.starts), 0);
    }
}

// A long run of blanks that stays within the walk's limit is written in full.
TEST(LayoutLimits, LongBlankRunsStillWritten) {
    const std::string expected = "a" + std::string(5 * 9999, ' ') + "b\n";
    EXPECT_EQ(kr::format_layout("(a,5(9999x),a)", {"a", "b"}), expected);
    EXPECT_EQ(kr_test::console_of([] { kr::write_with_layout(kr::stream_console, "(a,5(9999x),a)", {"a", "b"}); }), expected);
}

}  // namespace
