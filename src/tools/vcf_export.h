// VCF 4.3 and BCF from a run through htslib, with the phase the simulation knows, and the trait beside it.
#pragma once

#include <ostream>
#include <string>

#include "tools/run_files.h"

namespace kr {

// Chosen by the name: ".vcf.gz" bgzipped, ".bcf" BCF, anything else plain VCF.
enum class vcf_form { text, bgzf, bcf };
vcf_form vcf_form_of(const std::string& name);

// The index that goes with the file: none for plain VCF; for bgzipped VCF a tabix index (".tbi")
// while every position fits tabix's limit of 2^29 - 1, else a CSI index (".csi"); for BCF always
// CSI. `index_suffix` is "" for none.
struct vcf_index {
    std::string suffix;
    int min_shift = 0;  // 0 tabix, 14 CSI
};
vcf_index vcf_index_for(vcf_form form, const run_script& script);

// The VCF allele of allele number k of the pedigree file: 1 A (REF), 2 C, 3 G, 4 T, then the
// symbolic <M5> ... (declared in ##ALT lines). The GT index of allele k is k - 1.
std::string vcf_allele(int k);

// Why the data cannot be written as VCF, or "" when they can: a hemizygous male (X-linked) whose
// two stored copies differ has no single copy to write.
std::string vcf_refusal(const run_script& script, const pedigree_data& ped);

// Writes the run to `path` in `form` ("-" standard output), with the index to `index_path` when
// not empty. On failure `reason` is the system's reason, or htslib's step that failed.
bool write_vcf(const std::string& path, vcf_form form, const std::string& index_path, int min_shift,
               const run_script& script, const pedigree_data& ped, std::string& reason);

// The sidecar FILE.pheno.tsv: FID IID SEX TWIN TRAIT, tab-separated, with FID_IID the VCF sample;
// sex 1/2, the twin code as in the pedigree file, the trait coded as in the PLINK export.
void write_vcf_pheno(std::ostream& out, const run_script& script, const pedigree_data& ped);

}  // namespace kr
