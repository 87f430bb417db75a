// A run on a map file (kinroll's `read map`) as the tools read it from its run record: the map
// file the record names, held to the SHA-256 the run took of it, and the columns of its pedigree
// file, which no script declares (`write loc` cannot hold such a map).
#pragma once
#include <string>

#include "model/map_file.h"
#include "tools/reader/run_files.h"
#include "tools/reader/run_record_reader.h"

namespace kr {

// Whether the record is of a run on a map file (it has a map_file field that names one).
bool record_has_map_file(const run_record& r);

struct run_map {
    std::string recorded_name;     // the map file's name as the run had it
    std::string recorded_sha256;   // its SHA-256 then ("none": the run's build had none)
    std::string path;              // where it was read now
    std::string sha256;            // of the file read now (empty: not known here)
    double nu_female = 1, nu_male = 1;  // the interference shapes of mothers' and fathers' meioses
    map_file_data map;
    // "as in the run record", or what differs; `same` false when the file is not the run's.
    bool same = false;
    std::string note;
};

// The map file of the record: `map_path` when given, else the record's name, looked for beside
// the record first (a relative name), then as named. False, with where and why, when it cannot be
// read or is no map file (a file that is another one than the run's is read, and `same` says so).
bool read_run_map(const run_record& r, const std::string& map_path, run_map& out, read_failure& fail);

// The script of a run from its record alone: the trait's kind and the summary's forms (their
// values come from the record, see kinroll-check), and the columns of the pedigree file as the
// run wrote them: the markers of the map (`map`, or the record's own map without one; none when
// the genotypes went to PLINK, BCF or VCF files), the trait locus placed among them at print
// levels above 0, the polygenes at 2. The pedigree file is the record's, found beside it.
void script_of_record(const run_record& r, const run_map* map, run_script& out);

}  // namespace kr
