// The "(i20)" and "(f20.0)" number-word readers: accepted words with their values, and rejected words.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "text/number_words.h"
#include "text/streams.h"
#include "test_support.h"

namespace {

using kr_test::g17;

// A word as the command loop hands it over: 20 columns, padded with blanks.
struct word20 {
    char c[20];
    explicit word20(const char* s) {
        std::memset(c, ' ', sizeof c);
        std::memcpy(c, s, std::strlen(s) < sizeof c ? std::strlen(s) : sizeof c);
    }
};


TEST(ReadIntWord, Accepted) {
    struct { const char* word; int32_t value; } cases[] = {
        {"12", 12},
        {"-12", -12},
        {"+7", 7},
        {"12,5", 12},            // a comma ends the field
        {"12,x", 12},            // and the rest is not examined
        {",5", 0},
        {"-", 0},                // a sign without digits
        {"+", 0},
        {"", 0},                 // all blanks
        {"1 5", 15},             // blanks inside the field are ignored
        {"   - 4 2  ", -42},
        {"0000000000000000007", 7},
        {"00000000000000000000", 0},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
    };
    for (const auto& c : cases) {
        int32_t v = 12345;
        EXPECT_TRUE(kr::read_int_word(word20(c.word).c, v)) << '"' << c.word << '"';
        EXPECT_EQ(c.value, v) << '"' << c.word << '"';
    }
}

TEST(ReadIntWord, Rejected) {
    const char* cases[] = {
        "1.5", "1e3", "12x", "--5", "+-5", "5-", "x", ".", "e", "\t5", "5\t",
        "2147483648", "-2147483649",
        "99999999999999999999",     // 20 digits
        "-9999999999999999999",
    };
    for (const char* w : cases) {
        int32_t v = 0;
        EXPECT_FALSE(kr::read_int_word(word20(w).c, v)) << '"' << w << '"';
    }
}

// Digits beyond the 20th column are not part of the field.
TEST(ReadIntWord, ReadsTwentyColumnsOnly) {
    const char thirty[] = "123456789012345678901234567890";
    int32_t v = 0;
    EXPECT_FALSE(kr::read_int_word(thirty, v));
    const char tail[] = "                   7123";   // column 20 holds 7; what follows is outside
    EXPECT_TRUE(kr::read_int_word(tail, v));
    EXPECT_EQ(7, v);
}

TEST(ReadRealWord, Accepted) {
    struct { const char* word; double value; } cases[] = {
        {"0.25", 0.25},
        {"-3", -3.0},
        {"1e-2", 0.01},
        {"2.5D1", 25.0},
        {"2.5d+1", 25.0},
        {"2.5E1", 25.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"15", 15.0},            // no decimal places are implied
        {"1,5", 1.0},            // a comma ends the field
        {"1.5-3", 0.0015},       // exponent sign directly behind the mantissa
        {"2+1", 20.0},
        {"e5", 0.0},             // a mantissa without digits is zero
        {".", 0.0},
        {"-", 0.0},
        {"+", 0.0},
        {"", 0.0},
        {"1 . 2 5", 1.25},       // blanks are ignored wherever they stand
        {"- 1 e - 2", -0.01},
        {"0.1", 0.1},
        {"-9999", -9999.0},
        {"123456789.123456789", 123456789.123456789},
        {"0.30000000000000004", 0.30000000000000004},
        {"1e22", 1e22},
        {"1e23", 1e23},
        {"8.98846567431158e307", 8.98846567431158e307},
        {"4.9e-324", 4.9e-324},
        {"1e99999999", HUGE_VAL},       // the nearest double of a huge value
        {"-1e99999999", -HUGE_VAL},
        {"0e999999999", 0.0},           // a zero mantissa may carry any exponent
        {"1e-999999999", 0.0},
    };
    for (const auto& c : cases) {
        double v = 12345.0;
        EXPECT_TRUE(kr::read_real_word(word20(c.word).c, v)) << '"' << c.word << '"';
        EXPECT_EQ(g17(c.value), g17(v)) << '"' << c.word << '"';
    }
}

TEST(ReadRealWord, NegativeZeroReadsAsZero) {
    const char* cases[] = {"-0", "-0.0", "-.", "-0e5", "-1e-999", "-e5"};
    for (const char* w : cases) {
        double v = 1.0;
        EXPECT_TRUE(kr::read_real_word(word20(w).c, v)) << '"' << w << '"';
        EXPECT_EQ(0.0, v) << '"' << w << '"';
        EXPECT_FALSE(std::signbit(v)) << '"' << w << '"';
    }
}

TEST(ReadRealWord, Rejected) {
    const char* cases[] = {
        "1.2.3", "1e", "1-", "1+", "1e+", "1d-", "e", "abc", "1.5x", "x", "1e5.0", "1e+-3",
        "1e100000000",              // exponent beyond 99999999
        "1.5+100000000",
        "nan", "inf", "-inf", "NaN", "infinity",
        "0x10", "1_000", "\t1", "1\t",
    };
    for (const char* w : cases) {
        double v = 0;
        EXPECT_FALSE(kr::read_real_word(word20(w).c, v)) << '"' << w << '"';
    }
}

// The 20 columns are the field; a character in column 21 is not read.
TEST(ReadRealWord, ReadsTwentyColumnsOnly) {
    const std::string w = "1." + std::string(18, '0') + "5";   // column 21 holds the 5
    double v = 0;
    EXPECT_TRUE(kr::read_real_word(w.c_str(), v));
    EXPECT_EQ(g17(1.0), g17(v));
    const std::string tail = std::string(19, ' ') + "1x";       // the x stands in column 21
    EXPECT_TRUE(kr::read_real_word(tail.c_str(), v));
    EXPECT_EQ(g17(1.0), g17(v));
}

}  // namespace
