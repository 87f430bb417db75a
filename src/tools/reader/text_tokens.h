// Blank-separated fields of one text line, with the column where each begins, and number readers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kr {

struct text_token {
    std::string_view text;
    int column = 0;  // from 1
};

// Fields separated by blanks or tabs.
std::vector<text_token> split_fields(std::string_view line);

// The whole field as a decimal integer (optional sign).
bool read_whole_int(std::string_view text, int& value);

// The whole field as a real (strtod rules: also "nan" and "inf").
bool read_whole_real(std::string_view text, double& value);

// A field made only of asterisks: a number too wide for its fixed field.
bool all_asterisks(std::string_view text);

std::string_view trim_blanks(std::string_view text);

}  // namespace kr
