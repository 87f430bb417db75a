// The fixed room of the program: every capacity once; every other use of one is derived from here.
#pragma once
#include <cstdint>

namespace kr {

// A family and its model.
constexpr int max_persons = 20;            // persons in one family
constexpr int max_markers = 59;            // marker loci of the map
constexpr int max_loci = max_markers + 1;  // the markers and the trait locus
constexpr int max_alleles = 10;            // alleles of every marker
constexpr int max_polygenes = 10;
constexpr int max_classes = 10;            // classes of a categorical trait (max_classes - 1 thresholds)
constexpr int32_t max_families = 999999;   // families in one pedigree file: the family number's six columns

// A map read from a file (its storage sized from the file itself).
constexpr int64_t max_map_markers = 50000000;   // markers over all its chromosomes
constexpr int max_map_alleles = 99;             // alleles a marker may list: the pedigree file's two-digit field

// The command language.
constexpr int max_line = 1024;             // characters of a command line
constexpr int max_words = 512;             // words of a command line
constexpr int word_width = 20;             // characters of a word
constexpr int max_file_name = 80;          // characters of a file name

}  // namespace kr
