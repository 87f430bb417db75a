// Genotypes written to files of their own (PLINK's binary files, BCF, bgzipped VCF) beside a
// pedigree file without markers: families go to a family-major store on disk as they are made, and
// are transposed in chunks of markers into the variant-major files at the end, so that memory
// stays flat whatever the run's size.
#pragma once
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "genotypes/plink_bed.h"
#include "model/settings.h"
#include "numeric/random.h"
#include "simulate/family_block.h"
#include "simulate/genotype_rates.h"
#include "simulate/transmission.h"

namespace kr {

// The files a run writes its genotypes to, in the order they are named on the console: PREFIX.bed,
// .bim and .fam; PREFIX.bcf and PREFIX.bcf.csi; PREFIX.vcf.gz and its index (.tbi while every
// position fits tabix, else .csi). PREFIX is the pedigree file's name without a final ".ped".
std::vector<std::string> genotype_file_names(const model_settings& m);

// The bytes of the store a run needs on disk, beside its files, for `persons` persons at `markers`
// markers with alleles up to `top`: each marker's pairs of a family packed at 2, 4, 8 or 16 bits an allele.
int store_bits(int top);

// A marker as the variant files name it.
struct variant_site {
    std::string chromosome;   // as the VCF names it
    std::string bim_chromosome;   // as the .bim names it (PLINK's 23 for the X of set xlinked)
    bool x = false;      // on an X
    std::string name;
    double cm = 0;
    long long bp = 1;
};

// A marker's row of the store at 2 bits an allele: the families' bytes of the marker one after
// another (`bytes` in all; a person a nibble from the low one up, the copy from the father in its
// low two bits, a family of odd persons leaving its last high nibble empty), `persons[f]` the
// persons of family f. The .bed bytes of such a row and its allele codes: what bed_row writes with
// row_alleles' codes for the same pairs, a single copy (the second 0) written as two. The fast path
// of biallelic markers, for the store's form of them; `even` says every family has even persons
// (the row's nibbles are then the persons in order, two output codes a byte).
bed_alleles bed_row_packed(const unsigned char* row, size_t bytes, const int32_t* persons, size_t families, bool even,
                           unsigned char* out);

// The same for a store of .bed codes (map_bed_codes' form, a family's persons four a byte from the
// low bits up, each marker of a family starting on a byte): `row` the families' bytes of a marker
// one after another, `persons[f]` the persons of family f; `whole` says every family fills its
// bytes (persons a multiple of 4: the row's bytes are then the output's). The codes take allele 2
// as the .bim's allele 2; where no allele 2 is seen they are written with allele 1 as it.
bed_alleles bed_row_codes(const unsigned char* row, const int32_t* persons, size_t families, bool whole,
                          unsigned char* out);

struct genotype_store;

class genotype_output {
  public:
    genotype_output();
    ~genotype_output();
    genotype_output(const genotype_output&) = delete;
    genotype_output& operator=(const genotype_output&) = delete;

    // Opens the sample file (PLINK) and the store beside the files of m; false with `reason`.
    // PLINK's files of a map file's biallelic markers without rates store .bed codes straight from
    // the segments (map_bed_codes); every other run stores the alleles.
    bool open(const model_settings& m, const transmit_plan& plan, std::string& reason);
    // One written family: its alleles, the rates applied (their draws from `rates` when any), to the store.
    bool add_family(const family_block& b, const model_settings& m, const written_rates& r, generator& rates,
                    std::string& reason);
    // The variant-major files from the store; the store removed.
    bool finish(const model_settings& m, std::string& reason);

  private:
    const transmit_plan* plan_ = nullptr;
    marker_facts facts_;
    std::vector<variant_site> sites_;
    std::vector<std::string> names_;
    int format_ = 0;
    std::ofstream fam_;
    std::unique_ptr<genotype_store> store_;
    std::vector<uint16_t> pairs_;             // a family's pairs at a range of markers
    std::vector<unsigned char> packed_;       // the same, packed for the store
    std::vector<uint64_t> bits_;              // a person's copies as bits (the store of .bed codes)
    // The samples, for the VCF header and the haploid calls.
    std::vector<std::string> samples_;
    std::vector<std::string> pedigree_lines_;
    std::vector<char> male_;
};

// The families' pairs of every marker, read back from a store: for tests of the transposition.
}  // namespace kr
