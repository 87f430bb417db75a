// The loci of a run on a map file: its markers with the trait locus placed among them, and what
// the console, the script and the run record say of such a map.
#pragma once
#include <cstdint>
#include <string>

#include "model/map_file.h"
#include "model/settings.h"

namespace kr {

// The map file's markers (positions, base pairs and chromosomes only) with the trait locus
// inserted in its chromosome: at the file's `qtl` line, else at qtl_pos on the first chromosome,
// after every marker at or before its position. `qtl` is its index (from 0) among the loci.
struct map_loci {
    map_file_data loci;
    int32_t qtl = 0;
    int32_t qtl_chromosome = 0;
    // Marker k (from 0, file order) is locus k before the trait locus, k + 1 from it.
    int32_t locus_of(int64_t marker) const { return int32_t(marker < qtl ? marker : marker + 1); }
};
map_loci loci_of(const map_file_data& f, double qtl_pos);

// Whether the trait locus of the map in force lies on an X chromosome.
bool trait_locus_on_x(const map_file_data& f);

// "N markers on C chromosomes, L cM": the map's size (sex-averaged lengths, first to last marker).
std::string map_size_text(const map_file_data& f);

}  // namespace kr
