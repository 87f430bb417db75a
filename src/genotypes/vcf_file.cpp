// VCF and BCF through htslib: the header with its format and info lines, phased genotype rows, the index.
#include "genotypes/vcf_file.h"
#include "genotypes/vcf_spill.h"

#include <htslib/bgzf.h>
#include <htslib/hfile.h>
#include <htslib/hts.h>
#include <htslib/hts_log.h>
#include <htslib/kstring.h>
#include <htslib/vcf.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kr {

namespace {

// The errno of a failed htslib call, or a description of the step when it left none.
std::string failure_reason(int error, const char* step) {
    if (error != 0) return std::strerror(error);
    return std::string("htslib could not write the ") + step;
}

constexpr const char* af_line =
    "##INFO=<ID=AF,Number=A,Type=Float,Description=\"Frequency of each ALT allele in the simulation model\">";
constexpr const char* gt_line =
    "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype: the copy from the father|the copy from the "
    "mother; a founder's two copies in the order the pedigree file stores them\">";
constexpr const char* column_line = "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO";

// The GT text of allele number k (0 missing): "." or k - 1.
struct allele_texts {
    char text[256][4] = {};
    unsigned char size[256] = {};
    allele_texts() {
        text[0][0] = '.';
        size[0] = 1;
        for (int k = 1; k < 256; ++k) size[k] = static_cast<unsigned char>(std::snprintf(text[k], 4, "%d", k - 1));
    }
};
const allele_texts& gt_texts() {
    static const allele_texts t;
    return t;
}

}  // namespace

struct vcf_state {
    bcf_hdr_t* hdr = nullptr;       // BCF: the whole header; VCF: its lines without the samples
    htsFile* fp = nullptr;
    bcf1_t* rec = nullptr;          // BCF's record
    bool text = false;              // VCF written by this writer's text
    bool indexed = false;
    bool failed = false;
    size_t samples = 0;
    std::vector<int32_t> gt;
    std::string line;               // a text record's fields before its genotypes
    std::vector<char> chunk;        // a text record on its way
    ~vcf_state() {
        if (rec != nullptr) bcf_destroy(rec);
        if (fp != nullptr) hts_close(fp);
        if (hdr != nullptr) bcf_hdr_destroy(hdr);
    }
    // Text into the file as htslib's VCF writer puts it there.
    bool put(const char* data, size_t size) {
        if (size == 0) return true;
        if (fp->format.compression != no_compression) return bgzf_write(fp->fp.bgzf, data, size) == ssize_t(size);
        return hwrite(fp->fp.hfile, data, size) == ssize_t(size);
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
    s.text = form != vcf_file_form::bcf;
    s.hdr = bcf_hdr_init("w");
    if (s.hdr == nullptr) {
        reason = failure_reason(errno, "header");
        return false;
    }
    bool ok = bcf_hdr_set_version(s.hdr, "VCFv4.3") == 0;
    for (const std::string& l : header.lines) ok = ok && bcf_hdr_append(s.hdr, l.c_str()) == 0;
    ok = ok && bcf_hdr_append(s.hdr, af_line) == 0;
    ok = ok && bcf_hdr_append(s.hdr, gt_line) == 0;
    vcf_samples* const gathered = header.gathered;
    if (gathered != nullptr && gathered->failed_) {
        reason = failure_reason(errno, "header");
        return false;
    }
    if (!s.text) {
        // BCF: htslib's header holds everything, the samples included.
        for (const std::string& l : header.trailing) ok = ok && bcf_hdr_append(s.hdr, l.c_str()) == 0;
        for (const std::string& name : header.samples) ok = ok && bcf_hdr_add_sample(s.hdr, name.c_str()) == 0;
        if (gathered != nullptr) {
            std::string l;
            ok = ok && gathered->lines_->each('\n', [&](std::string_view line) {
                return bcf_hdr_append(s.hdr, l.assign(line).c_str()) == 0;
            });
            ok = ok && gathered->names_->each('\t', [&](std::string_view name) {
                return bcf_hdr_add_sample(s.hdr, l.assign(name).c_str()) == 0;
            });
        }
    }
    ok = ok && bcf_hdr_sync(s.hdr) == 0;
    if (!s.text) s.samples = static_cast<size_t>(bcf_hdr_nsamples(s.hdr));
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
    const char* step = "header";
    errno = 0;
    if (s.text) {
        // The lines as htslib formats them, less its column line; the trailing lines as they come,
        // the samples after them on the column line; one flush of a bgzf file after it all, as
        // htslib's own header writer does.
        // The file's format as htslib's header writer leaves it, so that its index is a VCF's.
        s.fp->format.category = variant_data;
        s.fp->format.format = vcf;
        kstring_t meta = {0, 0, nullptr};
        ok = bcf_hdr_format(s.hdr, 0, &meta) == 0;
        std::string_view text(meta.s != nullptr ? meta.s : "", meta.l);
        while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
        const size_t columns = text.rfind(column_line);
        ok = ok && columns != std::string_view::npos && s.put(text.data(), columns);
        free(meta.s);
        auto put = [&](const char* d, size_t n) { return s.put(d, n); };
        for (const std::string& l : header.trailing) ok = ok && s.put(l.data(), l.size()) && s.put("\n", 1);
        if (gathered != nullptr) ok = ok && gathered->lines_->replay(put);
        ok = ok && s.put(column_line, std::strlen(column_line));
        s.samples = header.samples.size() + (gathered != nullptr ? gathered->count() : 0);
        if (s.samples > 0) ok = ok && s.put("\tFORMAT", 7);
        for (const std::string& name : header.samples) ok = ok && s.put("\t", 1) && s.put(name.data(), name.size());
        if (gathered != nullptr) ok = ok && gathered->names_->replay(put);
        ok = ok && s.put("\n", 1);
        if (ok && s.fp->format.compression != no_compression) ok = bgzf_flush(s.fp->fp.bgzf) == 0;
    } else {
        s.rec = bcf_init();
        ok = s.rec != nullptr && bcf_hdr_write(s.fp, s.hdr) == 0;
    }
    if (ok && !index_path.empty()) {
        step = "index";
        ok = bcf_idx_init(s.fp, s.hdr, min_shift, index_path.c_str()) == 0;
        s.indexed = ok;
    }
    if (!ok) {
        reason = failure_reason(errno, step);
        return false;
    }
    if (!s.text) s.gt.resize(2 * s.samples);
    s.failed = false;
    return true;
}

namespace {

// A text record is put together in a buffer of this size and handed over a buffer at a time;
// larger than a bgzf block, so that a record that fills a buffer would not fit in any block.
constexpr size_t record_chunk = size_t(1) << 17;
static_assert(record_chunk > BGZF_BLOCK_SIZE);
constexpr size_t sample_room = 32;   // the most a sample's genotype takes, with its tab

// Allele number k as a GT copy: "." when missing, else k - 1.
char* put_allele(char* at, int k) {
    const allele_texts& t = gt_texts();
    if (k >= 0 && k < 256) {
        std::memcpy(at, t.text[k], 4);
        return at + t.size[k];
    }
    return at + std::snprintf(at, 12, "%d", k - 1);
}

}  // namespace

bool vcf_file::write(const vcf_variant& v, std::string& reason) {
    if (!s_ || s_->failed) {
        reason = failure_reason(0, "records");
        return false;
    }
    vcf_state& s = *s_;
    errno = 0;
    const size_t n = s.samples;
    const float af = static_cast<float>(v.af);
    const bool with_af = std::isfinite(af) && v.alleles == 2;
    auto pair = [&](size_t p) {
        if (v.codes != nullptr) return std::pair<int, int>(v.codes[p] & 255, v.codes[p] >> 8);
        if (v.code_chunks != nullptr) {
            const uint16_t c = v.code_chunks[p >> code_chunk_shift][p & ((size_t(1) << code_chunk_shift) - 1)];
            return std::pair<int, int>(c & 255, c >> 8);
        }
        return std::pair<int, int>(v.pairs[2 * p], v.pairs[2 * p + 1]);
    };
    bool ok = true;
    if (s.text) {
        const int rid = bcf_hdr_name2id(s.hdr, v.contig.c_str());
        std::string& l = s.line;
        l.clear();
        l.append(v.contig).append("\t").append(std::to_string(v.pos)).append("\t").append(v.id).append("\t");
        l.append(vcf_allele_text(1)).append("\t");
        for (int k = 2; k <= v.alleles; ++k) l.append(k > 2 ? "," : "").append(vcf_allele_text(k));
        if (v.alleles < 2) l.append(".");
        l.append("\t.\t.\t");
        if (with_af) {
            kstring_t f = {0, 0, nullptr};
            ok = kputd(af, &f) >= 0;
            l.append("AF=").append(f.s != nullptr ? f.s : "", f.l);
            free(f.s);
        } else {
            l.append(".");
        }
        if (n > 0) l.append("\tGT");
        // The line a buffer at a time: the first decides, as htslib's VCF writer does with the
        // whole line, whether the bgzf block is cut before it (a line longer than a buffer is
        // longer than a block, and so is always begun on a new one).
        std::vector<char>& buf = s.chunk;
        buf.resize(std::max(record_chunk, l.size() + sample_room + 1));
        std::memcpy(buf.data(), l.data(), l.size());
        char* at = buf.data() + l.size();
        const bool compressed = s.fp->format.compression != no_compression;
        bool first = true;
        auto hand_over = [&] {
            const size_t size = static_cast<size_t>(at - buf.data());
            if (first && compressed) ok = ok && bgzf_flush_try(s.fp->fp.bgzf, ssize_t(size)) == 0;
            first = false;
            ok = ok && s.put(buf.data(), size);
            at = buf.data();
        };
        ok = ok && rid >= 0;
        char* const last = buf.data() + buf.size() - sample_room - 1;
        for (size_t p = 0; p < n && ok; ++p) {
            if (at > last) hand_over();
            const auto [a, b] = pair(p);
            *at++ = '\t';
            at = put_allele(at, a);
            if (v.haploid != nullptr && v.haploid[p]) continue;
            *at++ = '|';
            at = put_allele(at, b);
        }
        *at++ = '\n';
        hand_over();
        if (ok && s.fp->idx != nullptr) {
            const int tid = hts_idx_tbi_name(s.fp->idx, rid, v.contig.c_str());
            ok = tid >= 0 && hts_idx_push(s.fp->idx, tid, v.pos - 1, v.pos, bgzf_tell(s.fp->fp.bgzf), 1) == 0;
        }
    } else {
        bcf_clear(s.rec);
        s.rec->rid = bcf_hdr_name2id(s.hdr, v.contig.c_str());
        s.rec->pos = v.pos - 1;
        std::string alleles = vcf_allele_text(1);
        for (int k = 2; k <= v.alleles; ++k) alleles += "," + vcf_allele_text(k);
        ok = s.rec->rid >= 0 && bcf_update_id(s.hdr, s.rec, v.id.c_str()) == 0 &&
             bcf_update_alleles_str(s.hdr, s.rec, alleles.c_str()) == 0;
        if (ok && with_af) ok = bcf_update_info_float(s.hdr, s.rec, "AF", &af, 1) == 0;
        for (size_t p = 0; p < n; ++p) {
            const auto [a, b] = pair(p);
            s.gt[2 * p] = bcf_gt_unphased(a - 1);   // 0: missing
            s.gt[2 * p + 1] = v.haploid != nullptr && v.haploid[p] ? bcf_int32_vector_end : bcf_gt_phased(b - 1);
        }
        ok = ok && bcf_update_genotypes(s.hdr, s.rec, s.gt.data(), int(2 * n)) == 0 && bcf_write(s.fp, s.hdr, s.rec) == 0;
    }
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
