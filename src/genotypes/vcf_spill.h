// The gathered samples' text: held in memory up to a size and then spilled to a temporary file.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "genotypes/vcf_file.h"

namespace kr {

struct vcf_samples::spill {
    std::string text;
    std::FILE* file = nullptr;
    ~spill();
    // a then b appended; false when the temporary file cannot be written.
    bool add(std::string_view a, std::string_view b);
    // Everything held, in order, through `put`, a piece at a time.
    bool replay(const std::function<bool(const char*, size_t)>& put);
    // The pieces between separators, in order (a separator after each, or before each).
    bool each(char separator, const std::function<bool(std::string_view)>& visit);
};

}  // namespace kr
