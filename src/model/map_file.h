// A genetic map read from a text file by markers: chromosomes of any name (X hemizygous in males),
// each marker's name and position in cM, optionally its base-pair position, its female and male
// positions and its allele frequencies; a `qtl` line places the trait locus. Checked whole before
// anything is kept.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/capacities.h"

namespace kr {


struct map_chromosome {
    std::string name;
    bool x = false;         // named X or chrX: hemizygous in males
    int32_t first = 0;      // its markers are first .. first + count - 1 of the map
    int32_t count = 0;
    int32_t line = 0;       // the line of its first marker
};

// The markers, column by column, in file order; one chromosome's markers together.
struct map_file_data {
    std::string file;
    std::string sha256;                // of the file's bytes when read (empty: not known)
    std::vector<map_chromosome> chromosomes;
    std::vector<int32_t> chromosome;   // per marker: its index in chromosomes
    std::vector<double> cm;            // sex-averaged position
    std::vector<double> female_cm;     // the female and male positions; equal to cm when the
    std::vector<double> male_cm;       // file gives no sex-specific map
    std::vector<int64_t> bp;           // -1 where not given
    std::vector<uint32_t> name_end;    // marker k's name is names[name_end[k-1] .. name_end[k])
    std::string names;
    std::vector<uint32_t> freq_end;    // marker k's frequencies are freqs[freq_end[k-1] .. freq_end[k]);
    std::vector<double> freqs;         // none: the allele table of the settings serves
    bool sex_specific = false;
    bool has_qtl = false;              // a `qtl` line: the trait locus
    bool qtl_sexes = false;            // ... with female and male positions of its own
    int32_t qtl_chromosome = 0;
    double qtl_cm = 0, qtl_female_cm = 0, qtl_male_cm = 0;
    int64_t qtl_bp = -1;

    int64_t markers() const { return int64_t(cm.size()); }
    std::string_view name(int64_t k) const {
        const uint32_t b = k == 0 ? 0 : name_end[size_t(k - 1)];
        return std::string_view(names).substr(b, name_end[size_t(k)] - b);
    }
    // The genetic length of chromosome c in the female or male map (from its first marker to its last).
    double length_cm(int32_t c, bool male) const;
    // Bytes held by the columns, for the sizing test.
    size_t storage_bytes() const;
};

// The map of the text, read as from the file `file`; false with the refusal in `error`
// ("ERROR: FILE, line N, column C: ...", C counting the line's blank-separated columns from 1),
// and then `out` is left as it was.
bool parse_map_file(std::string_view text, std::string_view file, map_file_data& out, std::string& error);

// The map file `file` read and parsed as above; a file that cannot be read is refused with
// "ERROR: FILE cannot be read.".
bool read_map_file(std::string_view file, map_file_data& out, std::string& error);

}  // namespace kr
