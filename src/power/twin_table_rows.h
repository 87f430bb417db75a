// The twin table of a replicate's folder, row by row as its families are made: the same bytes as
// kinroll-export --twins writes from the folder's pedigree file and script.
#pragma once
#include <string>

#include "model/settings.h"
#include "simulate/family_block.h"

namespace kr::power {

constexpr const char* twin_table_header = "fam\tzyg\tzygosity\ttrait_T1\ttrait_T2\tsex_T1\tsex_T2\n";

// The family's row (an MZ pair, or the first two children of one couple), if it has one.
void append_twin_row(std::string& out, const family_block& f, const model_settings& m);

}  // namespace kr::power
