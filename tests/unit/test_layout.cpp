// Layout codes and layouts at work, to the character.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "text/layout.h"
#include "text/layout_line.h"
#include "text/layout_prog.h"
#include "text/streams.h"
#include "test_support.h"

#include <unistd.h>

using kr::format_layout;
using kr::item;

namespace {

struct code_case {
    const char* layout;
    item value;
    const char* text;   // without the line end
};

TEST(LayoutCodes, FieldTable) {
    const code_case cases[] = {
        {"(f8.3)", 3.14159, "   3.142"},
        {"(f8.3)", 0.5, "   0.500"},
        {"(f8.3)", -0.0004, "   0.000"},
        {"(f8.3)", -0.0001, "   0.000"},
        {"(f8.3)", -0.0, "   0.000"},
        {"(f6.1)", -1.5, "  -1.5"},
        {"(f8.3)", 1234.5678, "1234.568"},
        {"(f8.3)", -1234.5678, "********"},
        {"(f5.1)", 99.96, "100.0"},
        {"(f5.1)", 999.96, "*****"},
        {"(f6.4)", 0.0625, "0.0625"},
        {"(f4.3)", 0.5, ".500"},
        {"(f3.3)", 0.5, "***"},
        {"(f5.3)", -0.25, "-.250"},
        {"(f6.3)", 9.9996, "10.000"},
        {"(f12.6)", 3.0, "    3.000000"},
        {"(f8.3)", -9999.0, "********"},
        {"(f7.2)", 10000.0, "*******"},
        {"(f7.2)", 1000.0, "1000.00"},
        {"(f5.1)", double(2.1500001f), "  2.2"},
        {"(f5.1)", double(3.3499999f), "  3.3"},
        {"(f8.3)", std::numeric_limits<double>::quiet_NaN(), "     NaN"},
        {"(f8.3)", std::numeric_limits<double>::infinity(), "     Inf"},
        {"(f8.3)", -std::numeric_limits<double>::infinity(), "    -Inf"},
        {"(f2.1)", -std::numeric_limits<double>::infinity(), "**"},
        {"(i6)", 42, "    42"},
        {"(i2)", -7, "-7"},
        {"(i2)", 100, "**"},
        {"(i3)", 1000, "***"},
        {"(i6)", std::numeric_limits<int32_t>::min(), "******"},
        {"(i11)", std::numeric_limits<int32_t>::min(), "-2147483648"},
        {"(i1)", 0, "0"},
        {"(i3.3)", 7, "007"},
        {"(i3.3)", 0, "000"},
        {"(i3.3)", 1234, "***"},
        {"(i3.3)", -1, "***"},
        {"(i5.3)", -7, " -007"},
        {"(a10)", "QTL        ", "QTL       "},
        {"(a6)", "ab", "    ab"},
        {"(a1)", "m", "m"},
        {"(a)", "ab  ", "ab  "},
    };
    for (const code_case& c : cases) {
        EXPECT_EQ(std::string(c.text) + "\n", format_layout(c.layout, {c.value})) << c.layout << " " << c.text;
    }
}

TEST(LayoutCodes, EightyColumnTextKeepsTrailingBlanks) {
    std::string t(80, ' ');
    t[0] = 'x';
    EXPECT_EQ(t + "\n", format_layout("(a)", {std::string_view(t)}));
}

TEST(LayoutsAtWork, ReversionAndStops) {
    // "(a)" with k texts writes k lines.
    EXPECT_EQ("one\ntwo\nthree\n", format_layout("(a)", {"one", "two", "three"}));
    // "(a,i6)" given only its text stops at i6.
    EXPECT_EQ("text\n", format_layout("(a,i6)", {"text"}));
    // Six texts, four lines and then an empty line.
    EXPECT_EQ("1\n23\n4\n56\n\n", format_layout("(a/2a/a/2a/)", {"1", "2", "3", "4", "5", "6"}));
    // A prompt: an empty line first, then the text without a line end.
    EXPECT_EQ("\n>> ", format_layout("(/a,$)", {">> "}));
    // "(a,9(1x,f8.3):)" with no reals: the text alone, no trailing blank.
    EXPECT_EQ("Thresholds      =\n", format_layout("(a,9(1x,f8.3):)", {"Thresholds      ="}));
    // "(1x,i2,1x,i2,$)": pieces on one open line.
    EXPECT_EQ("  1  2", format_layout("(1x,i2,1x,i2,$)", {1, 2}));
}

TEST(LayoutsAtWork, GroupReversionTwentyThreeReals) {
    std::vector<item> items{"head"};
    std::string l1 = "head", l2, l3;
    for (int k = 1; k <= 23; ++k) {
        items.push_back(double(k));
        char buf[16];
        std::snprintf(buf, sizeof buf, " %8.3f", double(k));
        (k <= 10 ? l1 : k <= 20 ? l2 : l3) += buf;
    }
    std::string out;
    const kr::layout_prog* prog = kr::parse_layout("(a,10(1x,f8.3):)");
    kr::format_with_layout(prog, items.data(), int(items.size()), out);
    EXPECT_EQ(l1 + "\n" + l2 + "\n" + l3 + "\n", out);
}

TEST(LayoutsAtWork, GroupsWithSlashes) {
    // Twelve items: an empty line and two lines.
    EXPECT_EQ("\nL VQ   0.500 (  50.0%)\nL VA   0.000 (   0.0%)\n",
              format_layout("(2(/a,1x,a,f8.3,a,f6.1,a))",
                            {"L", "VQ", 0.5, " (", 50.0, "%)", "L", "VA", 0.0, " (", 0.0, "%)"}));
    // Eighteen items: three lines and an empty line.
    EXPECT_EQ("a b   1.000 (   1.0%)\na b   2.000 (   2.0%)\na b   3.000 (   3.0%)\n\n",
              format_layout("(3(a,1x,a,f8.3,a,f6.1,a/))",
                            {"a", "b", 1.0, " (", 1.0, "%)", "a", "b", 2.0, " (", 2.0, "%)",
                             "a", "b", 3.0, " (", 3.0, "%)"}));
    // Pending blanks never become trailing blanks, and "/" drops them.
    EXPECT_EQ("x\n   y\n", format_layout("(a,3x/3x,a)", {"x", "y"}));
    // Problematic-input layout: 7 blank columns before the second line's text.
    EXPECT_EQ("ERROR: problematic input at line ***:\n       abc\n\n",
              format_layout("(a,i3,a/7x,a/)", {"ERROR: problematic input at line ", 1000, ":", "abc"}));
}

TEST(LayoutParse, BlanksCaseAndMalformedInput) {
    EXPECT_EQ("    42\n", format_layout("( I6 )", {42}));
    // A layout that can never use its items stops instead of looping.
    EXPECT_EQ("\n", format_layout("(1x)", {1, 2, 3}));
    EXPECT_EQ("\n", format_layout("", {1}));
    EXPECT_EQ("  7\n  8\n", format_layout("((i3", {7, 8}));
    // A number handed to a text code is written as asterisks.
    EXPECT_EQ("***\n", format_layout("(a3)", {5}));
}

}  // namespace

namespace {

// The fixed-point field agrees with the C library's "%#.*f" on many values and decimals.
TEST(LayoutCodes, FixedPointMatchesCLibrary) {
    uint64_t x = 88172645463325252ull;
    auto next = [&x] { x ^= x << 13; x ^= x >> 7; x ^= x << 17; return x; };
    const double specials[] = {0.125, 0.375, 2.5, 0.5, 1.5, 1e15, 999999999999999.9, 0.0005, 0.00049999999999999,
                               1e-300, 5e-324, 123456.1234565, 0.9999995, 9.9996};
    std::vector<double> values(std::begin(specials), std::end(specials));
    for (int k = 0; k < 60000; ++k) {
        double v;
        uint64_t bits = next();
        switch (k % 3) {
        case 0: std::memcpy(&v, &bits, 8); break;
        case 1: v = double(bits % 100000000) / 1000.0 + 0.0005; break;
        default: v = std::ldexp(double(bits >> 11), -int(next() % 80)); break;
        }
        if (std::isfinite(v)) values.push_back(v);
    }
    const char* const layouts[10] = {"(f500.0)", "(f500.1)", "(f500.2)", "(f500.3)", "(f500.4)",
                                     nullptr,    "(f500.6)", nullptr,    nullptr,    "(f500.9)"};
    for (double v : values) {
        for (int d : {0, 1, 2, 3, 4, 6, 9}) {
            char ref[512];
            std::snprintf(ref, sizeof ref, "%#.*f", d, std::fabs(v));
            const std::string got = format_layout(layouts[d], {std::fabs(v)});
            size_t b = got.find_first_not_of(' ');
            ASSERT_EQ(std::string(ref) + "\n", got.substr(b)) << "d=" << d << " v=" << v;
        }
    }
}

}  // namespace

#include "text/streams.h"
#include "test_support.h"

namespace {

struct statement_case {
    const char* layout;
    std::vector<item> items;
};

// The compiled single pass that statements run writes what the walk of the layout writes,
// with fewer items than a pass, exactly a pass, and more (reversion).
TEST(LayoutPlans, StatementsWriteWhatTheWalkWrites) {
    const std::vector<statement_case> cases = {
        {"(i6,3(1x,i6),1x,a1,1x,i1,1x,f12.6,$)", {1, 2, 0, 0, "m", 1, -0.457251}},
        {"(i6,3(1x,i6),1x,a1,1x,i1,1x,a1,$)", {999999, 1000000, -5, 7, "f", 2, "y"}},
        {"(1x,i2,1x,i2,$)", {0, 99}},
        {"(1x,i2,1x,i2,$)", {100, -1}},
        {"(1x,i2,1x,i2,$)", {5}},
        {"(a,i3,a/7x,a/)", {"ERROR: problematic input at line ", 7, ":", "set foo"}},
        {"(a,f8.3)", {"Mean            = ", -12345.6789}},
        {"(a,10(1x,f8.3):)", {"Proportions     =", 0.25, 0.5, 0.25}},
        {"(a,9(1x,f8.3):)", {"Thresholds      ="}},
        {"(/a,1x,a,f8.3,a,f8.3,a)", {" ", "Phenotypic mean = ", 0.0, " (SD=", 1.0, ")"}},
        {"(3(a,1x,a,f8.3,a,f6.1,a/))", {"#", "VA", 0.0, " (", 0.0, "%)", "#", "VC", 0.0, " (", 0.0, "%)", "#", "VE",
                                         0.5, " (", 50.0, "%)"}},
        {"(a6,i3,1x,f8.2,f8.3,3x,i5,5x,f6.4)", {"Marker", 1, 0.0, 0.0, 4, 0.75}},
        {"(a10,f8.2,f8.3,3x,i5,5x,f6.4)", {"QTL        ", 15.0, 0.0476, 2, 0.5}},
        {"(a,i3.3,1x,a,1x,f7.2)", {"set loc marker", 59, "xmarker", 145.0}},
        {"(a)", {"one", "two"}},
        {"(/a,$)", {">> "}},
        {"(a,i6,a,f7.1,a/3a)", {"  No. markers      = ", 4, " (spanning ", 30.0, " cM)", "Writing to \"", "x.ped", "\"."}},
        {"(i6)", {"not a number"}},
        {"(a,f5.1,a)", {"x", std::numeric_limits<double>::quiet_NaN(), "%)"}},
        {"(a,3x,i2,5x)", {"pending", 3}},
    };
    for (const statement_case& c : cases) {
        const std::string walked =
            [&] { kr::layout_prog p; kr::parse_layout_into(c.layout, p); std::string o;
                  kr::format_with_layout(&p, c.items.data(), int(c.items.size()), o); return o; }();
        const std::string written = kr_test::console_of(
            [&] { kr::write_with_layout(kr::stream_console, c.layout, c.items.data(), int(c.items.size())); });
        EXPECT_EQ(walked, written) << c.layout;
    }
}

// A run of the same statement writes what as many single statements write.
TEST(LayoutPlans, RunsOfStatementsWriteWhatSingleStatementsWrite) {
    const kr_test::temp_dir dir;
    const std::string file = dir.file("runs.txt");
    std::vector<int32_t> values;
    std::string expected;
    for (int k = 0; k < 30000; ++k) {   // more than a buffer's worth
        int32_t v = (k * 7919) % 250 - 40;
        values.push_back(v);
    }
    for (size_t k = 0; k + 1 < values.size(); k += 2) expected += format_layout("(1x,i2,1x,i2,$)", {values[k], values[k + 1]});
    for (size_t k = 0; k + 2 < values.size(); k += 3) expected += format_layout("(i3,i4,i5)", {values[k], values[k + 1], values[k + 2]});
    kr::open_stream(kr::stream_output, file);
    kr::write_with_layout_each(kr::stream_output, "(1x,i2,1x,i2,$)", values.data(), 2, int(values.size() / 2));
    kr::write_with_layout_each(kr::stream_output, "(i3,i4,i5)", values.data(), 3, int(values.size() / 3));
    kr::close_stream(kr::stream_output);
    EXPECT_EQ(expected, kr_test::file_text(file));
}

// The layout cache finds a layout by the address of its text; a buffer that now holds
// another layout is parsed again, and the first one's plan is not used for it.
TEST(LayoutCache, ABufferHoldingAnotherLayoutIsParsedAgain) {
    char buf[16];
    const char* layouts[] = {"(i3)", "(i9)", "(i3)", "(1x,i2,1x,i2,$)", "(a,i3)"};
    const std::vector<std::vector<item>> items = {{7}, {7}, {7}, {5, 6}, {"n", 8}};
    for (size_t k = 0; k < std::size(layouts); ++k) {
        std::strcpy(buf, layouts[k]);
        const std::string written = kr_test::console_of([&] {
            kr::write_with_layout(kr::stream_console, buf, items[k].data(), int(items[k].size()));
            kr::write_empty_line(kr::stream_console);
        });
        std::string walked;
        kr::layout_prog p;
        kr::parse_layout_into(layouts[k], p);
        kr::format_with_layout(&p, items[k].data(), int(items[k].size()), walked);
        EXPECT_EQ(walked + "\n", written) << layouts[k];
    }
}

// Where the run's fast path does not apply (the console, a layout without a plan, statements
// of other than one pass, items that do not suit the codes) it writes what single statements write.
TEST(LayoutPlans, RunsOffTheFastPathWriteWhatSingleStatementsWrite) {
    const struct {
        int stream;
        const char* layout;
        int per_statement;
    } cases[] = {
        {6, "(1x,i2,1x,i2,$)", 2},   // the console
        {7, "(70i3)", 70},           // more than a plan holds
        {7, "(i3,i4)", 3},           // one and a half passes
        {7, "(a,i3)", 2},            // an integer for "a"
    };
    std::vector<int32_t> values;
    for (int k = 0; k < 1400; ++k) values.push_back((k * 7919) % 1250 - 40);
    const kr_test::temp_dir dir;
    const std::string file = dir.file("runs.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        const int statements = int(values.size()) / c.per_statement;
        std::string expected;
        kr::layout_prog p;
        kr::parse_layout_into(c.layout, p);
        for (int n = 0; n < statements; ++n) {
            std::vector<item> these(values.begin() + n * c.per_statement, values.begin() + (n + 1) * c.per_statement);
            kr::format_with_layout(&p, these.data(), c.per_statement, expected);
        }
        std::string got;
        if (c.stream == 6) {
            got = kr_test::console_of(
                [&] { kr::write_with_layout_each(kr::stream_console, c.layout, values.data(), c.per_statement, statements); });
        } else {
            kr::open_stream(kr::stream_output, file);
            kr::write_with_layout_each(kr::stream_output, c.layout, values.data(), c.per_statement, statements);
            kr::close_stream(kr::stream_output);
            got = kr_test::file_text(file);
        }
        EXPECT_EQ(expected, got);
    }
}

}  // namespace

namespace {

// A line plan writes what its statements write one by one and a line end, for layouts with
// and without fast forms, values inside and outside them, runs from the line's integers and
// from spans, in files of some megabytes so that lines meet the end of the buffer at every
// offset (where the plan hands the line to its statements).
TEST(LinePlans, LinesWriteWhatTheirStatementsWrite) {
    const int32_t imax = std::numeric_limits<int32_t>::max();
    const double inf = std::numeric_limits<double>::infinity();
    const int32_t ints[] = {0, 7, 15, 16, 99, 100, -1, 123456, imax, std::numeric_limits<int32_t>::min()};
    const double reals[] = {0.0, -0.0, 0.5, -3.25, 99.9999995, 100.5, -1e-9, 1e17, inf, 1.0 / 3, 4095.5 / 1e6};
    const std::string_view texts[] = {"", "m", "ab", "longer text"};
    struct line_case {
        const char* first;   // one statement of mixed items
        const char* run;     // then a run of integer statements
        int times, spans;
    };
    const line_case cases[] = {
        {"(i6,3(1x,i6),1x,a1,1x,i1,1x,f12.6,$)", "(1x,i2,1x,i2,$)", 7, 2},
        {"(i6,3(1x,i6),1x,a1,1x,i1,1x,a1,$)", "(1x,i2,1x,i2,$)", 5, 1},
        {"(a,i3.3,1x,f7.2,a6,$)", "(i3,i4)", 3, 0},
        {"(f4.1,1x,f8.3,1x,f12.9,f3.1,$)", "(1x,i1,$)", 6, 3},
        {"(i2,/,i2,$)", "(2x,i3,$)", 4, 0},
    };
    const kr_test::temp_dir dir;
    std::mt19937_64 gen(11);
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.first);
        const kr::line_plan plan({{c.first}, {c.run, c.times, c.spans}});
        kr::layout_prog first, run;
        kr::parse_layout_into(c.first, first);
        kr::parse_layout_into(c.run, run);
        auto write_all = [&](bool by_plan) {
            gen.seed(11);
            const std::string name = dir.file(by_plan ? "plan" : "statements");
            kr::open_stream(kr::stream_output, name);
            for (int line = 0; line < 40000; ++line) {
                auto pick = [&](auto& table) { return table[gen() % std::size(table)]; };
                std::vector<kr::item> items;
                std::vector<int32_t> i_values;
                std::vector<double> r_values;
                std::vector<std::string_view> t_values;
                for (const kr::plan_step& st : first.plan) {
                    if (st.op == kr::code::a || st.op == kr::code::aw) items.emplace_back(t_values.emplace_back(pick(texts)));
                    else if (st.op == kr::code::fwd) items.emplace_back(r_values.emplace_back(pick(reals)));
                    else if (st.op != kr::code::slash && st.op != kr::code::end)
                        items.emplace_back(i_values.emplace_back(gen() % 4 ? int32_t(gen() % 12) : pick(ints)));
                }
                const int per = run.plan_items;
                std::vector<int32_t> stored(size_t(c.times * 3 * per) + 3);   // the run's values 3 apart when in spans
                const int stride = c.spans > 0 ? 3 : per;
                for (int k = 0; k < c.times; ++k)
                    for (int j = 0; j < per; ++j)
                        stored[size_t(k * stride + j)] = gen() % 8 ? int32_t(gen() % 16) : pick(ints);
                std::vector<kr::statement_span> spans;
                for (int s = 0, from = 0; s < c.spans; ++s) {
                    const int n = s + 1 < c.spans ? c.times / c.spans : c.times - from;
                    spans.push_back({stored.data() + from * stride, n, stride});
                    from += n;
                }
                if (c.spans == 0) i_values.insert(i_values.end(), stored.begin(), stored.begin() + c.times * per);
                if (by_plan) {
                    kr::write_line(kr::stream_output, plan, {i_values.data(), r_values.data(), t_values.data(), spans.data()});
                    continue;
                }
                kr::write_with_layout(kr::stream_output, c.first, items.data(), int(items.size()));
                std::vector<int32_t> pieces;
                for (int k = 0; k < c.times; ++k)
                    for (int j = 0; j < per; ++j) pieces.push_back(stored[size_t(k * stride + j)]);
                kr::write_with_layout_each(kr::stream_output, c.run, pieces.data(), per, c.times);
                kr::write_empty_line(kr::stream_output);
            }
            kr::close_stream(kr::stream_output);
            return kr_test::file_text(name);
        };
        const std::string statements = write_all(false);
        EXPECT_GT(statements.size(), size_t(1) << 19);
        EXPECT_TRUE(write_all(true) == statements);
    }
}

}  // namespace
