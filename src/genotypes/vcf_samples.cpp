// The samples of a VCF header gathered ahead of its file, with or without htslib.
#include "genotypes/vcf_file.h"
#include "genotypes/vcf_spill.h"

#include <memory>

namespace kr {

namespace {

// Gathers header lines and sample names in two append-only buffers. A buffer that reaches 65536
// bytes moves to its own temporary file, so the file holds the older text and memory the newest.
// Reading back plays the file first and the memory last, which keeps the order of adding.
constexpr size_t spill_hold = size_t(1) << 16;

}  // namespace

vcf_samples::spill::~spill() {
    if (file != nullptr) std::fclose(file);
}

bool vcf_samples::spill::add(std::string_view a, std::string_view b) {
    text.append(a).append(b);
    if (text.size() < spill_hold) return true;
    if (file == nullptr) file = std::tmpfile();
    const bool ok = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The text is dropped even when the write failed, so a false is final: vcf_samples::add
    // latches it in failed_ and refuses later calls.
    text.clear();
    return ok;
}

bool vcf_samples::spill::replay(const std::function<bool(const char*, size_t)>& put) {
    if (file != nullptr) {
        if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0) return false;
        std::string chunk(spill_hold, '\0');
        size_t got = 0;
        while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0)
            if (!put(chunk.data(), got)) return false;
        if (std::ferror(file)) return false;
    }
    return put(text.data(), text.size());
}

bool vcf_samples::spill::each(char separator, const std::function<bool(std::string_view)>& visit) {
    // Holds a piece cut by the end of a chunk: "\tab" then "c\td" gives "abc", then "d" after the
    // last chunk. Empty pieces are skipped, so a leading separator yields no name.
    std::string carry;
    const bool ok = replay([&](const char* d, size_t n) {
        std::string_view rest(d, n);
        for (size_t at = rest.find(separator); at != std::string_view::npos; at = rest.find(separator)) {
            carry.append(rest.substr(0, at));
            if (!carry.empty() && !visit(carry)) return false;
            carry.clear();
            rest.remove_prefix(at + 1);
        }
        carry.append(rest);
        return true;
    });
    return ok && (carry.empty() || visit(carry));
}

vcf_samples::vcf_samples() : lines_(std::make_unique<spill>()), names_(std::make_unique<spill>()) {}
vcf_samples::~vcf_samples() = default;

bool vcf_samples::add(std::string_view line, std::string_view sample) {
    if (failed_) return false;
    if (!line.empty()) failed_ = !lines_->add(line, "\n");
    if (!sample.empty() && !failed_) {
        failed_ = !names_->add("\t", sample);
        ++count_;
    }
    return !failed_;
}


}  // namespace kr
