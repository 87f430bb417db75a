// The VCF writer of a build without htslib: it writes nothing and says why.
#include "genotypes/vcf_file.h"

namespace kr {

struct vcf_state {};

bool vcf_built() { return false; }

vcf_file::vcf_file() = default;
vcf_file::~vcf_file() = default;
bool vcf_file::open(const std::string&, vcf_file_form, const std::string&, int, const vcf_header&, std::string& reason) {
    reason = "this build has no htslib";
    return false;
}
bool vcf_file::write(const vcf_variant&, std::string& reason) {
    reason = "this build has no htslib";
    return false;
}
bool vcf_file::close(std::string&) { return true; }

}  // namespace kr
