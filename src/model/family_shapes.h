// Family shapes read from a file by `read families`: each shape a name, a count of families and its
// persons with their parents, sexes, twins, probands and households, checked whole before any is kept.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/settings.h"

namespace kr {

// The persons of one family, up to this many.
constexpr int max_shape_persons = 1000;
// Founders a shape may have with perfect markers: their labels 1..2 x founders fill the two-digit allele field.
constexpr int max_perfect_founders = 49;

// One person line: `person father mother sex [twins] [proband] [household]`.
struct shape_line {
    int32_t father = 0;   // the persons' numbers in the shape (from 1); 0 for a founder
    int32_t mother = 0;
    char sex = '?';       // 'm', 'f', or '?' for a drawn sex
    int32_t mz = 0;       // the MZ zygote N of `mN`; 0 for none
    int32_t dz = 0;       // the DZ twins N of `dN`; 0 for none
    bool proband = false; // `p`
    int32_t household = 0;   // the N of `hN`; 0 for none
    int32_t line = 0;     // its line of the file
};

struct file_shape {
    std::string name;
    int32_t count = 0;              // families of the shape written
    std::vector<shape_line> person; // indexed from 1; entry 0 unused
    int32_t founders = 0;
    bool probands_marked = false;   // some person is marked `p`; else every non-founder may be a proband
    bool households = false;        // some person names a household
    int32_t line = 0;               // the line of `shape`
};

struct family_shape_set {
    std::string file;               // as named to read families
    std::vector<file_shape> shapes; // in file order
    int64_t families = 0;           // the counts' sum
};

// The file's persons in the order the pedigree file writes them (entry k, from 1: the file number
// of person k): the founders first, then the others, each in the file's order.
std::vector<int32_t> written_order(const file_shape& s);

// The run record's values of the shapes: their count, then each shape's name, count and persons,
// and each person's MZ zygote, DZ pair, household (0 for none) and proband mark (1: may be one),
// in the pedigree file's order.
std::string shapes_record_text(const family_shape_set& s);
// Whether the values are such a text (their counts agree), with why not.
bool shapes_record_text_valid(std::string_view values, std::string& why);

// The shapes of the text, read as from the file `file`; false with the refusal in `error`
// ("ERROR: FILE, line N: ..."), and then `out` is left as it was. `nall` is the markers' allele count
// (0: perfect markers, which limit the founders of a shape).
bool parse_family_shapes(std::string_view text, std::string_view file, int nall, family_shape_set& out,
                         std::string& error);

// The text of the file, or false when it cannot be read.
bool read_text_file(std::string_view file, std::string& text);

// `read families FILE`: the shapes take the place of nfam, nsibs, mzfam and halfsibs until one of
// those is set or the settings are cleared. One console line: the shapes read, or the refusal.
void read_families(model_settings& m, std::string_view file);

// The refusal of a shape set that the settings cannot take (perfect markers and more than
// max_perfect_founders founders), or an empty string.
std::string family_shapes_refusal(const family_shape_set& s, int nall);

}  // namespace kr
