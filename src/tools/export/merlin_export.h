// Merlin's linkage files from a run: PREFIX.ped, PREFIX.dat and PREFIX.map.
#pragma once

#include <ostream>
#include <string>

#include "tools/reader/run_files.h"

namespace kr {

// Why the run cannot be written for Merlin, or "" when it can. An X-linked run is written for
// MINX, Merlin's program for the X chromosome, which reads every marker as X-linked: its
// autosomal polygenes cannot go with it.
std::string merlin_refusal(const run_script& script);

// The data file: the trait ("A trait" for two classes, otherwise "T trait", a class number for
// three or more), "Z zygosity", then "M name" for each genotype column.
void write_merlin_dat(std::ostream& out, const run_script& script);
// One line per person: family, person, father, mother, sex (1 m, 2 f), the trait (1 unaffected,
// 2 affected; a value as written; a class number), the zygosity (1 for both members of an MZ pair,
// 0 for everybody else) and each genotype as "a/b" (0/0 untyped; a hemizygous male's one copy
// twice, as MINX reads it).
void write_merlin_ped(std::ostream& out, const run_script& script, const pedigree_data& ped);
// "CHROMOSOME MARKER POSITION", then one line per genotype column: chromosome 1, or X when
// X-linked, and the position in cM; each polygene on a chromosome of its own (2, 3, ...) at 0.
void write_merlin_map(std::ostream& out, const run_script& script);

}  // namespace kr
