// VCF and BCF written variant by variant through htslib: the header, phased genotype rows, the index.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kr {

// Whether this build writes VCF and BCF (htslib was found when it was configured).
bool vcf_built();

// Plain VCF, bgzipped VCF or BCF.
enum class vcf_file_form { text, bgzf, bcf };

// What the header says: lines of its own ("##source=...", "##contig=...", "##ALT=..."), then
// the writer's AF info and GT format lines, then the trailing lines ("##PEDIGREE=..."), and the samples.
struct vcf_header {
    std::vector<std::string> lines;
    std::vector<std::string> trailing;
    std::vector<std::string> samples;
};

// One variant: its contig (declared in the header), 1-based position, ID, the number of alleles
// listed (REF and ALTs as `allele_text` names them), the model's frequency of the ALT allele (NaN:
// no AF), and the samples' pairs (allele numbers from 1, 0 for missing), haploid where `haploid`
// says so (its one copy first).
struct vcf_variant {
    std::string contig;
    long long pos = 1;
    std::string id;
    int alleles = 2;
    double af = 0;
    const uint16_t* pairs = nullptr;
    const bool* haploid = nullptr;   // nullptr: every sample diploid
};

// The VCF allele of allele number k: 1 A (REF), 2 C, 3 G, 4 T, then the symbolic <M5> ...
// (declared in ##ALT lines).
std::string vcf_allele_text(int k);

struct vcf_state;
// A file open for writing: open, then write each variant in order, then close (which saves the
// index). A failure leaves `reason` (the system's, or the step of htslib that failed) and the
// file unfinished; every call after one returns false.
class vcf_file {
  public:
    vcf_file();
    ~vcf_file();
    vcf_file(const vcf_file&) = delete;
    vcf_file& operator=(const vcf_file&) = delete;
    // `index_path` empty for none; min_shift 0 for tabix, 14 for CSI.
    bool open(const std::string& path, vcf_file_form form, const std::string& index_path, int min_shift,
              const vcf_header& header, std::string& reason);
    bool write(const vcf_variant& v, std::string& reason);
    bool close(std::string& reason);

  private:
    std::unique_ptr<vcf_state> s_;
};

}  // namespace kr
