// Fuzz target: the value readers ival and fval, and the number-word readers under them,
// on arbitrary 20-character words.
//
// Input: up to 20 bytes, padded with blanks to a 20-character word. Besides running
// without a fault, the readers must agree with each other: a word the integer reader
// takes gives the same value from ival, and a zero read as a real is never negative.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "text/missing.h"
#include "text/number_words.h"
#include "text/stream_hooks.h"
#include "text/streams.h"
#include "text/words.h"

namespace {

std::string console;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kr::capture_console(&console);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char word[kr::word_width];
    std::memset(word, ' ', sizeof word);
    std::memcpy(word, data, size < sizeof word ? size : sizeof word);
    bool single = true;   // one character and 19 blanks (or all blanks)
    for (int k = 1; k < kr::word_width; ++k)
        if (word[k] != ' ') single = false;
    const char c = single ? word[0] : '\0';

    int32_t i = 0;
    const bool int_ok = kr::read_int_word(word, i);
    double d = 0;
    const bool real_ok = kr::read_real_word(word, d);
    if (real_ok && (std::isnan(d) || (d == 0 && std::signbit(d)))) __builtin_trap();

    // ival: blank 0, "x", "X", "." the missing code, else the integer reader or 0 with a message.
    const bool int_special = c == ' ' || c == 'x' || c == 'X' || c == '.';
    const int32_t iv = kr::ival(word);
    const int32_t iv_expected = c == ' ' ? 0 : int_special ? kr::missing_int : int_ok ? i : 0;
    if (iv != iv_expected) __builtin_trap();
    if (console.empty() != (int_special || int_ok)) __builtin_trap();
    console.clear();

    // fval: blank, "x", "X", ".", "-" the missing code; "y"/"Y" 2, "n"/"N" 1; else the real reader.
    const bool real_missing = c == ' ' || c == 'x' || c == 'X' || c == '.' || c == '-';
    const bool real_special = real_missing || c == 'y' || c == 'Y' || c == 'n' || c == 'N';
    const double dv = kr::fval(word);
    const double dv_expected = real_missing ? kr::missing_real
                               : (c == 'y' || c == 'Y') ? 2.0
                               : (c == 'n' || c == 'N') ? 1.0
                               : real_ok ? d : 0.0;
    if (std::memcmp(&dv, &dv_expected, sizeof dv) != 0) __builtin_trap();
    if (console.empty() != (real_special || real_ok)) __builtin_trap();
    console.clear();
    return 0;
}
