// VCF and BCF through htslib: the header with its format and info lines, phased genotype rows, the index.
#include "genotypes/vcf_file.h"

#include <htslib/hts.h>
#include <htslib/hts_log.h>
#include <htslib/vcf.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace kr {

namespace {

// The errno of a failed htslib call, or a description of the step when it left none.
std::string failure_reason(int error, const char* step) {
    if (error != 0) return std::strerror(error);
    return std::string("htslib could not write the ") + step;
}

}  // namespace

struct vcf_state {
    bcf_hdr_t* hdr = nullptr;
    htsFile* fp = nullptr;
    bcf1_t* rec = nullptr;
    bool indexed = false;
    bool failed = false;
    std::vector<int32_t> gt;
    ~vcf_state() {
        if (rec != nullptr) bcf_destroy(rec);
        if (fp != nullptr) hts_close(fp);
        if (hdr != nullptr) bcf_hdr_destroy(hdr);
    }
};

bool vcf_built() { return true; }

vcf_file::vcf_file() = default;
vcf_file::~vcf_file() = default;

bool vcf_file::open(const std::string& path, vcf_file_form form, const std::string& index_path, int min_shift,
                    const vcf_header& header, std::string& reason) {
    hts_set_log_level(HTS_LOG_OFF);
    s_ = std::make_unique<vcf_state>();
    vcf_state& s = *s_;
    s.failed = true;
    s.hdr = bcf_hdr_init("w");
    if (s.hdr == nullptr) {
        reason = failure_reason(errno, "header");
        return false;
    }
    bool ok = bcf_hdr_set_version(s.hdr, "VCFv4.3") == 0;
    for (const std::string& l : header.lines) ok = ok && bcf_hdr_append(s.hdr, l.c_str()) == 0;
    ok = ok && bcf_hdr_append(s.hdr, "##INFO=<ID=AF,Number=A,Type=Float,Description=\"Frequency of each ALT allele "
                                     "in the simulation model\">") == 0;
    ok = ok && bcf_hdr_append(s.hdr, "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype: the copy from the "
                                     "father|the copy from the mother; a founder's two copies in the order the "
                                     "pedigree file stores them\">") == 0;
    for (const std::string& l : header.trailing) ok = ok && bcf_hdr_append(s.hdr, l.c_str()) == 0;
    for (const std::string& name : header.samples) ok = ok && bcf_hdr_add_sample(s.hdr, name.c_str()) == 0;
    ok = ok && bcf_hdr_sync(s.hdr) == 0;
    if (!ok) {
        reason = failure_reason(0, "header");
        return false;
    }
    const char* mode = form == vcf_file_form::bcf ? "wb" : form == vcf_file_form::bgzf ? "wz" : "w";
    errno = 0;
    s.fp = hts_open(path.c_str(), mode);
    if (s.fp == nullptr) {
        reason = failure_reason(errno, "file");
        return false;
    }
    s.rec = bcf_init();
    const char* step = "header";
    errno = 0;
    ok = s.rec != nullptr && bcf_hdr_write(s.fp, s.hdr) == 0;
    if (ok && !index_path.empty()) {
        step = "index";
        ok = bcf_idx_init(s.fp, s.hdr, min_shift, index_path.c_str()) == 0;
        s.indexed = ok;
    }
    if (!ok) {
        reason = failure_reason(errno, step);
        return false;
    }
    s.gt.resize(2 * header.samples.size());
    s.failed = false;
    return true;
}

bool vcf_file::write(const vcf_variant& v, std::string& reason) {
    if (!s_ || s_->failed) {
        reason = failure_reason(0, "records");
        return false;
    }
    vcf_state& s = *s_;
    errno = 0;
    bcf_clear(s.rec);
    s.rec->rid = bcf_hdr_name2id(s.hdr, v.contig.c_str());
    s.rec->pos = v.pos - 1;
    std::string alleles = vcf_allele_text(1);
    for (int k = 2; k <= v.alleles; ++k) alleles += "," + vcf_allele_text(k);
    bool ok = s.rec->rid >= 0 && bcf_update_id(s.hdr, s.rec, v.id.c_str()) == 0 &&
              bcf_update_alleles_str(s.hdr, s.rec, alleles.c_str()) == 0;
    const float af = static_cast<float>(v.af);
    if (ok && std::isfinite(af) && v.alleles == 2) ok = bcf_update_info_float(s.hdr, s.rec, "AF", &af, 1) == 0;
    const size_t n = s.gt.size() / 2;
    for (size_t p = 0; p < n; ++p) {
        const int a = v.pairs[2 * p], b = v.pairs[2 * p + 1];
        if (v.haploid != nullptr && v.haploid[p]) {
            s.gt[2 * p] = bcf_gt_unphased(a - 1);   // 0: missing
            s.gt[2 * p + 1] = bcf_int32_vector_end;
        } else {
            s.gt[2 * p] = bcf_gt_unphased(a - 1);
            s.gt[2 * p + 1] = bcf_gt_phased(b - 1);
        }
    }
    ok = ok && bcf_update_genotypes(s.hdr, s.rec, s.gt.data(), int(2 * n)) == 0 && bcf_write(s.fp, s.hdr, s.rec) == 0;
    if (!ok) {
        s.failed = true;
        reason = failure_reason(errno, "records");
    }
    return ok;
}

bool vcf_file::close(std::string& reason) {
    if (!s_) return true;
    vcf_state& s = *s_;
    bool ok = !s.failed;
    int error = 0;
    const char* step = "records";
    if (ok && s.indexed) {
        step = "index";
        errno = 0;
        ok = bcf_idx_save(s.fp) == 0;
        if (!ok) error = errno;
    }
    if (s.rec != nullptr) bcf_destroy(s.rec);
    s.rec = nullptr;
    errno = 0;
    if (s.fp != nullptr && hts_close(s.fp) != 0 && ok) {
        ok = false;
        error = errno;
        step = "file";
    }
    s.fp = nullptr;
    if (!ok && !s.failed) reason = failure_reason(error, step);
    s_.reset();
    return ok;
}

}  // namespace kr
