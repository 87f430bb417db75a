// The words of a program's command line, taken one at a time, an option's value after it.
#pragma once
#include <string>

namespace kr {

struct option_words {
    int argc = 0;
    const char* const* argv = nullptr;
    int at = 0;   // the word at hand; 0 before the first after the program's name

    // On to the next word; false past the last.
    bool next() { return ++at < argc; }
    std::string word() const { return argv[at]; }
    // The word after the one at hand, not taken; nullptr past the last.
    const char* after() const { return at + 1 < argc ? argv[at + 1] : nullptr; }
    // The word after the one at hand into v, taken as its value; false (v as it was) when there is none.
    bool value(std::string& v) {
        if (at + 1 >= argc) return false;
        v = argv[++at];
        return true;
    }
};

}  // namespace kr
