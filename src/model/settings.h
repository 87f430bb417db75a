// The model settings record, its map and allele table, and the reset to defaults.
#pragma once
#include <cstdint>

#include "text/capacities.h"
#include "text/fixed_text.h"

namespace kr {

// Arrays below are indexed from 1, as loci, alleles and classes are counted;
// entry 0 is unused.
struct family_shape_set;
struct map_file_data;

struct locus_map {
    int nmark = 0;
    int nloci = 0;
    double locus_pos[max_loci + 1] = {};
    double theta[max_loci + 1] = {};
    int qtl_locus = 0;   // 0 while not placed
};

struct marker_alleles {
    int nall = 0;        // 0: fully informative ("perfect") markers
    double allele_cum[max_alleles + 1] = {};
    double het = 1;
};

// Where simulate writes the genotypes.
enum genotype_format : int32_t { genotypes_text = 0, genotypes_bed = 1, genotypes_bcf = 2, genotypes_vcf = 3 };
// The word of `set genotypes` (and of the run record) for each format.
constexpr const char* genotype_format_word(int32_t format) {
    constexpr const char* words[] = {"text", "bed", "bcf", "vcf"};
    return format >= genotypes_text && format <= genotypes_vcf ? words[format] : "text";
}

// A new record holds the start values of the output choices and the defaults of everything
// else: it is what start_output_choices and reset_settings leave, and nothing else says a default.
// The names of the script and the pedigree file when none was given.
inline constexpr const char* default_script_name = "kinroll.in";
inline constexpr const char* default_pedigree_name = "kinroll.ped";

struct model_settings {
    // Trait model.
    double mean = 0, va = 0, vq = 0, vc = 0, ve = 0;
    double qtl_freq[2] = {};         // (p, 1)
    double mu11 = 0, mu12 = 0, mu22 = 0, male_mu1 = 0, male_mu2 = 0;
    int32_t nqtl = 0;
    int32_t nclass = 0;              // the missing code for a quantitative trait
    double prop[max_classes + 1] = {};
    double threshold[max_classes + 1] = {};
    int32_t xlinked = 0;

    // Sex in the model. With `males` on, males take mean + male_mean and the variances male_va,
    // male_vc and male_ve (va, vc and ve are then the females'); rg and rc correlate the male and
    // female polygenic values and family environments (1: the same values, scaled).
    int32_t males = 0;
    double male_mean = 0, male_va = 0, male_vc = 0, male_ve = 0;
    double rg = 0, rc = 0;

    // Map and markers.
    double qtl_pos = 0;
    locus_map map;
    marker_alleles alleles;
    // The map of `read map`, in force in place of `map` (which `set map` brings back); none by
    // default. Every map read is kept for the rest of the run. With one, meioses have the
    // interference shapes nu_female and nu_male (1: none), and set ibd on writes PREFIX.seg.
    const map_file_data* map_file = nullptr;
    double nu_female = 1, nu_male = 1;
    int32_t ibd = 0;

    // Families and probands.
    int32_t nfam = 0, nsibs = 0, mzfam = 0, halfsibs = 0;
    int32_t nhigh = 0;
    double high_thresh = 0;
    int32_t nlow = 0;
    double low_thresh = 0;
    // The shapes of `read families`, in force in place of nfam, nsibs, mzfam and halfsibs; none by
    // default. Every set read is kept for the rest of the run (the record stays a plain copyable value).
    const family_shape_set* shapes = nullptr;

    // The written genotypes: their format (the pedigree file's columns, or PLINK's binary files,
    // BCF or bgzipped VCF beside a pedigree file without markers) and the rates of missing
    // genotypes and of genotyping errors, applied to what is written, never to the truth.
    int32_t genotypes = 0;           // a genotype_format
    double missing_rate = 0, error_rate = 0;

    // Output choices: set at start-up, never by reset_settings.
    int32_t plevel = 0;
    int32_t record = 0;              // 1: simulate also writes the run record PREFIX.run
    fixed_text<max_file_name> script_file;     // blank: default_script_name
    fixed_text<max_file_name> pedigree_file;   // blank: default_pedigree_name
    fixed_text<max_file_name + 4> record_file;   // the last run record written (PREFIX.run); blank for none

    model_settings();
};

// Start values of the output choices (plevel 0, record off, both names blank), done once at start-up.
void start_output_choices(model_settings& m);
// Every default of the trait model, map, alleles, families and probands.
void reset_settings(model_settings& m);

}  // namespace kr
