// Command lines from physical lines: continuation, the 1024-character bound, the end of the input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/command_lines.h"
#include "text/words.h"

namespace {

// Every command line of a text (trailing blanks cut), and the physical lines counted after each.
struct lines_read {
    std::vector<std::string> lines;
    std::vector<int> counts;
};

lines_read read_all(const std::string& text) {
    kr::text_lines source{text};
    lines_read out;
    int32_t count = 0;
    std::vector<char> line(kr::max_line + 8, '#');
    while (kr::read_command_line({kr::read_text_line, &source}, line.data(), count)) {
        for (size_t k = kr::max_line; k < line.size(); ++k) EXPECT_EQ(line[k], '#') << "written past the line";
        std::string s(line.data(), kr::max_line);
        s.erase(s.find_last_not_of(' ') + 1);
        out.lines.push_back(s);
        out.counts.push_back(count);
    }
    out.counts.push_back(count);   // at the end of the input
    return out;
}

TEST(CommandLines, ContinuationAndEnd) {
    const std::string x1021(1021, 'x');
    struct line_case {
        std::string text;
        std::vector<std::string> lines;
        std::vector<int> counts;
    } cases[] = {
        {"set nfam 10 \\\n20\n", {"set nfam 10 20"}, {2, 2}},
        {"set nfam 10\\\n20\n", {"set nfam 10\\", "20"}, {1, 2, 2}},          // no blank before it
        {"\\\nlist\n", {"\\", "list"}, {1, 2, 2}},                              // a backslash alone
        {"a \\\t\nb\n", {"a \\\t", "b"}, {1, 2, 2}},                            // a tab after it
        {"a \\\n\\\nb\n", {"a b"}, {3, 3}},                                    // a lone backslash continues too
        {"a \\\n  \\\nb\n", {"a   b"}, {3, 3}},
        {"a\r\nb\n", {"a\r", "b"}, {1, 2, 2}},                                  // a carriage return is a character
        {"a\nb", {"a"}, {1, 1}},                                                // no line end: not delivered
        {"a \\\n", {}, {1}},                                                    // a continuation pending at the end
        {"\n\n", {"", ""}, {1, 2, 2}},
        // Past 1024 characters a line is cut, so " \" there continues nothing.
        {x1021 + "yz \\\nset seeds 1 2 3\n", {x1021 + "yz", "set seeds 1 2 3"}, {1, 2, 2}},
        {x1021 + " \\\nab\n", {x1021 + " ab"}, {2, 2}},                          // the joined line cut at 1024
        {x1021 + " \\\n" + "cdefgh \\\nij\n", {x1021 + " cd", "ij"}, {2, 3, 3}},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.text.size() > 60 ? c.text.substr(c.text.size() - 40) : c.text);
        const lines_read r = read_all(c.text);
        EXPECT_EQ(r.lines, c.lines);
        EXPECT_EQ(r.counts, c.counts);
    }
}

}  // namespace
