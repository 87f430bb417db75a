// The VCF alleles of allele numbers, with or without htslib.
#include "genotypes/vcf_file.h"

namespace kr {

std::string vcf_allele_text(int k) {
    static const char* const bases[] = {"A", "C", "G", "T"};
    if (k >= 1 && k <= 4) return bases[k - 1];
    return "<M" + std::to_string(k) + ">";
}

}  // namespace kr
