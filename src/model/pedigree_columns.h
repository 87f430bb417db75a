// Which genotype columns a pedigree line has at each print level: the pedigree writer, the script
// writer and the companion tools' readers all ask here.
#pragma once

namespace kr {

// After a person's fields come the pairs of the loci in map order, and then maybe the polygenes'.
struct pedigree_columns {
    bool trait_locus;   // the trait locus's pair stands among the loci (else the script only notes it)
    bool polygenes;     // a pair for each polygene follows the last locus
    bool markers = true;   // the markers' pairs stand among the loci (else their genotypes go to files of their own)
};

// Print level 0 leaves the trait locus out, any other level writes it; 2 or more adds the polygenes.
constexpr pedigree_columns columns_at(int plevel) { return {plevel != 0, plevel > 1}; }
// The same, the markers left out when `markers` is false (genotypes written to PLINK, BCF or VCF files).
constexpr pedigree_columns columns_at(int plevel, bool markers) { return {plevel != 0, plevel > 1, markers}; }

// The lowest print level whose lines hold these columns (what a reader of the files finds).
constexpr int print_level_of(pedigree_columns c) { return c.polygenes ? 2 : c.trait_locus ? 1 : 0; }
static_assert(print_level_of(columns_at(0)) == 0 && print_level_of(columns_at(1)) == 1 &&
              print_level_of(columns_at(2)) == 2, "each level's columns lead back to the level");

}  // namespace kr
