// The fields of the run record (PREFIX.run, written by simulate when the record is on): one table,
// in the order they are written, that the writer and the companion tools' reader both follow.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "model/settings.h"
#include "numeric/seeds.h"

namespace kr {

// The first line of every record; a reader refuses any other.
constexpr const char* run_record_format = "kinroll-run 1";

// A file a run adds beside the pedigree file: the pedigree name (blank: "kinroll.ped") without a
// final ".ped", then ext.
std::string run_file_name(std::string_view pedigree_name, std::string_view ext);
// The record's name beside the pedigree file: the pedigree name without a final ".ped", then ".run".
std::string run_record_name(std::string_view pedigree_name);

// What a run did, beside the settings it ran with.
struct run_facts {
    std::string version;                  // the program's version
    rand_state seeds = {0, 0, 0};         // the generator's state when the run began
    std::string pedigree;                 // the pedigree file as named to simulate
    int64_t families_drawn = 0;           // families generated, rejected ones included
    int64_t families_written = 0;
    int64_t mz_drawn = 0, mz_written = 0;            // families with an MZ pair
    int64_t halfsib_drawn = 0, halfsib_written = 0;  // families with a third parent
    std::string end;                      // run_end_complete, run_end_gave_up, run_end_interrupted or run_end_failed
    uint64_t draws = 0;                   // draws of the generator during the run
    uint64_t draws_since_seeds = 0;       // draws since the seeds were last set, the run's included
    std::string sha256;                   // of the pedigree file's bytes, 64 hex digits; or sha256_none
    std::string shapes;                   // a reader's: the values of the shapes field, when the record has it
    std::string map_file;                 // a reader's: the values of the map_file field, when the record has it
};

constexpr const char* run_end_complete = "complete";
constexpr const char* run_end_gave_up = "gave-up";          // too many families in a row failed selection
constexpr const char* run_end_interrupted = "interrupted";  // a stop signal ended the run
constexpr const char* run_end_failed = "failed";            // a file of the run could not be written whole
constexpr const char* sha256_none = "none";                 // the output is not a regular file

enum class run_field {
    version, seeds, pedigree,
    plevel, mean, va, vq, vc, ve, qtl_freq, mu11, mu12, mu22, male_mu1, male_mu2, nqtl, nclass, prop, threshold,
    xlinked, males, rg, rc,
    qtl_pos, nmark, nloci, qtl_locus, locus_pos, theta, nall, allele_cum, het, map_file, genotypes,
    nfam, nsibs, mzfam, halfsibs, shapes,
    nhigh, high_thresh, nlow, low_thresh,
    families_drawn, families_written, mz_drawn, mz_written, halfsib_drawn, halfsib_written,
    end, draws, draws_since_seeds, sha256,
};

// One line of the record is the key, a blank and the values, separated by single blanks. Reals are
// written with 17 significant digits (they read back to the same double); a list has as many
// values as the count field before it says (prop: nclass, or none for a quantitative trait;
// threshold: nclass - 1; locus_pos and theta: nloci; allele_cum: nall).
// An optional field is written only when its setting is not the default (sex in the model), so that
// a run without it writes the record it always did; a reader leaves an absent one at its default.
struct run_field_row {
    run_field field;
    const char* key;
    bool optional = false;
};

constexpr run_field_row run_fields[] = {
    {run_field::version, "version"},
    {run_field::seeds, "seeds"},
    {run_field::pedigree, "pedigree"},
    {run_field::plevel, "plevel"},
    {run_field::mean, "mean"},
    {run_field::va, "va"},
    {run_field::vq, "vq"},
    {run_field::vc, "vc"},
    {run_field::ve, "ve"},
    {run_field::qtl_freq, "qtl_freq"},
    {run_field::mu11, "mu11"},
    {run_field::mu12, "mu12"},
    {run_field::mu22, "mu22"},
    {run_field::male_mu1, "male_mu1"},
    {run_field::male_mu2, "male_mu2"},
    {run_field::nqtl, "nqtl"},
    {run_field::nclass, "nclass"},
    {run_field::prop, "prop"},
    {run_field::threshold, "threshold"},
    {run_field::xlinked, "xlinked"},
    {run_field::males, "males", true},   // the males' mean difference, va, vc and ve, with set males
    {run_field::rg, "rg", true},
    {run_field::rc, "rc", true},
    {run_field::qtl_pos, "qtl_pos"},
    {run_field::nmark, "nmark"},
    {run_field::nloci, "nloci"},
    {run_field::qtl_locus, "qtl_locus"},
    {run_field::locus_pos, "locus_pos"},
    {run_field::theta, "theta"},
    {run_field::nall, "nall"},
    {run_field::allele_cum, "allele_cum"},
    {run_field::het, "het"},
    {run_field::map_file, "map_file", true},   // the map file in force: its SHA-256, interference, IBD, chromosomes, name
    {run_field::genotypes, "genotypes", true}, // the written genotypes' format and rates, when not the text file's alone
    {run_field::nfam, "nfam"},
    {run_field::nsibs, "nsibs"},
    {run_field::mzfam, "mzfam"},
    {run_field::halfsibs, "halfsibs"},
    {run_field::shapes, "shapes", true},   // the shapes of read families, while they are in force
    {run_field::nhigh, "nhigh"},
    {run_field::high_thresh, "high_thresh"},
    {run_field::nlow, "nlow"},
    {run_field::low_thresh, "low_thresh"},
    {run_field::families_drawn, "families_drawn"},
    {run_field::families_written, "families_written"},
    {run_field::mz_drawn, "mz_drawn"},
    {run_field::mz_written, "mz_written"},
    {run_field::halfsib_drawn, "halfsib_drawn"},
    {run_field::halfsib_written, "halfsib_written"},
    {run_field::end, "end"},
    {run_field::draws, "draws"},
    {run_field::draws_since_seeds, "draws_since_seeds"},
    {run_field::sha256, "sha256"},
};
constexpr int run_field_count = int(sizeof run_fields / sizeof run_fields[0]);

constexpr bool fields_in_order() {
    for (int i = 0; i < run_field_count; ++i)
        if (int(run_fields[i].field) != i) return false;
    return int(run_field::sha256) == run_field_count - 1;
}
static_assert(fields_in_order(), "one row per field, in the enumeration's order");

// Whether the record holds the field for these settings (every field but an optional one at its default).
bool field_written(const run_field_row& row, const model_settings& m);

// The values of one field (without its key), as the record writes them.
std::string field_values(run_field f, const model_settings& m, const run_facts& r);

// Reads the values of one field into the settings or the facts; the fields before it in the
// table (the counts of a list) must have been read. False, with `why`, when they are not values
// of the field or do not fit the settings' room.
bool read_field_values(run_field f, std::string_view values, model_settings& m, run_facts& r, std::string& why);

}  // namespace kr
