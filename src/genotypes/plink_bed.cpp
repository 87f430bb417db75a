// PLINK's binary genotype table by rows, and its variant lines.
#include "genotypes/plink_bed.h"

#include <iomanip>
#include <utility>

namespace kr {

bed_alleles row_alleles(const uint16_t* pairs, int n) {
    int low = 0, high = 0;
    for (int i = 0; i < 2 * n; ++i) {
        const int a = pairs[i];
        if (a == 0 || a == low || a == high) continue;
        if (low == 0) low = a;
        else if (high == 0) high = a;
        // Keeps low below high whatever order the alleles turn up in: 3 then 1 ends as low 1, high
        // 3.
        if (high != 0 && high < low) std::swap(low, high);
    }
    // A lone allele waits in low until here and goes out as a2, so bed_row gives its homozygotes
    // code 3.
    if (high == 0) return {0, low};
    return {low, high};
}

void bed_row(const uint16_t* pairs, int n, bed_alleles a, unsigned char* out) {
    const size_t bytes = bed_row_bytes(n);
    // Cleared first because the codes are ORed in; unused high bits of the last byte stay zero.
    for (size_t b = 0; b < bytes; ++b) out[b] = 0;
    for (int p = 0; p < n; ++p) {
        const int x = pairs[2 * p], y = pairs[2 * p + 1];
        unsigned code;
        if (x == 0 || y == 0) code = 1;
        else if (x != y) code = 2;
        else code = x == a.a2 ? 3 : 0;
        // Sample 5 with code 2 lands in byte 1, shifted by 2, adding 8.
        out[p / 4] = static_cast<unsigned char>(out[p / 4] | code << (2 * (p % 4)));
    }
}

void write_bim_line(std::ostream& out, std::string_view chromosome, std::string_view name, double morgans,
                    long long bp, bed_alleles a) {
    // The precision stays set on the stream afterwards.
    out << chromosome << '\t' << name << '\t' << std::setprecision(10) << morgans << '\t' << bp << '\t' << a.a1
        << '\t' << a.a2 << '\n';
}

}  // namespace kr
