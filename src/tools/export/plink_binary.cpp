// Writers of PLINK's binary genotype table and its variant and sample files.
#include "tools/export/plink_binary.h"

#include <algorithm>

#include <cstdint>
#include <string>
#include <vector>

#include "genotypes/plink_bed.h"

namespace kr {

// Writes PLINK's binary fileset. A census of the alleles seen gives each column its two codes, and
// both the variant file and the genotype table use them, so the bits of a genotype refer to the
// alleles its variant line names. The whole-run writers take the census themselves; in the stepped
// form the caller supplies the codes, writes the magic bytes once, then the blocks in variant
// order. Persons in the rows must follow the order of the sample file.
bim_alleles column_alleles(const allele_census& census, int column) {
    int low = 0, high = 0;
    for (int a = 1; a <= most_marker_alleles; ++a) {
        if (!census.seen[static_cast<size_t>(column)].test(static_cast<size_t>(a))) continue;
        if (low == 0) low = a;
        else if (high == 0) high = a;
    }
    // One allele seen, say 3, gives {0, 3}; with none seen low is still 0, which gives {0, 0}.
    if (high == 0) return {0, low};
    return {low, high};
}

// Each call takes a census of the whole pedigree, so a loop over columns should take one census
// and use the overload above, as write_plink_bed does.
bim_alleles column_alleles(const pedigree_data& ped, int column) { return column_alleles(census_of(ped), column); }

void write_plink_fam(std::ostream& stream, const run_script& script, const pedigree_data& ped) {
    text_buffer out;
    for (const person_record& p : ped.persons) {
        write_plink_person(out, script, p);
        out << '\n';
    }
    out.put(stream);
}

void write_plink_bim(std::ostream& out, const std::vector<plink_variant>& map, const allele_census& census) {
    for (size_t c = 0; c < map.size(); ++c) {
        const plink_variant& v = map[c];
        // Entry c of the map is paired with census column c, so both must list the columns in the
        // same order.
        const bim_alleles a = column_alleles(census, static_cast<int>(c));
        write_bim_line(out, plink_chromosome(v), v.name, v.morgans, v.bp, {a.a1, a.a2});
    }
}

void write_plink_bim(std::ostream& out, const std::vector<plink_variant>& map, const pedigree_data& ped) {
    write_plink_bim(out, map, census_of(ped));
}

void write_plink_bed_magic(std::ostream& out) {
    out.write(reinterpret_cast<const char*>(bed_magic), 3);
}

void write_plink_bed_rows(std::ostream& out, const genotype_rows& rows, const std::vector<bim_alleles>& alleles) {
    const int n = rows.persons;
    // A row's pairs a run of samples at a time (a multiple of four: whole bytes of the row).
    constexpr int run = 4096;
    std::vector<uint16_t> pairs(static_cast<size_t>(2 * std::min(n, run)));
    std::vector<unsigned char> row(bed_row_bytes(n));
    for (int c = rows.first; c < rows.first + rows.variants; ++c) {
        // `alleles` is indexed by the variant's own number, not by its place in the block: a block
        // with first = 100 starts at alleles[100].
        const bim_alleles& a = alleles[static_cast<size_t>(c)];
        for (int from = 0; from < n; from += run) {
            // Only the last run can be short: 5000 persons make runs of 4096 and 904, the second
            // starting at byte 1024 of the row.
            const int count = std::min(run, n - from);
            for (int k = 0; k < count; ++k) {
                pairs[static_cast<size_t>(2 * k)] = static_cast<uint16_t>(rows.paternal(c, from + k));
                pairs[static_cast<size_t>(2 * k + 1)] = static_cast<uint16_t>(rows.maternal(c, from + k));
            }
            bed_row(pairs.data(), count, {a.a1, a.a2}, row.data() + from / 4);   // the genotype writers' row, as simulate's
        }
        out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
    }
}

void write_plink_bed(std::ostream& out, const pedigree_data& ped) {
    write_plink_bed_magic(out);
    const allele_census census = census_of(ped);
    std::vector<bim_alleles> alleles;
    for (int c = 0; c < ped.ncols; ++c) alleles.push_back(column_alleles(census, c));
    genotype_rows rows;
    rows.size_for(static_cast<int>(ped.persons.size()), 0, ped.ncols);
    add_genotype_rows(rows, ped, 0);
    write_plink_bed_rows(out, rows, alleles);
}

}  // namespace kr
