// Writer of VCF and BCF through htslib: the header with contigs, ALT and PEDIGREE lines, phased genotypes, the index.
#include "tools/export/vcf_writer.h"

#include <htslib/hts.h>
#include <htslib/hts_log.h>
#include <htslib/vcf.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "tools/export/plink_export.h"

namespace kr {

namespace {

// The errno of a failed htslib call, or a description of the step when it left none.
std::string failure_reason(int error, const char* step) {
    if (error != 0) return std::strerror(error);
    return std::string("htslib could not write the ") + step;
}

}  // namespace

bool write_vcf(const std::string& path, vcf_form form, const std::string& index_path, int min_shift,
               const run_script& script, const vcf_run& run, std::string& reason) {
    hts_set_log_level(HTS_LOG_OFF);
    const std::vector<plink_variant> map = plink_map(script);
    const int n = run.persons;
    const int ncols = static_cast<int>(script.columns.size());

    bcf_hdr_t* hdr = bcf_hdr_init("w");
    if (hdr == nullptr) {
        reason = failure_reason(errno, "header");
        return false;
    }
    std::vector<std::string> lines;
    lines.push_back("##source=kinroll-export");
    // Contigs in the order of the records, each as long as its last position.
    std::vector<std::pair<std::string, long long>> contigs;
    for (const plink_variant& v : map) {
        const std::string name = vcf_chromosome(v.chromosome);
        if (contigs.empty() || contigs.back().first != name) contigs.push_back({name, v.bp});
        else contigs.back().second = std::max(contigs.back().second, v.bp);
    }
    for (const auto& [name, length] : contigs)
        lines.push_back("##contig=<ID=" + name + ",length=" + std::to_string(length) + ">");
    int top = 1;
    const std::vector<int>& tops = run.tops;
    for (int c = 0; c < ncols; ++c) top = std::max(top, tops[static_cast<size_t>(c)]);
    for (int k = 5; k <= top; ++k)
        lines.push_back("##ALT=<ID=M" + std::to_string(k) + ",Description=\"Marker allele " + std::to_string(k) + "\">");
    lines.push_back("##INFO=<ID=AF,Number=A,Type=Float,Description=\"Frequency of each ALT allele in the simulation "
                    "model\">");
    lines.push_back("##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype: the copy from the father|the copy "
                    "from the mother; a founder's two copies in the order the pedigree file stores them\">");
    bool ok = bcf_hdr_set_version(hdr, "VCFv4.3") == 0;
    for (const std::string& l : lines) ok = ok && bcf_hdr_append(hdr, l.c_str()) == 0;
    // The persons' lines and samples in one reading; the males, for the hemizygous columns.
    std::vector<bool> male;
    male.reserve(static_cast<size_t>(n));
    const bool read = run.each_person([&](const person_record& p) {
        male.push_back(p.sex == 1);
        if (run.pedigree_lines && !p.founder()) {
            const std::string line = "##PEDIGREE=<ID=" + vcf_sample(p) + ",Father=" + std::to_string(p.famno) + "_" +
                                     std::to_string(p.father) + ",Mother=" + std::to_string(p.famno) + "_" +
                                     std::to_string(p.mother) + ">";
            ok = ok && bcf_hdr_append(hdr, line.c_str()) == 0;
        }
        ok = ok && bcf_hdr_add_sample(hdr, vcf_sample(p).c_str()) == 0;
    });
    ok = ok && bcf_hdr_sync(hdr) == 0;
    if (!read || !ok || static_cast<int>(male.size()) != n) {
        reason = read ? failure_reason(0, "header") : "";
        bcf_hdr_destroy(hdr);
        return false;
    }

    const char* mode = form == vcf_form::bcf ? "wb" : form == vcf_form::bgzf ? "wz" : "w";
    errno = 0;
    htsFile* fp = hts_open(path.c_str(), mode);
    if (fp == nullptr) {
        reason = failure_reason(errno, "file");
        bcf_hdr_destroy(hdr);
        return false;
    }
    bcf1_t* rec = bcf_init();
    std::vector<int32_t> gt(static_cast<size_t>(2 * n));
    const char* step = "header";
    errno = 0;
    ok = rec != nullptr && bcf_hdr_write(fp, hdr) == 0;
    if (ok && !index_path.empty()) {
        step = "index";
        ok = bcf_idx_init(fp, hdr, min_shift, index_path.c_str()) == 0;
    }
    genotype_rows rows;
    bool filled = true;
    for (int c = 0; ok && c < ncols; ++c) {
        if (c == rows.first + rows.variants || rows.variants == 0) {
            rows.size_for(n, c, std::min(run.block_variants, ncols - c));
            filled = run.fill(rows);
            ok = filled;
            if (!ok) break;
        }
        step = "records";
        const plink_variant& v = map[c];
        bcf_clear(rec);
        rec->rid = bcf_hdr_name2id(hdr, vcf_chromosome(v.chromosome).c_str());
        rec->pos = v.bp - 1;
        std::string alleles = vcf_allele(1);
        for (int k = 2; k <= tops[c]; ++k) alleles += "," + vcf_allele(k);
        ok = bcf_update_id(hdr, rec, v.name.c_str()) == 0 && bcf_update_alleles_str(hdr, rec, alleles.c_str()) == 0;
        const float af = static_cast<float>(vcf_model_alt_frequency(script, c));
        if (ok && std::isfinite(af) && tops[c] == 2) ok = bcf_update_info_float(hdr, rec, "AF", &af, 1) == 0;
        const bool x = vcf_hemizygous_column(script, c);
        for (int p = 0; p < n; ++p) {
            const int a = rows.paternal(c, p), b = rows.maternal(c, p);
            if (x && male[static_cast<size_t>(p)]) {
                gt[2 * p] = bcf_gt_unphased(a - 1);  // untyped: missing
                gt[2 * p + 1] = bcf_int32_vector_end;
            } else {
                gt[2 * p] = bcf_gt_unphased(a - 1);
                gt[2 * p + 1] = bcf_gt_phased(b - 1);
            }
        }
        ok = ok && bcf_update_genotypes(hdr, rec, gt.data(), 2 * n) == 0 && bcf_write(fp, hdr, rec) == 0;
    }
    if (ok && !index_path.empty()) {
        step = "index";
        ok = bcf_idx_save(fp) == 0;
    }
    int error = ok ? 0 : errno;
    if (rec != nullptr) bcf_destroy(rec);
    errno = 0;
    if (hts_close(fp) != 0 && ok) {
        ok = false;
        error = errno;
        step = "file";
    }
    bcf_hdr_destroy(hdr);
    if (!ok) reason = filled ? failure_reason(error, step) : "";
    return ok;
}

}  // namespace kr
