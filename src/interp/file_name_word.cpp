// Output file names of up to 80 characters: one word of the line split again, measured whole.
#include "interp/file_name_word.h"

#include "text/words.h"

namespace kr {

namespace {
constexpr int last_name_word = 4;
// Words as wide as the line, so that a longer name is seen whole and refused, not cut.
char whole_words[last_name_word][max_line];
}  // namespace

bool file_name_word(std::string_view line, int first_count, int k, fixed_text<max_file_name>& name) {
    name.blank();
    const int capacity = first_count < resplit_words ? first_count : resplit_words;
    if (k < 1 || k > last_name_word || k > capacity) return true;
    // The first k words come out the same whatever the capacity beyond them.
    int count = k;
    args(line, count, &whole_words[0][0], max_line, 1);
    if (count < k) return true;
    const std::string_view word(whole_words[k - 1], max_line);
    if (eow(word) > max_file_name) return false;
    name.set(word.substr(0, max_file_name));
    return true;
}

}  // namespace kr
