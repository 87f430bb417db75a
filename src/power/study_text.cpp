// Finding a study's own seeds line, as kinroll-replicate does.
#include "power/study_text.h"

#include <sstream>

#include "text/words.h"

namespace kr::power {

int seeds_line(const std::string& study) {
    std::istringstream in(study);
    std::string physical, line;
    int number = 0, first = 0;
    static command_words w;
    while (std::getline(in, physical)) {
        ++number;
        if (line.empty()) first = number;
        line += physical;
        const int e = eow(line);
        // Only the backslash is cut; the space before it stays, so words on joined lines don't run
        // together.
        if (e > 1 && line[size_t(e) - 1] == '\\' && line[size_t(e) - 2] == ' ') {
            line.resize(size_t(e) - 1);
            continue;
        }
        if (line.size() > size_t(max_line)) line.resize(size_t(max_line));
        w.count = max_words;
        args(line, w.count, &w.w[0][0], word_width, 1);
        if (begins(w.word(1), "set") && begins(w.word(2), "see")) return first;
        line.clear();
    }
    return 0;
}

}  // namespace kr::power
