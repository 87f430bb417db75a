// kinroll-export's command line as a plain record of what to write and how.
#pragma once

#include <string>

#include "tools/reader/genotype_view.h"
#include "tools/reader/tool_arguments.h"

namespace kr {

struct export_options {
    std::string script, pedigree;                     // the run (a script or a run record); the pedigree file in place of the script's
    std::string map;                                  // --map: the map file in place of the one a run record names
    std::string plink, bfile, vcf, merlin, twins;     // the outputs asked for (empty: not asked for)
    genotype_choice choice;                           // --with-qtl, --cotwin
    bool no_vcf_pedigree = false;                     // --no-vcf-pedigree
};

// The options of argv into `o`: a usage error also for a --cotwin other than twin or missing and
// for a command line that asks for no output.
tool_words parse_export_options(int argc, const char* const* argv, export_options& o);

}  // namespace kr
