// PLINK's binary genotype table (.bed, SNP-major) by rows, and its variant (.bim) and sample (.fam) lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string_view>

namespace kr {

// A row of genotypes: the pairs of n samples, pairs[2 * i + s], allele numbers from 1, 0 for none.

// The two allele codes of a row as the .bim names them: allele 1 the smaller allele number seen,
// allele 2 the larger; 0 (PLINK's missing code) in allele 1 when only one is seen, in both when none is.
struct bed_alleles {
    int a1 = 0;
    int a2 = 0;
};
bed_alleles row_alleles(const uint16_t* pairs, int n);

// The magic bytes 6c 1b and 01 (SNP-major) that open a .bed file.
constexpr unsigned char bed_magic[3] = {0x6c, 0x1b, 0x01};
// The bytes of one variant: (n + 3) / 4.
constexpr size_t bed_row_bytes(int n) { return size_t(n + 3) / 4; }
// A row's bytes: two bits per sample, four samples a byte from the low bits up: 00 allele 1 twice,
// 10 both alleles, 11 allele 2 twice, 01 missing (either copy 0). The row must have at most two
// alleles.
void bed_row(const uint16_t* pairs, int n, bed_alleles a, unsigned char* out);

// A .bim line: chromosome, name, Morgans (10 significant digits), base-pair position, the two alleles; tab-separated.
void write_bim_line(std::ostream& out, std::string_view chromosome, std::string_view name, double morgans,
                    long long bp, bed_alleles a);

}  // namespace kr
