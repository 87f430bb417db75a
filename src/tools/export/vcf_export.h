// VCF 4.3 and BCF from a run: the file forms and indexes, the allele coding, samples and loci, the trait sidecar.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "genotypes/vcf_file.h"
#include "tools/export/genotype_rows.h"
#include "tools/export/plink_export.h"
#include "tools/reader/run_files.h"

namespace kr {

// Chosen by the name: ".vcf.gz" bgzipped, ".bcf" BCF, anything else plain VCF.
enum class vcf_form { text, bgzf, bcf };
vcf_form vcf_form_of(const std::string& name);

// The index that goes with the file: none for plain VCF; for bgzipped VCF a tabix index (".tbi")
// while every position fits tabix's limit of 2^29 - 1, else a CSI index (".csi"); for BCF always
// CSI. `suffix` is "" for none.
struct vcf_index {
    std::string suffix;
    int min_shift = 0;  // 0 tabix, 14 CSI
};
vcf_index vcf_index_for(vcf_form form, const run_script& script);

// The VCF allele of allele number k of the pedigree file: 1 A (REF), 2 C, 3 G, 4 T, then the
// symbolic <M5> ... (declared in ##ALT lines). The GT index of allele k is k - 1.
std::string vcf_allele(int k);

// The highest allele number of a column in the data, the alleles listed for it being 1 to that;
// the trait locus and polygenes always have 2.
int vcf_top_allele(const run_script& script, const allele_census& census, int column);
int vcf_top_allele(const run_script& script, const pedigree_data& ped, int column);

// The frequency of allele 2 in the model: the trait locus from "QTL allele prop" (the frequency
// of allele 1), a polygene 0.5; NaN for a marker, whose frequencies the script does not carry.
double vcf_model_alt_frequency(const run_script& script, int column);

// Chromosome "1", "X" for PLINK's 23, "2", "3", ... for the polygenes.
std::string vcf_chromosome(int plink_chromosome);
// The CHROM of a variant: its map file's chromosome, else vcf_chromosome of its number.
std::string vcf_contig(const plink_variant& v);
// The sample of a person: FAM_PERSON.
std::string vcf_sample(const person_record& p);
// Whether a male's genotype in this column is one copy: the map loci of an X-linked run, or the
// loci on a map file's X.
bool vcf_hemizygous_column(const run_script& script, int column);

// Why the data cannot be written as VCF, or "" when they can: a hemizygous male (X-linked) whose
// two stored copies differ has no single copy to write.
std::string vcf_refusal(const run_script& script, const pedigree_data& ped);

// The run as the VCF writer takes it: its samples and ##PEDIGREE lines and its males gathered in
// an earlier reading (vcf_gather, family by family), and its genotypes a block of variants at a
// time.
struct vcf_run {
    int persons = 0;
    std::vector<int> tops;          // the highest allele of each variant (vcf_top_allele)
    int block_variants = 1;         // variants a reading fills at most
    vcf_samples* samples = nullptr;
    const std::vector<bool>* males = nullptr;
    // The rows of variants first .. first + count - 1: held already, or filled into `scratch` by a
    // reading; nullptr when that reading fails.
    std::function<const genotype_rows*(int first, int count, genotype_rows& scratch)> block;
};

// A family's samples, with a ##PEDIGREE line for every person with parents when `pedigree_lines`,
// and its males; false when the samples cannot be held.
bool vcf_gather(vcf_samples& samples, std::vector<bool>& males, const pedigree_data& family, bool pedigree_lines);

// Writes the run to `path` in `form` through the genotype writers' VCF file, with the index to
// `index_path` when not empty. On failure `reason` is the system's reason, the step of htslib
// that failed, or "" when a reading of the run failed (its caller knows why).
bool write_vcf(const std::string& path, vcf_form form, const std::string& index_path, int min_shift,
               const run_script& script, const vcf_run& run, std::string& reason);

// The sidecar FILE.pheno.tsv: FID IID SEX TWIN TRAIT, tab-separated, with FID_IID the VCF sample;
// sex 1/2, the twin code as in the pedigree file, the trait coded as in the PLINK export; then,
// when the pedigree file has the trait locus, QTL: the person's copies of its allele 2 (the VCF's
// ALT; 0 or 1 for a hemizygous male), the truth that the genotype exports leave out.
// Without with_header: the rows of a later family alone.
void write_vcf_pheno(std::ostream& out, const run_script& script, const pedigree_data& ped, bool with_header = true);

// FILE.ped for bcftools' trio plugins (+mendelian -p, +trio-switch-rate -p): family, sample,
// father's sample, mother's sample (0 for a founder), sex 1/2, the phenotype coded as in the
// PLINK export; blank-separated, no header.
void write_vcf_ped(std::ostream& out, const run_script& script, const pedigree_data& ped);

// FILE.psam for plink2 (plink2 --vcf FILE --psam FILE.psam): the header #FID IID PAT MAT SEX TRAIT,
// then per sample its family, the VCF sample name, the parents' sample names (0 for a founder),
// sex 1/2 and the trait coded as in the PLINK export; tab-separated. plink2 takes the IID as the
// VCF's sample name, so no option is needed to match them.
void write_vcf_psam(std::ostream& out, const run_script& script, const pedigree_data& ped, bool with_header = true);

}  // namespace kr
