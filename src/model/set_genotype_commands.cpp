// The set rows of the written genotypes: their format, and the rates of missing genotypes and errors.
#include <cmath>
#include <string_view>

#include "model/messages.h"
#include "model/set_commands.h"
#include "text/number_words.h"
#include "text/streams.h"
#include "text/words.h"

namespace kr {

namespace {

// Indexed by the genotype_format value, so the order must stay that of the enum and of
// genotype_format_word: entry 1 is bed in all three.
constexpr std::string_view format_lines[] = {
    "Genotypes written to the pedigree file.",
    "Genotypes written to PLINK's PREFIX.bed, .bim and .fam.",
    "Genotypes written to PREFIX.bcf and its index PREFIX.bcf.csi.",
    "Genotypes written to PREFIX.vcf.gz and its index PREFIX.vcf.gz.tbi (or .csi).",
};

// A rate from 0 to 1 in word 3, the line's only value; the refusal otherwise.
bool rate_of(const command_words& w, const char* refusal, double& r) {
    // The range test is written as a negation so that a NaN, for which both comparisons are false,
    // is refused too. The word is read into r before its range is tested, so r may hold a refused
    // value when this returns false.
    if (w.count != 3 || !read_real_word(w.word(3), r) || !(r >= 0 && r <= 1)) {
        write_with_layout(stream_console, "(a)", {refusal});
        return false;
    }
    return true;
}

}  // namespace

void set_genotypes(const command_words& w, model_settings& m) {
    // The loop counter is itself the stored format value: "bcf" matches at k = 2. A line with an
    // extra word matches no format and falls through to the refusal, leaving m.genotypes as it
    // was.
    for (int k = 0; k < 4; ++k)
        if (w.count == 3 && is_exactly(w.word(3), genotype_format_word(k))) {
            m.genotypes = k;
            write_with_layout(stream_console, "(a)", {format_lines[k]});
            return;
        }
    write_with_layout(stream_console, "(a)", {msg_genotypes_word.c_str()});
}

void set_missing(const command_words& w, model_settings& m) {
    // Read into a local, so a refused line leaves the stored rate unchanged.
    double r = 0;
    if (!rate_of(w, msg_missing_range.c_str(), r)) return;
    m.missing_rate = r;
    write_with_layout(stream_console, "(a,f10.6)", {"Missing rate    = ", m.missing_rate});
}

void set_error(const command_words& w, model_settings& m) {
    double r = 0;
    if (!rate_of(w, msg_error_range.c_str(), r)) return;
    m.error_rate = r;
    write_with_layout(stream_console, "(a,f10.6)", {"Error rate      = ", m.error_rate});
}

}  // namespace kr
