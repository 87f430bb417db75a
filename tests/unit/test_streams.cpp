// The file rules of the output and command-file streams, line input, and the fatal report.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "text/streams.h"

namespace {

// Each test works on real files in its own temporary directory, made before the test and removed
// after it. The tests put known bytes on disk, drive a numbered unit through open, write or read,
// and close, then read the bytes back through plain file streams, so the result is judged apart
// from the code under test. The fatal cases run in child processes and match the report text as
// well as the abort signal.
class StreamsTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/kinroll-streams-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string path(const char* name) const { return dir + "/" + name; }
    static void put(const std::string& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }
    static std::string get(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(StreamsTest, WrittenFileIsCutToWhatWasWritten) {
    const std::string p = path("ten.txt");
    put(p, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
    // The old content is 21 bytes and the new text 15, so without the cut the last 6 old bytes
    // would still follow it.
    kr::open_stream(kr::stream_output, p);
    kr::write_with_layout(kr::stream_output, "(a)", {"one", "two"});
    // Each 1x gives a blank and each i2 a number right-aligned in two columns, hence "  1  2". The
    // $ holds back the line end, which the empty line then supplies.
    kr::write_with_layout(kr::stream_output, "(1x,i2,1x,i2,$)", {1, 2});
    kr::write_empty_line(kr::stream_output);
    kr::close_stream(kr::stream_output);
    EXPECT_EQ("one\ntwo\n  1  2\n", get(p));
}

TEST_F(StreamsTest, OpenedAndNotWrittenKeepsContentUnlessCut) {
    const std::string p = path("keep.txt");
    put(p, "old\n");
    kr::open_stream(kr::stream_output, p + "      ");   // trailing blanks of the name are not part of it
    kr::close_stream(kr::stream_output);
    EXPECT_EQ("old\n", get(p));
    kr::open_stream(kr::stream_output, p);
    // With nothing written, this call alone makes the close empty the file.
    kr::cut_stream(kr::stream_output);
    kr::close_stream(kr::stream_output);
    EXPECT_EQ("", get(p));
    EXPECT_TRUE(kr::file_exists(p + "   "));
    EXPECT_TRUE(kr::file_exists(dir));
    EXPECT_FALSE(kr::file_exists(path("absent")));
}

TEST_F(StreamsTest, LineInputRules) {
    const std::string p = path("in.txt");
    std::string longline(100, 'x');
    // Index 79 is the 80th character, the last that fits the buffer; the y shows that exactly the
    // 20 after it are dropped.
    longline[79] = 'y';
    put(p, longline + "\n\tab\n\nlast without end");
    kr::open_stream(4, p);
    char t[80];
    ASSERT_TRUE(kr::read_line(4, t, 80));
    EXPECT_EQ(std::string(79, 'x') + "y", std::string(t, 80));
    ASSERT_TRUE(kr::read_line(4, t, 80));
    EXPECT_EQ("\tab" + std::string(77, ' '), std::string(t, 80));   // a tab is delivered as it is
    ASSERT_TRUE(kr::read_line(4, t, 80));
    EXPECT_EQ(std::string(80, ' '), std::string(t, 80));
    EXPECT_FALSE(kr::read_line(4, t, 80));   // the unterminated last line is not delivered
    EXPECT_FALSE(kr::read_line(4, t, 80));   // and the end is reported again
    kr::close_stream(4);
    EXPECT_EQ(longline + "\n\tab\n\nlast without end", get(p));   // reading never cuts
}

using StreamsDeathTest = StreamsTest;

TEST_F(StreamsDeathTest, FatalReports) {
    EXPECT_EXIT(kr::open_stream(kr::stream_output, dir), ::testing::KilledBySignal(SIGABRT),
                "^open: Is a directory\napparent state: unit 7 named " + dir +
                    "\nlately (reading|writing) sequential formatted external IO\n$");
    EXPECT_EXIT(kr::open_stream(kr::stream_output, "     "), ::testing::KilledBySignal(SIGABRT),
                "^open: null file name\napparent state: unit 7 \\(unnamed\\)\n");
    const std::string ro = path("ro.txt");
    put(ro, "keep\n");
    chmod(ro.c_str(), 0444);
    // Root ignores the permission bits, so the write would succeed there and no report would come.
    if (geteuid() != 0) {
        EXPECT_EXIT({ kr::open_stream(kr::stream_output, ro); kr::write_with_layout(kr::stream_output, "(a)", {"x"}); },
                    ::testing::KilledBySignal(SIGABRT),
                    "^write start: can't write file\napparent state: unit 7 named .*ro.txt\nlast format: \\(a\\)\n"
                    "lately writing sequential formatted external IO\n$");
    }
    // The device opens normally but refuses data. The close belongs to the statement because
    // buffered text may meet the error only when it is flushed.
    EXPECT_EXIT({ kr::open_stream(kr::stream_output, "/dev/full"); kr::write_with_layout(kr::stream_output, "(a)", {"x"}); kr::close_stream(kr::stream_output); },
                ::testing::KilledBySignal(SIGABRT),
                "^write: No space left on device\napparent state: unit 7 named /dev/full\n");
    EXPECT_EQ("keep\n", get(ro));
}

TEST_F(StreamsDeathTest, FatalReportClosesOutputFileByTheCloseRule) {
    const std::string p = path("partial.txt");
    put(p, "a much longer old content\nthat must go\n");
    // The failure is on unit 4 while unit 7 still holds unfinished output. The child's file
    // outlives its abort, so the parent can check that the old tail is gone.
    EXPECT_EXIT({ kr::open_stream(kr::stream_output, p); kr::write_with_layout(kr::stream_output, "(a)", {"new"}); kr::open_stream(4, dir); },
                ::testing::KilledBySignal(SIGABRT), "^open: Is a directory\napparent state: unit 4 named ");
    EXPECT_EQ("new\n", get(p));
}

}  // namespace
