// VCF and BCF written variant by variant through htslib: the header, phased genotype rows, the index.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kr {

// Whether this build writes VCF and BCF (htslib was found when it was configured).
bool vcf_built();

// Plain VCF, bgzipped VCF or BCF.
enum class vcf_file_form { text, bgzf, bcf };

// The samples of a header and its trailing lines gathered ahead of the file (in a reading that
// finds what the header must say), held beyond a size in temporary files, so that a cohort of
// millions is not held in memory.
class vcf_samples {
  public:
    vcf_samples();
    ~vcf_samples();
    vcf_samples(const vcf_samples&) = delete;
    vcf_samples& operator=(const vcf_samples&) = delete;
    // A trailing line ("" for none) and a sample ("" for none; a name holds no tab); false when a
    // temporary file cannot be written (and every call after that).
    bool add(std::string_view line, std::string_view sample);
    size_t count() const { return count_; }
    struct spill;

  private:
    friend class vcf_file;
    std::unique_ptr<spill> lines_, names_;   // "line\n" each; "\tname" each
    size_t count_ = 0;
    bool failed_ = false;
};

// What the header says: lines of its own ("##source=...", "##contig=...", "##ALT=..."), then
// the writer's AF info and GT format lines, then the trailing lines ("##PEDIGREE=..."), and the
// samples; a run too large to hold its samples gives them, with the trailing lines, gathered
// (then `trailing` and `samples` stay empty).
struct vcf_header {
    std::vector<std::string> lines;
    std::vector<std::string> trailing;
    std::vector<std::string> samples;
    vcf_samples* gathered = nullptr;
};

// One variant: its contig (declared in the header), 1-based position, ID, the number of alleles
// listed (REF and ALTs as `allele_text` names them), the model's frequency of the ALT allele (NaN:
// no AF), and the samples' pairs (allele numbers from 1, 0 for missing), haploid where `haploid`
// says so (its one copy first): in `pairs` two numbers a sample, or in `codes` one, the first
// copy in its low byte and the second in its high byte.
constexpr int code_chunk_shift = 16;
struct vcf_variant {
    std::string contig;
    long long pos = 1;
    std::string id;
    int alleles = 2;
    double af = 0;
    const uint16_t* pairs = nullptr;
    const uint16_t* codes = nullptr;   // in place of pairs
    const uint16_t* const* code_chunks = nullptr;   // or the codes in chunks of 1 << code_chunk_shift samples
    const bool* haploid = nullptr;   // nullptr: every sample diploid
};

// The VCF allele of allele number k: 1 A (REF), 2 C, 3 G, 4 T, then the symbolic <M5> ...
// (declared in ##ALT lines).
std::string vcf_allele_text(int k);

struct vcf_state;
// A file open for writing: open, then write each variant in order, then close (which saves the
// index). BCF goes through htslib's records and header; plain and bgzipped VCF are written as
// text by this writer into htslib's file (bgzf blocks cut where htslib's own VCF writer cuts
// them, the index kept by htslib), so that the samples are never held in htslib's header. A failure leaves `reason` (the system's, or the step of htslib that failed) and the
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
