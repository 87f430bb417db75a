// The set commands: one handler per row, each reading its words and confirming on the console.
#pragma once
#include "text/words.h"
#include "model/settings.h"
#include "numeric/seeds.h"

namespace kr {

void set_nall(const command_words& w, model_settings& m);
void set_fre(const command_words& w, model_settings& m);
void set_va(const command_words& w, model_settings& m);
void set_vc(const command_words& w, model_settings& m);
void set_ve(const command_words& w, model_settings& m);
void set_vq(const command_words& w, model_settings& m);
void set_qtl(const command_words& w, model_settings& m);
void set_pen(const command_words& w, model_settings& m);
void set_xlinked(const command_words& w, model_settings& m);
void set_plevel(const command_words& w, model_settings& m);
// set record on|off: whether simulate writes the run record; any other word is refused.
void set_record(const command_words& w, model_settings& m);
void set_prevalence(const command_words& w, model_settings& m);
void set_mean(const command_words& w, model_settings& m);
void set_nqtl(const command_words& w, model_settings& m);
void set_map(const command_words& w, model_settings& m);
void set_nfam(const command_words& w, model_settings& m);
void set_nsibs(const command_words& w, model_settings& m);
void set_mzfam(const command_words& w, model_settings& m);
void set_halfsibs(const command_words& w, model_settings& m);
void set_high(const command_words& w, model_settings& m);
void set_low(const command_words& w, model_settings& m);
// set males [d va vc ve], set rg r, set rc r: sex in the model; out-of-range values are refused.
void set_males(const command_words& w, model_settings& m);
void set_rg(const command_words& w, model_settings& m);
void set_rc(const command_words& w, model_settings& m);
// set seeds: the three seeds, each brought into its modulus's range, into `seeds` (true), or
// refused on the console (false, `seeds` left alone); the caller seeds its generator with them.
bool set_seeds(const command_words& w, rand_state& seeds);
// set genotypes text|bed|bcf|vcf: where simulate writes the genotypes; set missing <rate> and set
// error <rate>: the rates applied to the written genotypes, each from 0 to 1. Anything else is
// refused and nothing stored.
void set_genotypes(const command_words& w, model_settings& m);
void set_missing(const command_words& w, model_settings& m);
void set_error(const command_words& w, model_settings& m);
// list, ls, show map
void list_command(const command_words& w, model_settings& m);
// The map file FILE in force in place of today's map (refused with file, line and column).
void read_map(model_settings& m, std::string_view file);
void set_interference(const command_words& w, model_settings& m);
void set_ibd(const command_words& w, model_settings& m);
// list's map part while a map file is in force: chromosomes, marker counts and lengths.
void show_map_file(const model_settings& m);
// write loc: the script name (word 3) and, when the line has exactly four words, the
// pedigree name (word 4), each of up to 80 characters; nullptr keeps the stored pedigree name.
void write_loc(model_settings& m, std::string_view script_name, const std::string_view* pedigree_name);

}  // namespace kr
