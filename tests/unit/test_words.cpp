// Splitting command lines into word slots, word bounds, operator characters, key matching, value words.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "text/words.h"
#include "test_support.h"

namespace {

using kr_test::g17;

// The result of one split: the count and every offered slot, blanks included.
struct split {
    int count;
    std::vector<std::string> slots;
};

// Splits `line` into `capacity` slots of `width`, with guard bytes behind the
// last slot that must survive.
split run_args(const std::string& line, int capacity, int width, int mode) {
    std::vector<char> buf(size_t(capacity) * size_t(width) + 16, '#');
    int count = capacity;
    kr::args(line, count, buf.data(), width, mode);
    for (size_t k = size_t(capacity) * size_t(width); k < buf.size(); ++k)
        EXPECT_EQ('#', buf[k]) << "written past the capacity, line \"" << line << '"';
    split r{count, {}};
    for (int k = 0; k < capacity; ++k) r.slots.emplace_back(buf.data() + size_t(k) * size_t(width), size_t(width));
    return r;
}

std::string pad(const std::string& s, int width) {
    std::string r = s.substr(0, size_t(width));
    r.resize(size_t(width), ' ');
    return r;
}

// Checks count and words, and that every slot after the last word is blank.
void expect_words(const std::string& line, int mode, const std::vector<std::string>& want, int width = 20,
                  int capacity = 8) {
    split r = run_args(line, capacity, width, mode);
    ASSERT_EQ(int(want.size()), r.count) << "mode " << mode << " line \"" << line << '"';
    for (int k = 0; k < capacity; ++k) {
        std::string expected = k < int(want.size()) ? pad(want[size_t(k)], width) : std::string(size_t(width), ' ');
        EXPECT_EQ(expected, r.slots[size_t(k)]) << "slot " << k + 1 << ", mode " << mode << " line \"" << line << '"';
    }
}

struct args_case {
    std::string line;
    std::vector<std::string> words;
};

// Cases that split the same way in both modes (no operator characters outside quotes).
TEST(Args, BothModes) {
    const std::string w25 = "abcdefghijklmnopqrstuvwxy";
    const args_case cases[] = {
        {"  set   nfam  10  ", {"set", "nfam", "10"}},
        {"set\tnfam\t\t10\t", {"set", "nfam", "10"}},
        {"include \"my cmds.txt\"", {"include", "my cmds.txt"}},
        {"a\"b c\"d", {"a", "b c", "d"}},
        {"say \"hello  world   ", {"say", "hello  world"}},     // unterminated: up to the last non-blank
        {"say \"hello\t", {"say", "hello\t"}},                  // a tab is significant at the end
        {"a \"\" b", {"a", "", "b"}},                           // an empty quoted word is counted
        {"\"\"", {""}},
        {"\"", {""}},
        {"ab\"cd", {"ab", "cd"}},                                 // a quote right after a word starts the next
        {"\"x\"\"y\"", {"x", "y"}},
        {"\" a\tb \"", {" a\tb "}},                               // blanks and tabs kept inside quotes
        {w25 + " next", {w25.substr(0, 20), "next"}},             // the cut-off five start no word
        {"\"" + w25 + "\" z", {w25.substr(0, 20), "z"}},
        {"a,b 1.5 x!y", {"a,b", "1.5", "x!y"}},
        {"", {}},
        {"        ", {}},
        {"\t\t\t", {}},
        {" \t \t ", {}},
    };
    for (int mode : {1, 2}) {
        for (const auto& c : cases) expect_words(c.line, mode, c.words);
        // The command loop hands over its whole 1024-character line, blank-padded.
        expect_words(pad("  set   nfam  10", kr::max_line), mode, {"set", "nfam", "10"});
    }
}

TEST(Args, OperatorsInModeTwoOnly) {
    const struct { std::string line; std::vector<std::string> mode1, mode2; } cases[] = {
        {"a+b", {"a+b"}, {"a", "+", "b"}},
        {"x<=5", {"x<=5"}, {"x", "<", "=", "5"}},
        {"-5", {"-5"}, {"-", "5"}},
        {"f(a*b)^2/c>d", {"f(a*b)^2/c>d"}, {"f", "(", "a", "*", "b", ")", "^", "2", "/", "c", ">", "d"}},
        {"a \"b+c\"+d", {"a", "b+c", "+d"}, {"a", "b+c", "+", "d"}},   // operators are text inside quotes
        {"1.5e-3,x", {"1.5e-3,x"}, {"1.5e", "-", "3,x"}},
        {"++", {"++"}, {"+", "+"}},
    };
    for (const auto& c : cases) {
        expect_words(c.line, 1, c.mode1, 20, 16);
        expect_words(c.line, 2, c.mode2, 20, 16);
        for (int other : {0, 3, -1}) expect_words(c.line, other, c.mode1, 20, 16);   // anything but 2 is mode 1
    }
}

TEST(Args, WideSlots) {
    const std::string name = "dir/" + std::string(70, 'n') + ".txt";   // 78 characters
    expect_words("include " + name, 1, {"include", name}, 80, 4);
    expect_words("include \"a b/" + std::string(90, 'q') + "\"", 1, {"include", "a b/" + std::string(76, 'q')}, 80,
                 4);
}

// Words beyond the capacity are dropped; the count is the capacity and no
// byte beyond the slots is written.
TEST(Args, MoreWordsThanCapacity) {
    split r = run_args("a b c d e", 3, 20, 1);
    EXPECT_EQ(3, r.count);
    EXPECT_EQ(pad("c", 20), r.slots[2]);

    r = run_args("a+b", 2, 20, 2);
    EXPECT_EQ(2, r.count);
    EXPECT_EQ(pad("+", 20), r.slots[1]);

    r = run_args("a b", 0, 20, 1);
    EXPECT_EQ(0, r.count);

    // A full command line of words each followed by an empty quoted word: 682 words.
    std::string line;
    while (line.size() + 3 <= size_t(kr::max_line)) line += "x\"\"";
    line.resize(size_t(kr::max_line), ' ');
    r = run_args(line, kr::max_words, kr::word_width, 1);
    EXPECT_EQ(kr::max_words, r.count);
    EXPECT_EQ(pad("x", 20), r.slots[510]);
    EXPECT_EQ(std::string(20, ' '), r.slots[511]);
}

// The slots are blanked before the split: stale words never show through.
TEST(Args, BlanksEveryOfferedSlot) {
    std::vector<char> buf(4 * 20, 'z');
    int count = 4;
    kr::args("one", count, buf.data(), 20, 1);
    EXPECT_EQ(1, count);
    EXPECT_EQ(pad("one", 20) + std::string(60, ' '), std::string(buf.begin(), buf.end()));
}

TEST(WordBounds, SowEow) {
    const struct { std::string text; int sow, eow; } cases[] = {
        {"", 1, 0},
        {"   ", 4, 0},
        {" \t \t", 5, 4},        // sow skips tabs, eow counts a tab as significant
        {"\t\t", 3, 2},
        {"ab", 1, 2},
        {"  a b  ", 3, 5},
        {"\ta", 2, 2},
        {"a\t ", 1, 2},
        {"x", 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.sow, kr::sow(c.text)) << '"' << c.text << '"';
        EXPECT_EQ(c.eow, kr::eow(c.text)) << '"' << c.text << '"';
    }
}

TEST(OperatorCharacters, ExactlyTheTen) {
    const std::string ops = "()*+-/<=>^";
    for (int code = 0; code < 256; ++code) {
        char c = char(code);
        EXPECT_EQ(ops.find(c) != std::string::npos && code != 0, kr::opchar(c)) << "code " << code;
    }
}

// A 20-character blank-padded slot holding `s`.
std::string slot(const std::string& s) { return pad(s, 20); }

TEST(KeyMatching, BeginsAndIsExactly) {
    EXPECT_TRUE(kr::begins(slot("set").c_str(), "set"));
    EXPECT_TRUE(kr::begins(slot("settings").c_str(), "set"));
    EXPECT_FALSE(kr::begins(slot("se").c_str(), "set"));
    EXPECT_FALSE(kr::begins(slot("Set").c_str(), "set"));      // case-sensitive
    EXPECT_TRUE(kr::begins(slot("ls").c_str(), "ls "));       // the padding blank takes part
    EXPECT_FALSE(kr::begins(slot("lst").c_str(), "ls "));
    EXPECT_TRUE(kr::begins2(slot("mzfam").c_str(), "mz"));
    EXPECT_TRUE(kr::begins2(slot("va").c_str(), "va"));
    EXPECT_TRUE(kr::begins2(slot("vaq").c_str(), "va"));
    EXPECT_FALSE(kr::begins2(slot("v").c_str(), "va"));
    EXPECT_TRUE(kr::is_exactly(slot("off").c_str(), "off"));
    EXPECT_FALSE(kr::is_exactly(slot("offx").c_str(), "off"));
    EXPECT_FALSE(kr::is_exactly(slot("of").c_str(), "off"));
    EXPECT_FALSE(kr::is_exactly(slot("Off").c_str(), "off"));
    EXPECT_FALSE(kr::is_exactly(slot(" off").c_str(), "off"));
    EXPECT_TRUE(kr::is_exactly(slot("vc").c_str(), "vc"));
    EXPECT_FALSE(kr::is_exactly(slot("vcx").c_str(), "vc"));
    EXPECT_TRUE(kr::is_exactly(slot(std::string(20, 'k')).c_str(), std::string(20, 'k').c_str()));
}


const std::string int_error = "ERROR: Unable to read integer ";
const std::string real_error = "ERROR: Unable to read number ";

// Each value word read by both routines: the value and the console text.
TEST(ValueWords, SpecialWordsAndErrors) {
    const struct { std::string word; int32_t i; bool i_fails; double d; bool d_fails; } cases[] = {
        {"", 0, false, -9999.0, false},
        {"x", -9999, false, -9999.0, false},
        {"X", -9999, false, -9999.0, false},
        {".", -9999, false, -9999.0, false},
        {"-", 0, false, -9999.0, false},       // ival reads a lone sign as 0
        {"+", 0, false, 0.0, false},
        {"y", 0, true, 2.0, false},
        {"Y", 0, true, 2.0, false},
        {"n", 0, true, 1.0, false},
        {"N", 0, true, 1.0, false},
        {"xx", 0, true, 0.0, true},
        {" x", 0, true, 0.0, true},            // the special words stand in the first column
        {"yes", 0, true, 0.0, true},
        {"abc", 0, true, 0.0, true},
        {"12", 12, false, 12.0, false},
        {"-12", -12, false, -12.0, false},
        {"1.5", 0, true, 1.5, false},
        {"1e3", 0, true, 1000.0, false},
        {"2147483648", 0, true, 2147483648.0, false},
        {"-9999", -9999, false, -9999.0, false},
        {"12,5", 12, false, 12.0, false},
        {"1.5x", 0, true, 0.0, true},
        {"nan", 0, true, 0.0, true},
    };
    for (const auto& c : cases) {
        const std::string w = slot(c.word);
        int32_t i = 1;
        std::string out = kr_test::console_of([&] { i = kr::ival(w.c_str()); });
        EXPECT_EQ(c.i, i) << "ival \"" << c.word << '"';
        EXPECT_EQ(c.i_fails ? int_error + w + "\n\n" : "", out) << "ival \"" << c.word << '"';

        double d = 1;
        out = kr_test::console_of([&] { d = kr::fval(w.c_str()); });
        EXPECT_EQ(g17(c.d), g17(d)) << "fval \"" << c.word << '"';
        EXPECT_EQ(c.d_fails ? real_error + w + "\n\n" : "", out) << "fval \"" << c.word << '"';
    }
}

// The error line carries all 20 columns of the word, trailing blanks included.
TEST(ValueWords, ErrorLinesExact) {
    EXPECT_EQ(30u, int_error.size());
    EXPECT_EQ(29u, real_error.size());
    EXPECT_EQ("ERROR: Unable to read integer y                   \n\n",
              kr_test::console_of([] { kr::ival(slot("y").c_str()); }));
    EXPECT_EQ("ERROR: Unable to read number abc                 \n\n",
              kr_test::console_of([] { kr::fval(slot("abc").c_str()); }));
    // Only 20 columns are read and shown, whatever follows in memory.
    const std::string long_word = "12345678901234567890abc";
    EXPECT_EQ("ERROR: Unable to read integer 12345678901234567890\n\n",
              kr_test::console_of([&] { kr::ival(long_word.c_str()); }));
    double d = 0;
    EXPECT_EQ("", kr_test::console_of([&] { d = kr::fval(long_word.c_str()); }));
    EXPECT_EQ(g17(12345678901234567890.0), g17(d));
}

}  // namespace
