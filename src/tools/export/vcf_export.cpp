// What a VCF of a run holds and how it is coded: forms, indexes, alleles, samples, loci, refusals and the trait sidecar.
#include "tools/export/vcf_export.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "genotypes/vcf_file.h"
#include "tools/export/plink_export.h"
#include "tools/export/text_buffer.h"
#include "tools/reader/genotype_view.h"

namespace kr {

namespace {

// Tabix keeps positions below 2^29.
constexpr long long tabix_position_limit = (1LL << 29) - 1;
// Log2 of the smallest interval a CSI index tells apart, so 14 means 16,384 bases. It goes out as
// min_shift with every ".csi" below, whereas a min_shift of 0 stands for tabix.
constexpr int csi_min_shift = 14;


// The sample of person `id` of p's family (FAM_ID, as vcf_sample), "0" for no parent.
void put_sample(text_buffer& out, const person_record& p, int id) {
    if (id == 0) out << '0';
    else out << p.famno << '_' << id;
}

}  // namespace

std::string vcf_chromosome(int plink_chromosome) {
    return plink_chromosome == 23 ? "X" : std::to_string(plink_chromosome);
}

std::string vcf_sample(const person_record& p) { return std::to_string(p.famno) + "_" + std::to_string(p.id); }

// The contig text wins even when it is "0", as for the unplaced polygenes of a map-file run; only
// an empty one falls back to the number, where 23 becomes "X".
std::string vcf_contig(const plink_variant& v) { return v.contig.empty() ? vcf_chromosome(v.chromosome) : v.contig; }

// A column that names its own chromosome is judged by its own X flag, any other by the flag of the
// whole script, so one map-file run can mix haploid and diploid columns. Polygenes are diploid
// either way.
bool vcf_hemizygous_column(const run_script& script, int column) {
    const locus_column& c = script.columns[static_cast<size_t>(column)];
    if (!c.chromosome.empty()) return c.xlinked && c.role != locus_role::polygene;
    return script.xlinked() && c.role != locus_role::polygene;
}

// The lower bound keeps a column valid when the data show less than the model has: a marker with
// no typed person still lists allele 1, a trait locus or polygene still lists 2. A marker where
// only 1 and 4 were seen gives 4, so 2 and 3 are listed too and the GT index stays k - 1.
int vcf_top_allele(const run_script& script, const allele_census& census, int column) {
    const int top = script.columns[column].role == locus_role::marker ? 1 : 2;
    const allele_set& seen = census.seen[static_cast<size_t>(column)];
    int highest = 0;
    // Runs down from the highest bit and stops at the first one set; bit 0 is left out because 0
    // means untyped.
    for (int a = static_cast<int>(seen.size()) - 1; a > 0 && highest == 0; --a)
        if (seen.test(static_cast<size_t>(a))) highest = a;
    return std::max(top, highest);
}

// Takes a census of the whole data on each call; a loop over columns should build one census and
// use the overload above.
int vcf_top_allele(const run_script& script, const pedigree_data& ped, int column) {
    return vcf_top_allele(script, census_of(ped), column);
}

double vcf_model_alt_frequency(const run_script& script, int column) {
    switch (script.columns[column].role) {
        case locus_role::trait_locus: return 1 - script.summary.qtl_p;
        case locus_role::polygene: return 0.5;
        default: return std::nan("");
    }
}

vcf_form vcf_form_of(const std::string& name) {
    auto ends_with = [&](const char* s) {
        const size_t n = std::strlen(s);
        return name.size() >= n && name.compare(name.size() - n, n, s) == 0;
    };
    // The match is exact and case-sensitive: "run.vcf.gz" is bgzipped, while "run.gz" and
    // "run.VCF.GZ" fall through to plain text.
    if (ends_with(".vcf.gz")) return vcf_form::bgzf;
    if (ends_with(".bcf")) return vcf_form::bcf;
    return vcf_form::text;
}

vcf_index vcf_index_for(vcf_form form, const run_script& script) {
    if (form == vcf_form::text) return {"", 0};
    if (form == vcf_form::bcf) return {".csi", csi_min_shift};
    // One variant past the limit moves the whole file to CSI: position 536,870,911 still fits
    // tabix, 536,870,912 does not.
    for (const plink_variant& v : plink_map(script))
        if (v.bp > tabix_position_limit) return {".csi", csi_min_shift};
    return {".tbi", 0};
}

// The names from 5 up have to match the IDs that write_vcf declares in its ##ALT lines.
std::string vcf_allele(int k) {
    static const char* const bases[] = {"A", "C", "G", "T"};
    if (k >= 1 && k <= 4) return bases[k - 1];
    return "<M" + std::to_string(k) + ">";
}

// Reports the first conflict in person order, then column order. An untyped copy is compared like
// any other allele: a male with 0 and 0 passes, one with 0 and 2 is refused.
std::string vcf_refusal(const run_script& script, const pedigree_data& ped) {
    const int n = static_cast<int>(ped.persons.size());
    for (int p = 0; p < n; ++p) {
        const person_record& r = ped.persons[p];
        if (r.sex != 1) continue;
        for (int c = 0; c < ped.ncols; ++c) {
            if (!vcf_hemizygous_column(script, c) || ped.allele(p, c, 0) == ped.allele(p, c, 1)) continue;
            return ped.path + ":" + std::to_string(r.line) + ": the male " + vcf_sample(r) + " carries " +
                   std::to_string(ped.allele(p, c, 0)) + " and " + std::to_string(ped.allele(p, c, 1)) +
                   " at the X-linked " + script.columns[c].name +
                   ", where a hemizygous male has one copy: the pedigree file does not match its script";
        }
    }
    return "";
}

// write_vcf hands the rows' chunks to the writer without converting them, so both sides must cut a
// row at the same persons.
static_assert(genotype_rows::chunk_shift == code_chunk_shift, "the rows' chunks are the VCF writer's");

// Samples and male flags are appended in the same order, so index p means the same person in both.
// Families must therefore be gathered in the order in which the genotype rows number their
// persons. After a failed add no further sample is added.
bool vcf_gather(vcf_samples& samples, std::vector<bool>& males, const pedigree_data& family, bool pedigree_lines) {
    text_buffer line, sample;
    bool ok = true;
    for (const person_record& p : family.persons) {
        males.push_back(p.sex == 1);
        sample << p.famno << '_' << p.id;   // vcf_sample
        if (pedigree_lines && !p.founder())
            line << "##PEDIGREE=<ID=" << sample.text() << ",Father=" << p.famno << '_' << p.father << ",Mother="
                 << p.famno << '_' << p.mother << '>';
        // A founder, or a run without pedigree lines, passes an empty line here.
        ok = ok && samples.add(line.text(), sample.text());
        line.clear();
        sample.clear();
    }
    return ok;
}

// Builds the header from the map and the allele tops, opens the file, then writes one record per
// script column, fetching genotypes block by block. Column c must mean the same variant in
// script.columns, the map, run.tops and the rows.
bool write_vcf(const std::string& path, vcf_form form, const std::string& index_path, int min_shift,
               const run_script& script, const vcf_run& run, std::string& reason) {
    const std::vector<plink_variant> map = plink_map(script);
    const int n = run.persons;
    const int ncols = static_cast<int>(script.columns.size());
    vcf_header header;
    header.lines.push_back("##source=kinroll-export");
    // Contigs in the order of the records, each as long as its last position.
    std::vector<std::pair<std::string, long long>> contigs;
    for (const plink_variant& v : map) {
        const std::string name = vcf_contig(v);
        // Only the last contig is compared, so the variants of a chromosome must stand together in
        // the map. Positions 100, 900 and 400 on one chromosome give length 900.
        if (contigs.empty() || contigs.back().first != name) contigs.push_back({name, v.bp});
        else contigs.back().second = std::max(contigs.back().second, v.bp);
    }
    for (const auto& [name, length] : contigs)
        header.lines.push_back("##contig=<ID=" + name + ",length=" + std::to_string(length) + ">");
    int top = 1;
    for (int c = 0; c < ncols; ++c) top = std::max(top, run.tops[static_cast<size_t>(c)]);
    // A, C, G and T need no declaration. With tops of 2, 7 and 4 the header declares M5, M6 and M7
    // once for the whole file.
    for (int k = 5; k <= top; ++k)
        header.lines.push_back("##ALT=<ID=M" + std::to_string(k) + ",Description=\"Marker allele " + std::to_string(k) + "\">");
    // Checked before the file is opened, and before the copy below reads n flags from the vector.
    if (run.males == nullptr || run.males->size() != size_t(n) || run.samples == nullptr || run.samples->count() != size_t(n)) {
        reason = "the samples gathered do not match the run's persons";
        return false;
    }
    header.gathered = run.samples;
    const vcf_file_form file_form =
        form == vcf_form::bcf ? vcf_file_form::bcf : form == vcf_form::bgzf ? vcf_file_form::bgzf : vcf_file_form::text;
    vcf_file out;
    if (!out.open(path, file_form, index_path, min_shift, header, reason)) return false;
    const std::vector<bool>& male = *run.males;
    // std::vector<bool> packs its flags into bits and has no bool array to point to, so the flags
    // are unpacked once for use by every haploid record.
    std::unique_ptr<bool[]> males(new bool[n > 0 ? size_t(n) : 1]);
    for (int p = 0; p < n; ++p) males[size_t(p)] = male[size_t(p)];
    genotype_rows scratch;
    const genotype_rows* rows = nullptr;
    for (int c = 0; c < ncols; ++c) {
        // The next fetch starts where the returned block ends, not after the number asked for, so
        // a block holding all variants is fetched once. With 2,500 columns and blocks of 1,000,
        // the fetches start at 0, 1,000 and 2,000, the last asking for 500.
        if (rows == nullptr || c == rows->first + rows->variants) {
            rows = run.block(c, std::min(run.block_variants, ncols - c), scratch);
            if (rows == nullptr) {
                reason = "";
                return false;
            }
        }
        const plink_variant& v = map[static_cast<size_t>(c)];
        vcf_variant record;
        record.contig = vcf_contig(v);
        record.pos = v.bp;
        record.id = v.name;
        record.alleles = run.tops[static_cast<size_t>(c)];
        record.af = vcf_model_alt_frequency(script, c);
        // The row is asked for by the column's number in the run, not by its offset within the
        // block.
        record.code_chunks = rows->row(c);
        record.haploid = vcf_hemizygous_column(script, c) ? males.get() : nullptr;
        if (!out.write(record, reason)) return false;
    }
    // Closing can still fail, so its result decides whether the file counts as written.
    return out.close(reason);
}

void write_vcf_pheno(std::ostream& stream, const run_script& script, const pedigree_data& ped, bool with_header) {
    const int qtl = trait_locus_column(script);
    text_buffer out;
    if (with_header) out << "FID\tIID\tSEX\tTWIN\tTRAIT" << (qtl >= 0 ? "\tQTL" : "") << '\n';
    const int n = static_cast<int>(ped.persons.size());
    for (int i = 0; i < n; ++i) {
        const person_record& p = ped.persons[i];
        out << p.famno << '\t' << p.id << '\t' << p.sex << '\t' << p.twin << '\t';
        write_plink_phenotype(out, script, p);
        if (qtl >= 0) {
            // One untyped copy is enough for NA. A hemizygous male stored as 2 and 2 counts once
            // and gives 1, where a female with the same alleles gives 2 and one with 1 and 2 gives
            // 1.
            const int a = ped.allele(i, qtl, 0), b = ped.allele(i, qtl, 1);
            if (a == 0 || b == 0) out << "\tNA";
            else if (p.sex == 1 && vcf_hemizygous_column(script, qtl)) out << '\t' << (a == 2 ? 1 : 0);
            else out << '\t' << (a == 2) + (b == 2);
        }
        out << '\n';
    }
    out.put(stream);
}

namespace {

// A line a person: family, sample, father's and mother's samples (or 0), sex and phenotype,
// separated by `sep`, after the header line when there is one.
void write_sample_lines(std::ostream& stream, const run_script& script, const pedigree_data& ped, char sep,
                        const char* header) {
    text_buffer out;
    // The null test is needed because text_buffer makes a string_view of the pointer, which must
    // not be null.
    if (header != nullptr) out << header;
    for (const person_record& p : ped.persons) {
        out << p.famno << sep;
        put_sample(out, p, p.id);
        out << sep;
        // Parents are named with the person's own family number, so they match the sample names of
        // that family; id 0 comes out as a bare "0".
        put_sample(out, p, p.father);
        out << sep;
        put_sample(out, p, p.mother);
        out << sep << p.sex << sep;
        write_plink_phenotype(out, script, p);
        out << '\n';
    }
    out.put(stream);
}

}  // namespace

void write_vcf_ped(std::ostream& stream, const run_script& script, const pedigree_data& ped) {
    write_sample_lines(stream, script, ped, ' ', nullptr);
}

void write_vcf_psam(std::ostream& stream, const run_script& script, const pedigree_data& ped, bool with_header) {
    // The header text has its tabs built in and must keep the same separator and field order as
    // the lines of write_sample_lines.
    write_sample_lines(stream, script, ped, '\t', with_header ? "#FID\tIID\tPAT\tMAT\tSEX\tTRAIT\n" : nullptr);
}

}  // namespace kr
