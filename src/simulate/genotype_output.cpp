// Genotypes to PLINK's binary files, BCF or bgzipped VCF, through a family-major store on disk.
#include "simulate/genotype_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "genotypes/plink_bed.h"
#include "genotypes/vcf_file.h"
#include "model/family_shapes.h"
#include "model/map_file.h"
#include "model/run_record_fields.h"
#include "simulate/family_alleles.h"
#include "simulate/map_transmission.h"
#include "text/layout.h"
#include "text/whole_files.h"

namespace kr {

namespace {

// The pedigree file's name without a final ".ped".
std::string prefix_of(const model_settings& m) { return run_file_name(m.pedigree_file.view(), ""); }


// A nominal base-pair position of one megabase per centimorgan, kept positive and increasing (as
// kinroll-export gives the markers of a run).
constexpr double bp_per_cm = 1.0e6;
constexpr long long bp_limit = 2000000000;
// Positions beyond this need a CSI index rather than tabix's.
constexpr long long tabix_limit = (1LL << 29) - 1;

// The nominal position of cM, kept above the last one.
long long nominal_bp(double cm, long long last_bp) {
    const double wanted = std::round(cm * bp_per_cm) + 1;
    const long long bp = wanted >= 1 && wanted <= double(bp_limit) ? static_cast<long long>(wanted)
                         : wanted > double(bp_limit)               ? bp_limit
                                                                   : 1;
    return std::max(bp, last_bp + 1);
}

std::vector<variant_site> sites_of(const model_settings& m, const transmit_plan& plan) {
    std::vector<variant_site> sites;
    long long last_bp = 0;
    if (m.map_file) {
        // The map file's names, chromosomes and base pairs; a marker without its base pair at the
        // nominal position of its cM.
        const map_file_data& d = *m.map_file;
        sites.resize(size_t(d.markers()));
        int32_t chromosome = -1;
        for (size_t k = 0; k < sites.size(); ++k) {
            variant_site& s = sites[k];
            const int32_t c = d.chromosome[k];
            if (c != chromosome) last_bp = 0;
            chromosome = c;
            s.chromosome = s.bim_chromosome = d.chromosomes[size_t(c)].name;
            s.x = d.chromosomes[size_t(c)].x;
            s.name = std::string(d.name(int64_t(k)));
            s.cm = d.cm[k];
            s.bp = d.bp[k] >= 1 ? d.bp[k] : nominal_bp(s.cm, last_bp);
            last_bp = s.bp;
        }
        return sites;
    }
    for (int k = 0; k < marker_count(plan); ++k) {
        const int locus = k + 1 < plan.cut ? k + 1 : k + 2;
        variant_site s;
        s.x = plan.xlinked;
        char name[24];
        std::snprintf(name, sizeof name, "marker%03d", k + 1);
        s.name = name;
        s.cm = m.map.locus_pos[locus];
        s.chromosome = plan.xlinked ? "X" : "1";
        s.bim_chromosome = plan.xlinked ? "23" : "1";
        s.bp = nominal_bp(s.cm, last_bp);
        last_bp = s.bp;
        sites.push_back(s);
    }
    return sites;
}

// The highest allele number the markers can show: perfect markers show the founders' copies.
int top_allele(const model_settings& m, const marker_facts& facts) {
    int top = 0;
    bool perfect = false;
    for (const uint16_t a : facts.alleles) {
        top = std::max(top, int(a));
        perfect = perfect || a == 0;
    }
    if (!perfect) return top;
    int founders = max_founders;
    if (m.shapes)
        for (const file_shape& f : m.shapes->shapes) founders = std::max(founders, int(f.founders));
    return std::max(top, 2 * founders);
}


bool whole_read(int fd, unsigned char* p, size_t n, off_t at) {
    while (n > 0) {
        const ssize_t r = ::pread(fd, p, n, at);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
        at += r;
    }
    return true;
}

std::string system_reason() { return errno != 0 ? std::strerror(errno) : "the file could not be written"; }

// Memory for a chunk of markers of every family while the store is transposed.
constexpr size_t chunk_budget = size_t(32) << 20;   // twice over for PLINK's rows
// Markers of a family made at once before they are packed.
constexpr int family_chunk = 4096;

}  // namespace

int store_bits(int top) { return top <= 3 ? 2 : top <= 15 ? 4 : top <= 255 ? 8 : 16; }

// The store: one file, unlinked as soon as it is made, each family's markers in map order, each
// marker's pairs of the family's persons packed `bits` bits an allele from the low bits up, a
// marker starting on a byte.
struct genotype_store {
    int fd = -1;
    int bits = 2;
    bool codes = false;   // .bed codes, 2 bits a person (map_bed_codes), in place of alleles
    int markers = 0;
    int64_t bytes = 0;
    int64_t persons = 0;
    std::vector<int64_t> offset;   // each family's first byte
    std::vector<int32_t> size;     // its persons
    ~genotype_store() {
        if (fd >= 0) ::close(fd);
    }
    size_t marker_bytes(int family_persons) const {
        return codes ? (size_t(family_persons) + 3) / 4 : (size_t(family_persons) * 2 * size_t(bits) + 7) / 8;
    }
};

namespace {

void pack(const uint16_t* values, size_t n, int bits, unsigned char* out) {
    if (bits == 16) {
        for (size_t i = 0; i < n; ++i) {
            out[2 * i] = static_cast<unsigned char>(values[i] & 0xff);
            out[2 * i + 1] = static_cast<unsigned char>(values[i] >> 8);
        }
        return;
    }
    const size_t per_byte = size_t(8 / bits);
    for (size_t i = 0, b = 0; i < n; ++b) {
        unsigned v = 0;
        for (size_t j = 0; j < per_byte && i < n; ++j, ++i) v |= unsigned(values[i]) << (j * size_t(bits));
        out[b] = static_cast<unsigned char>(v);
    }
}

void unpack(const unsigned char* in, size_t n, int bits, uint16_t* values) {
    if (bits == 16) {
        for (size_t i = 0; i < n; ++i) values[i] = uint16_t(in[2 * i] | in[2 * i + 1] << 8);
        return;
    }
    const size_t per_byte = size_t(8 / bits);
    const unsigned mask = (1u << bits) - 1;
    for (size_t i = 0, b = 0; i < n; ++b)
        for (size_t j = 0; j < per_byte && i < n; ++j, ++i) values[i] = uint16_t((in[b] >> (j * size_t(bits))) & mask);
}

// A family's chunk of markers added at the store's end.
bool append_to_store(genotype_store& s, const std::vector<unsigned char>& chunk, std::string& reason) {
    errno = 0;
    if (!write_fully(s.fd, chunk.data(), chunk.size())) {
        reason = "cannot write the genotype store: " + system_reason();
        return false;
    }
    s.bytes += int64_t(chunk.size());
    return true;
}

}  // namespace

namespace {

// The .bed codes of a store byte's two persons (4 bits, the first person's low), by the allele
// that is the .bim's allele 2: 1 (only allele 1 seen) or 2.
struct packed_codes {
    unsigned char of[2][256];
    packed_codes() {
        for (int a2 = 1; a2 <= 2; ++a2)
            for (int b = 0; b < 256; ++b) {
                unsigned codes = 0;
                for (int h = 0; h < 2; ++h) {
                    const int v = (b >> (4 * h)) & 15, x = v & 3, y = v >> 2;
                    const unsigned code = x == 0 ? 1u : (y == 0 || x == y) ? (x == a2 ? 3u : 0u) : 2u;
                    codes |= code << (2 * h);
                }
                of[a2 - 1][b] = static_cast<unsigned char>(codes);
            }
    }
};
const packed_codes codes_of_bytes;

}  // namespace

bed_alleles bed_row_packed(const unsigned char* row, size_t bytes, const int32_t* persons, size_t families, bool even,
                           unsigned char* out) {
    // The alleles seen: a 2-bit field of 1 (low bit alone) or of 2 (high bit alone); a shift by one
    // moves no high bit into another field's low place.
    constexpr uint64_t lows = 0x5555555555555555ull;
    uint64_t seen1 = 0, seen2 = 0;
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t w;
        std::memcpy(&w, row + i, 8);
        seen1 |= w & ~(w >> 1) & lows;
        seen2 |= (w >> 1) & ~w & lows;
    }
    for (; i < bytes; ++i) {
        const uint64_t w = row[i];
        seen1 |= w & ~(w >> 1) & lows;
        seen2 |= (w >> 1) & ~w & lows;
    }
    const bed_alleles a = seen2 ? bed_alleles{seen1 ? 1 : 0, 2} : bed_alleles{0, seen1 ? 1 : 0};
    const unsigned char* table = codes_of_bytes.of[a.a2 == 2 ? 1 : 0];
    if (even) {   // four persons an output byte, from two bytes of the row
        size_t k = 0;
        for (; k + 2 <= bytes; k += 2) *out++ = static_cast<unsigned char>(table[row[k]] | table[row[k + 1]] << 4);
        if (k < bytes) *out = table[row[k]];
        return a;
    }
    uint64_t acc = 0;
    int bits = 0;
    auto put = [&](unsigned codes, int n) {   // n bits of codes after those held
        acc |= uint64_t(codes) << bits;
        bits += n;
        if (bits >= 32) {
            for (int q = 0; q < 4; ++q) *out++ = static_cast<unsigned char>(acc >> (8 * q));
            acc >>= 32;
            bits -= 32;
        }
    };
    const unsigned char* b = row;
    for (size_t f = 0; f < families; ++f) {
        for (int32_t j = 0; j < persons[f] / 2; ++j) put(table[*b++], 4);
        if (persons[f] % 2 != 0) put(table[*b++ & 15] & 3u, 2);   // the last person alone in its byte
    }
    for (; bits > 0; bits -= 8, acc >>= 8) *out++ = static_cast<unsigned char>(acc);
    return a;
}

bed_alleles bed_row_codes(const unsigned char* row, const int32_t* persons, size_t families, bool whole,
                          unsigned char* out) {
    size_t n = 0;   // persons
    for (size_t f = 0; f < families; ++f) n += size_t(persons[f]);
    const size_t bytes = bed_row_bytes(int(n));
    if (whole) {
        std::memcpy(out, row, bytes);
    } else {
        uint64_t acc = 0;
        int bits = 0;
        unsigned char* o = out;
        const unsigned char* b = row;
        for (size_t f = 0; f < families; ++f) {
            for (int32_t j = 0; j < persons[f] / 4; ++j) {
                acc |= uint64_t(*b++) << bits;
                bits += 8;
                if (bits >= 32) {
                    for (int q = 0; q < 4; ++q) *o++ = static_cast<unsigned char>(acc >> (8 * q));
                    acc >>= 32;
                    bits -= 32;
                }
            }
            if (const int rest = persons[f] % 4; rest != 0) {   // the last persons alone in their byte
                acc |= uint64_t(*b++ & ((1u << (2 * rest)) - 1)) << bits;
                bits += 2 * rest;
                if (bits >= 32) {
                    for (int q = 0; q < 4; ++q) *o++ = static_cast<unsigned char>(acc >> (8 * q));
                    acc >>= 32;
                    bits -= 32;
                }
            }
        }
        for (; bits > 0; bits -= 8, acc >>= 8) *o++ = static_cast<unsigned char>(acc);
    }
    // Allele 2 seen: a code with its high bit (10, 11); allele 1: a person's code with its low bit
    // 0 (00, 10), the places past the last person left out.
    constexpr uint64_t lows = 0x5555555555555555ull;
    uint64_t seen1 = 0, seen2 = 0;
    const size_t full = n / 4;   // bytes of four persons
    size_t i = 0;
    for (; i + 8 <= full; i += 8) {
        uint64_t w;
        std::memcpy(&w, out + i, 8);
        seen1 |= ~w & lows;
        seen2 |= w >> 1 & lows;
    }
    for (; i < full; ++i) {
        seen1 |= ~uint64_t(out[i]) & 0x55;
        seen2 |= uint64_t(out[i]) >> 1 & 0x55;
    }
    const unsigned places = n % 4 == 0 ? 0u : (1u << (2 * (n % 4))) - 1;   // the last byte's persons
    if (places != 0) {
        seen1 |= ~uint64_t(out[full]) & 0x55 & places;
        seen2 |= uint64_t(out[full]) >> 1 & 0x55 & places;
    }
    if (seen2) return {seen1 ? 1 : 0, 2};
    // No allele 2: allele 1 twice (00) is written as the .bim's allele 2 twice (11).
    for (i = 0; i + 8 <= full; i += 8) {
        uint64_t w;
        std::memcpy(&w, out + i, 8);
        w |= (~w & lows) * 3;
        std::memcpy(out + i, &w, 8);
    }
    for (; i < full; ++i) out[i] = static_cast<unsigned char>(out[i] | (~unsigned(out[i]) & 0x55u) * 3);
    if (places != 0) out[full] = static_cast<unsigned char>(out[full] | (~unsigned(out[full]) & 0x55u & places) * 3);
    return {0, seen1 ? 1 : 0};
}

std::vector<std::string> genotype_file_names(const model_settings& m) {
    const std::string prefix = prefix_of(m);
    switch (m.genotypes) {
        case genotypes_bed: return {prefix + ".bed", prefix + ".bim", prefix + ".fam"};
        case genotypes_bcf: return {prefix + ".bcf", prefix + ".bcf.csi"};
        case genotypes_vcf: {
            transmit_plan plan;
            fill_plan(plan, m);
            const std::vector<variant_site> sites = sites_of(m, plan);
            const bool tabix = sites.empty() || sites.back().bp <= tabix_limit;
            return {prefix + ".vcf.gz", prefix + ".vcf.gz" + (tabix ? ".tbi" : ".csi")};
        }
        default: return {};
    }
}

genotype_output::genotype_output() = default;
genotype_output::~genotype_output() = default;

bool genotype_output::open(const model_settings& m, const transmit_plan& plan, std::string& reason) {
    plan_ = &plan;
    format_ = m.genotypes;
    names_ = genotype_file_names(m);
    if (format_ == genotypes_bed) {
        fam_.open(names_[2], std::ios::binary | std::ios::trunc);
        if (!fam_) {
            reason = "cannot write \"" + names_[2] + "\": " + system_reason();
            return false;
        }
    }
    facts_ = marker_facts_of(m, plan);
    sites_ = sites_of(m, plan);
    store_ = std::make_unique<genotype_store>();
    store_->bits = store_bits(top_allele(m, facts_));
    store_->markers = marker_count(plan);
    store_->codes = format_ == genotypes_bed && plan.map && plan.map->two_alleles &&
                    !written_rates{m.missing_rate, m.error_rate}.any();
    std::string dir = names_[0];
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash == 0 ? 1 : slash);
    std::string path = dir + "/.kinroll-genotypes-XXXXXX";
    errno = 0;
    store_->fd = ::mkstemp(path.data());
    if (store_->fd < 0) {
        reason = "cannot make the genotype store in \"" + dir + "\": " + system_reason();
        return false;
    }
    ::unlink(path.c_str());   // gone with the process, however the run ends
    return true;
}

bool genotype_output::add_family(const family_block& b, const model_settings& m, const written_rates& r,
                                 generator& rates, std::string& reason) {
    genotype_store& s = *store_;
    const int n = b.persons;
    for (int p = 1; p <= n; ++p) {
        if (format_ == genotypes_bed) {
            fam_ << b.famno << ' ' << b.id[p] << ' ' << b.father[p] << ' ' << b.mother[p] << ' ' << b.sex[p] << ' ';
            if (m.nclass == 2) {
                fam_ << (static_cast<int>(b.trait[p]) == 2 ? '2' : '1');
            } else {
                std::string t = format_layout("(f12.6)", {b.trait[p]});
                while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
                fam_ << t.substr(std::min(t.find_first_not_of(' '), t.size()));
            }
            fam_ << '\n';
        } else {
            const std::string name = std::to_string(b.famno) + "_" + std::to_string(b.id[p]);
            samples_.push_back(name);
            male_.push_back(b.sex[p] == 1);
            if (b.father[p] != 0)
                pedigree_lines_.push_back("##PEDIGREE=<ID=" + name + ",Father=" + std::to_string(b.famno) + "_" +
                                          std::to_string(b.father[p]) + ",Mother=" + std::to_string(b.famno) + "_" +
                                          std::to_string(b.mother[p]) + ">");
        }
    }
    s.offset.push_back(s.bytes);
    s.size.push_back(n);
    s.persons += n;
    const size_t mb = s.marker_bytes(n);
    if (s.codes) {   // .bed codes straight from the segments
        for (int first = 0; first < s.markers; first += family_chunk) {
            const int count = std::min(family_chunk, s.markers - first);
            packed_.assign(mb * size_t(count), 0);
            map_bed_codes(b, *plan_->map, *b.copies, first, count, packed_.data(), bits_);
            if (!append_to_store(s, packed_, reason)) return false;
        }
        return true;
    }
    std::vector<uint16_t> column(size_t(2 * n));
    for (int first = 0; first < s.markers; first += family_chunk) {
        const int count = std::min(family_chunk, s.markers - first);
        pairs_.resize(size_t(n) * size_t(count) * 2);
        family_pairs(b, *plan_, facts_, first, count, pairs_.data());
        // An MZ co-twin, untyped in the pedigree file, carries its twin's genotypes here (as
        // kinroll-export writes them), before the rates, which it takes as a person of its own.
        if (b.shape && !b.shape->typed_twins)
            for (const int32_t c : b.shape->co_twins) {
                const int32_t t = b.shape->person[size_t(c)].twin_of;
                std::copy_n(pairs_.data() + size_t(t - 1) * size_t(count) * 2, size_t(count) * 2,
                            pairs_.data() + size_t(c - 1) * size_t(count) * 2);
            }
        if (r.any()) apply_rates(pairs_.data(), n, facts_, first, count, r, rates);
        packed_.assign(mb * size_t(count), 0);
        if (s.bits == 2) {   // a person a nibble: the store's form of biallelic markers, packed straight
            const size_t stride = size_t(count) * 2;
            for (int k = 0; k < count; ++k) {
                unsigned char* o = packed_.data() + mb * size_t(k);
                const uint16_t* at = pairs_.data() + 2 * size_t(k);
                for (int p = 0; p < n; ++p, at += stride)
                    o[p / 2] = static_cast<unsigned char>(o[p / 2] | unsigned(at[0] | at[1] << 2) << (4 * (p % 2)));
            }
        }
        for (int k = 0; k < count && s.bits != 2; ++k) {
            for (int p = 0; p < n; ++p) {
                column[size_t(2 * p)] = pairs_[(size_t(p) * size_t(count) + size_t(k)) * 2];
                column[size_t(2 * p + 1)] = pairs_[(size_t(p) * size_t(count) + size_t(k)) * 2 + 1];
            }
            pack(column.data(), column.size(), s.bits, packed_.data() + mb * size_t(k));
        }
        if (!append_to_store(s, packed_, reason)) return false;
    }
    return true;
}

bool genotype_output::finish(const model_settings& m, std::string& reason) {
    genotype_store& s = *store_;
    const std::vector<variant_site>& sites = sites_;
    const size_t families = s.offset.size();
    size_t all_bytes = 0;   // a marker of every family
    for (size_t f = 0; f < families; ++f) all_bytes += s.marker_bytes(s.size[f]);
    const int chunk = int(std::max<size_t>(1, std::min<size_t>(size_t(std::max(s.markers, 1)),
                                                                chunk_budget / std::max<size_t>(all_bytes, 1))));
    std::vector<unsigned char> buffer(all_bytes * size_t(chunk));
    std::vector<size_t> at(families);   // each family's place in the buffer
    const size_t persons = size_t(s.persons);
    std::vector<uint16_t> row(2 * persons);
    auto read_chunk = [&](int first, int count) {
        size_t place = 0;
        for (size_t f = 0; f < families; ++f) {
            const size_t mb = s.marker_bytes(s.size[f]);
            at[f] = place;
            if (!whole_read(s.fd, buffer.data() + place, mb * size_t(count), off_t(s.offset[f] + int64_t(mb) * first)))
                return false;
            place += mb * size_t(count);
        }
        return true;
    };
    auto row_of = [&](int k, int count) {   // marker k of the chunk
        size_t p = 0;
        for (size_t f = 0; f < families; ++f) {
            const size_t mb = s.marker_bytes(s.size[f]);
            (void)count;
            unpack(buffer.data() + at[f] + mb * size_t(k), size_t(2 * s.size[f]), s.bits, row.data() + 2 * p);
            p += size_t(s.size[f]);
        }
    };

    if (format_ == genotypes_bed) {
        fam_.close();
        if (!fam_) {
            reason = "cannot write \"" + names_[2] + "\"";
            return false;
        }
        std::ofstream bed(names_[0], std::ios::binary | std::ios::trunc);
        bed.write(reinterpret_cast<const char*>(bed_magic), 3);
        std::vector<bed_alleles> codes(size_t(s.markers));
        // The chunk again marker by marker: each marker's row of every family's bytes in order.
        std::vector<unsigned char> rows(buffer.size());
        bool even = true, whole = true;
        for (size_t f = 0; f < families; ++f) {
            even = even && s.size[f] % 2 == 0;
            whole = whole && s.size[f] % 4 == 0;
        }
        std::vector<unsigned char> out(bed_row_bytes(int(persons)));
        for (int first = 0; first < s.markers; first += chunk) {
            const int count = std::min(chunk, s.markers - first);
            if (!read_chunk(first, count)) {
                reason = "cannot read the genotype store: " + system_reason();
                return false;
            }
            for (size_t f = 0, place = 0; f < families; ++f) {
                const size_t mb = s.marker_bytes(s.size[f]);
                const unsigned char* from = buffer.data() + at[f];
                unsigned char* to = rows.data() + place;
                if (mb == 1) {
                    for (int k = 0; k < count; ++k, to += all_bytes) to[0] = from[k];
                } else if (mb == 2) {   // a family of three or four: two bytes a marker
                    for (int k = 0; k < count; ++k, to += all_bytes, from += 2) {
                        to[0] = from[0];
                        to[1] = from[1];
                    }
                } else {
                    for (int k = 0; k < count; ++k, to += all_bytes, from += mb) std::memcpy(to, from, mb);
                }
                place += mb;
            }
            for (int k = 0; k < count; ++k) {
                // Markers of at most two alleles: the store holds them at 2 bits an allele.
                codes[size_t(first + k)] =
                    s.codes ? bed_row_codes(rows.data() + size_t(k) * all_bytes, s.size.data(), families, whole, out.data())
                            : bed_row_packed(rows.data() + size_t(k) * all_bytes, all_bytes, s.size.data(), families,
                                             even, out.data());
                bed.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
            }
        }
        bed.close();
        if (!bed) {
            reason = "cannot write \"" + names_[0] + "\"";
            return false;
        }
        std::ofstream bim(names_[1], std::ios::trunc);
        for (int k = 0; k < s.markers; ++k) {
            const variant_site& v = sites[size_t(k)];
            write_bim_line(bim, v.bim_chromosome, v.name, v.cm / 100, v.bp, codes[size_t(k)]);
        }
        bim.close();
        if (!bim) {
            reason = "cannot write \"" + names_[1] + "\"";
            return false;
        }
        store_.reset();
        return true;
    }

    // BCF or bgzipped VCF.
    vcf_header header;
    header.lines.push_back("##source=kinroll");
    // Contigs in the order of the records, each as long as its last position.
    std::vector<std::pair<std::string, long long>> contigs;
    for (const variant_site& v : sites) {
        if (contigs.empty() || contigs.back().first != v.chromosome) contigs.push_back({v.chromosome, v.bp});
        else contigs.back().second = std::max(contigs.back().second, v.bp);
    }
    if (contigs.empty()) contigs.push_back({plan_->xlinked ? "X" : "1", 1});
    for (const auto& [name, length] : contigs)
        header.lines.push_back("##contig=<ID=" + name + ",length=" + std::to_string(length) + ">");
    const int top = top_allele(m, facts_);
    for (int k = 5; k <= top; ++k)
        header.lines.push_back("##ALT=<ID=M" + std::to_string(k) + ",Description=\"Marker allele " + std::to_string(k) + "\">");
    header.trailing = std::move(pedigree_lines_);
    header.samples = std::move(samples_);
    const bool tabix = sites.empty() || sites.back().bp <= tabix_limit;
    vcf_file out;
    if (!out.open(names_[0], format_ == genotypes_bcf ? vcf_file_form::bcf : vcf_file_form::bgzf, names_[1],
                  format_ == genotypes_vcf && tabix ? 0 : 14, header, reason)) {
        reason = "cannot write \"" + names_[0] + "\": " + reason;
        return false;
    }
    // The males haploid on an X, every sample diploid elsewhere.
    std::unique_ptr<bool[]> males(new bool[persons > 0 ? persons : 1]);
    for (size_t p = 0; p < persons; ++p) males[p] = male_[p] != 0;
    const double table_af = plan_->nall == 2 && plan_->form != marker_form::none ? 1 - plan_->cum[0] : std::nan("");
    for (int first = 0; first < s.markers; first += chunk) {
        const int count = std::min(chunk, s.markers - first);
        if (!read_chunk(first, count)) {
            reason = "cannot read the genotype store: " + system_reason();
            return false;
        }
        for (int k = 0; k < count; ++k) {
            row_of(k, count);
            const variant_site& site = sites[size_t(first + k)];
            vcf_variant v;
            v.contig = site.chromosome;
            v.pos = site.bp;
            v.id = site.name;
            v.alleles = std::max<int>(1, *std::max_element(row.begin(), row.end()));
            v.af = m.map_file ? std::nan("") : table_af;   // a map file's frequencies are in the file
            v.pairs = row.data();
            v.haploid = site.x ? males.get() : nullptr;
            if (!out.write(v, reason)) {
                reason = "cannot write \"" + names_[0] + "\": " + reason;
                return false;
            }
        }
    }
    if (!out.close(reason)) {
        reason = "cannot write \"" + names_[0] + "\": " + reason;
        return false;
    }
    store_.reset();
    return true;
}

}  // namespace kr
