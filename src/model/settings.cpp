// The defaults of the model settings, applied at start-up and on every clear.
#include "model/settings.h"

#include "model/derivations.h"
#include "model/genetic_map.h"
#include "text/missing.h"

namespace kr {

// The output choices are set only here, the rest by the same function that a clear runs, so a new
// record and a cleared one share their defaults.
model_settings::model_settings() {
    start_output_choices(*this);
    reset_settings(*this);
}

void start_output_choices(model_settings& m) {
    m.plevel = 0;
    m.record = 0;
    m.script_file.blank();
    m.pedigree_file.blank();
    m.record_file.blank();
}

// plevel, the record and the file names are left alone: they outlive a clear.
void reset_settings(model_settings& m) {
    m.xlinked = 0;

    m.genotypes = genotypes_text;
    m.missing_rate = 0;
    m.error_rate = 0;

    m.nhigh = 0;
    m.nlow = 0;
    m.high_thresh = 0;
    m.low_thresh = 0;

    m.nfam = 1000;
    m.nsibs = 2;
    m.mzfam = 500;
    m.halfsibs = 0;
    // A set of shapes left here would stay in force over the four counts above.
    m.shapes = nullptr;

    m.nqtl = 4;

    m.map.nmark = 4;
    mkfreq(4, m.alleles);

    m.map.locus_pos[1] = 0;
    m.map.locus_pos[2] = 10;
    m.map.locus_pos[3] = 20;
    m.map.locus_pos[4] = 30;
    m.qtl_pos = 15;
    // Marked as not placed before place puts the trait locus in among the new markers; at 15 it
    // falls between those at 10 and 20.
    m.map.qtl_locus = 0;
    place(m.qtl_pos, m.map);
    m.map_file = nullptr;
    m.nu_female = 1;
    m.nu_male = 1;
    m.ibd = 0;

    m.mean = 0;
    m.qtl_freq[0] = 0.5;
    m.qtl_freq[1] = 1;
    m.nclass = missing_int;
    m.prop[1] = 0;
    m.threshold[1] = missing_real;
    m.va = 0;
    m.vc = 0;
    // Agrees with the allele proportion and genotype values set here: 2 * 0.5 * 0.5 * 1 * 1 = 0.5.
    // Nothing derives one from the other in this function, so change them together.
    m.vq = 0.5;
    m.ve = 0.5;
    m.mu11 = -1;
    m.mu12 = 0;
    m.mu22 = 1;
    // Males with one copy take the homozygotes' values, which gives them variance 1, twice vq.
    m.male_mu1 = -1;
    m.male_mu2 = 1;

    m.males = 0;
    m.male_mean = 0;
    m.male_va = 0;
    m.male_vc = 0;
    m.male_ve = 0;
    m.rg = 1;
    m.rc = 1;
}

}  // namespace kr
