// The run record's fields: each one's values written from, and read back into, the settings and facts.
#include "model/run_record_fields.h"

#include "model/family_shapes.h"
#include "model/map_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

#include "text/missing.h"
#include "text/whole_files.h"

namespace kr {

// Turns the fields of a run record into text and back, and names the files that stand beside the
// pedigree file. field_written decides whether a row is written, field_values makes its text, and
// read_field_values puts such text back into the settings or the facts. Lists carry no length of
// their own: it comes from a count already in the settings, so fields must be read in table order.
// The map file and the family shapes are not rebuilt on reading; their text is checked and kept in
// the facts.
std::string run_file_name(std::string_view pedigree_name, std::string_view ext) {
    while (!pedigree_name.empty() && pedigree_name.back() == ' ') pedigree_name.remove_suffix(1);
    // A name that was empty or all blanks ends up here, since the trailing blanks are already
    // gone.
    if (pedigree_name.empty()) pedigree_name = default_pedigree_name;
    std::string name(pedigree_name);
    // Only a name longer than the ending loses it: "a.ped" with ".run" gives "a.run", while ".ped"
    // alone gives ".ped.run" rather than a bare ".run". The comparison is case-sensitive, so
    // "a.PED" keeps its ending.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ped") == 0) name.resize(name.size() - 4);
    return name.append(ext);
}

std::string run_record_name(std::string_view pedigree_name) { return run_file_name(pedigree_name, ".run"); }

namespace {

// Declared ahead because map_record_text uses it before its definition below.
std::string real_text(double v);

// The map_file field: SHA-256 (or none), the interference shapes, ibd, the chromosome count, each
// chromosome's name, markers, female and male lengths in cM and X mark, then the file's name to
// the end of the line; 0 for no map file.
std::string map_record_text(const model_settings& m) {
    // The caller must have made sure that a map file is in force; field_values does so before it
    // calls.
    const map_file_data& f = *m.map_file;
    // Five words come first, then five for each chromosome; map_record_text_valid finds the words
    // by these counts, so the two must change together.
    std::string t = (f.sha256.empty() ? std::string("none") : f.sha256) + " " + real_text(m.nu_female) + " " +
                    real_text(m.nu_male) + " " + std::to_string(m.ibd) + " " + std::to_string(f.chromosomes.size());
    for (size_t c = 0; c < f.chromosomes.size(); ++c) {
        const map_chromosome& x = f.chromosomes[c];
        t += " " + x.name + " " + std::to_string(x.count) + " " + real_text(f.length_cm(int32_t(c), false)) + " " +
             real_text(f.length_cm(int32_t(c), true)) + " " + (x.x ? "1" : "0");
    }
    // The file's name goes last because it may contain blanks: what follows the last chromosome
    // belongs to it, however many words that makes.
    return t + " " + f.file;
}

// Checks the form of the text alone and stores nothing but the reason for a refusal. It counts
// words, so a chromosome's name with a blank in it would shift the words after it.
bool map_record_text_valid(std::string_view v, std::string& why) {
    if (v == "0") return true;   // no map file
    std::vector<std::string_view> w;
    for (size_t at = 0; at < v.size();) {
        // At the last word find returns npos, which min cuts down to the end of the text; the step
        // past it then ends the loop. Two blanks in a row give an empty word.
        const size_t e = std::min(v.find(' ', at), v.size());
        w.push_back(v.substr(at, e - at));
        at = e + 1;
    }
    // The whole word must be used up: "12x" is refused for its rest, and an empty word because
    // from_chars finds no number in it.
    auto number = [](std::string_view s) {
        double d = 0;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
        return r.ec == std::errc() && r.ptr == s.data() + s.size();
    };
    int64_t n = -1;
    // At least six words are required before any is looked at, which also keeps the subtraction of
    // 6 below from wrapping round.
    if (w.size() >= 6 && (w[0] == "none" || w[0].size() == 64) && number(w[1]) && number(w[2]) &&
        (w[3] == "0" || w[3] == "1")) {
        const auto r = std::from_chars(w[4].data(), w[4].data() + w[4].size(), n);
        // The count is held to what the words can fill, five for each chromosome and one at least
        // for the file's name. With 11 words (11 - 6) / 5 = 1, so a count of 2 is refused; it
        // would need 16. This bound keeps the indexing below inside w.
        if (r.ec != std::errc() || n < 1 || size_t(n) > (w.size() - 6) / 5) n = -1;
    }
    if (n > 0) {
        for (int64_t c = 0; c < n; ++c) {
            // The word of the chromosome's name: 5 for the first, 10 for the second. The name
            // itself is not tested; its marker count, two lengths and X mark follow it.
            const size_t b = size_t(5 + 5 * c);
            // Setting n to -1 both ends the loop and makes the test after it fail.
            if (!number(w[b + 1]) || !number(w[b + 2]) || !number(w[b + 3]) || (w[b + 4] != "0" && w[b + 4] != "1")) n = -1;
            if (n < 0) break;
        }
    }
    // Word 5 + 5n begins the file's name, so for one chromosome word 10 must exist.
    if (n > 0 && w.size() > size_t(5 + 5 * n)) return true;
    why = "not a map file's SHA-256, interference, IBD switch, chromosomes and name";
    return false;
}

// Seventeen significant digits are enough for a double to read back unchanged; 0.1 becomes
// 0.10000000000000001. Values that are not finite come out as words such as "inf" or "nan", which
// read_real takes back.
std::string real_text(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Both ends are included, and a range with to below from gives an empty text, which is how a list
// of no entries is written.
std::string reals_text(const double* v, int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) {
        if (i > from) s += ' ';
        s += real_text(v[i]);
    }
    return s;
}

// Entries of prop and threshold the record holds.
int prop_count(const model_settings& m) { return m.nclass >= 2 && m.nclass <= max_classes ? m.nclass : 0; }
// One threshold fewer than classes: 3 classes have 2. Going through prop_count gives 0, not a
// stray count, when nclass holds the missing code.
int threshold_count(const model_settings& m) { return prop_count(m) > 0 ? m.nclass - 1 : 0; }

// The values split at single blanks.
std::vector<std::string_view> split(std::string_view values) {
    // An empty value must count as no words at all, so that read_reals accepts it for a list of 0
    // entries.
    if (values.empty()) return {};
    return fields_between(values, ' ');
}

// Takes back what real_text writes. The word must be used up to its end, but v may already be
// changed when a number with something after it, such as "1.5x", is refused.
bool read_real(std::string_view t, double& v) {
    if (t == "nan" || t == "-nan" || t == "inf" || t == "-inf") {
        // As written by the C library for values that are not finite.
        v = t == "inf" ? __builtin_inf() : t == "-inf" ? -__builtin_inf() : __builtin_nan("");
        return true;
    }
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc() && r.ptr == t.data() + t.size() && !t.empty();
}

// The type of v sets the range: a number too large for it is refused, as is a minus sign when T is
// unsigned.
template <typename T>
bool read_integer(std::string_view t, T& v) {
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc() && r.ptr == t.data() + t.size() && !t.empty();
}

// A list of n reals into v[1..n].
bool read_reals(std::string_view values, int n, double* v, std::string& why) {
    const std::vector<std::string_view> w = split(values);
    // The number of words is compared before anything is stored, so no entry beyond v[n] is ever
    // written.
    if (int(w.size()) != n) {
        why = "expected " + std::to_string(n) + " values, found " + std::to_string(w.size());
        return false;
    }
    // Entries before a bad word stay stored, so after a refusal the list may be partly new.
    for (int i = 0; i < n; ++i)
        if (!read_real(w[size_t(i)], v[i + 1])) {
            why = "not a number: " + std::string(w[size_t(i)]);
            return false;
        }
    return true;
}

bool read_one_real(std::string_view values, double& v, std::string& why) {
    // Two entries because read_reals stores from index 1; entry 0 is not used. Going through this
    // array leaves v untouched on a refusal.
    double one[2];
    if (!read_reals(values, 1, one, why)) return false;
    v = one[1];
    return true;
}

template <typename T>
bool read_one_integer(std::string_view values, T& v, std::string& why) {
    if (!read_integer(values, v)) {
        why = "not a whole number: " + std::string(values);
        return false;
    }
    return true;
}

// Both limits are allowed. A number out of range is already in v when false is returned, so the
// caller must stop there and not read a list whose length would come from it.
bool read_count(std::string_view values, int32_t& v, int lo, int hi, std::string& why) {
    if (!read_one_integer(values, v, why)) return false;
    if (v < lo || v > hi) {
        why = "out of range " + std::to_string(lo) + " to " + std::to_string(hi) + ": " + std::string(values);
        return false;
    }
    return true;
}

}  // namespace

// A setting at its default keeps its optional row out of the record. The values compared with here
// must stay the defaults a reader starts from, since it learns nothing from an absent row.
bool field_written(const run_field_row& row, const model_settings& m) {
    if (!row.optional) return true;
    switch (row.field) {
    case run_field::males: return m.males != 0;
    case run_field::rg: return m.rg != 1;
    case run_field::rc: return m.rc != 1;
    case run_field::shapes: return m.shapes != nullptr;
    case run_field::map_file: return m.map_file != nullptr;
    // One departure is enough to write all three values: text genotypes with a missing rate of
    // 0.01 still get the row.
    case run_field::genotypes: return m.genotypes != genotypes_text || m.missing_rate != 0 || m.error_rate != 0;
    default: return true;
    }
}

// Each text made here must be one that read_field_values accepts for the same field, so a change
// to one of the two switches needs its match in the other.
std::string field_values(run_field f, const model_settings& m, const run_facts& r) {
    using std::to_string;
    switch (f) {
    case run_field::version: return r.version;
    case run_field::seeds:
        return to_string(r.seeds.seed1) + " " + to_string(r.seeds.seed2) + " " + to_string(r.seeds.seed3);
    case run_field::pedigree: return r.pedigree;
    case run_field::plevel: return to_string(m.plevel);
    case run_field::mean: return real_text(m.mean);
    case run_field::va: return real_text(m.va);
    case run_field::vq: return real_text(m.vq);
    case run_field::vc: return real_text(m.vc);
    case run_field::ve: return real_text(m.ve);
    // Only the first entry is written; the reader sets the second to 1 itself.
    case run_field::qtl_freq: return real_text(m.qtl_freq[0]);
    case run_field::mu11: return real_text(m.mu11);
    case run_field::mu12: return real_text(m.mu12);
    case run_field::mu22: return real_text(m.mu22);
    case run_field::male_mu1: return real_text(m.male_mu1);
    case run_field::male_mu2: return real_text(m.male_mu2);
    case run_field::nqtl: return to_string(m.nqtl);
    case run_field::nclass: return to_string(m.nclass);
    case run_field::prop: return reals_text(m.prop, 1, prop_count(m));
    case run_field::threshold: return reals_text(m.threshold, 1, threshold_count(m));
    case run_field::xlinked: return to_string(m.xlinked);
    case run_field::males:
        return real_text(m.male_mean) + " " + real_text(m.male_va) + " " + real_text(m.male_vc) + " " +
               real_text(m.male_ve);
    case run_field::rg: return real_text(m.rg);
    case run_field::rc: return real_text(m.rc);
    case run_field::qtl_pos: return real_text(m.qtl_pos);
    case run_field::nmark: return to_string(m.map.nmark);
    case run_field::nloci: return to_string(m.map.nloci);
    case run_field::qtl_locus: return to_string(m.map.qtl_locus);
    case run_field::locus_pos: return reals_text(m.map.locus_pos, 1, m.map.nloci);
    case run_field::theta: return reals_text(m.map.theta, 1, m.map.nloci);
    case run_field::nall: return to_string(m.alleles.nall);
    case run_field::allele_cum: return reals_text(m.alleles.allele_cum, 1, m.alleles.nall);
    case run_field::het: return real_text(m.alleles.het);
    // Without a map file the pointer is not followed, and the "0" given instead is a text that
    // map_record_text_valid accepts.
    case run_field::map_file: return m.map_file ? map_record_text(m) : std::string("0");
    case run_field::genotypes:
        return std::string(genotype_format_word(m.genotypes)) + " " + real_text(m.missing_rate) + " " + real_text(m.error_rate);
    case run_field::nfam: return to_string(m.nfam);
    case run_field::shapes: return m.shapes ? shapes_record_text(*m.shapes) : std::string("0");
    case run_field::nsibs: return to_string(m.nsibs);
    case run_field::mzfam: return to_string(m.mzfam);
    case run_field::halfsibs: return to_string(m.halfsibs);
    case run_field::nhigh: return to_string(m.nhigh);
    case run_field::high_thresh: return real_text(m.high_thresh);
    case run_field::nlow: return to_string(m.nlow);
    case run_field::low_thresh: return real_text(m.low_thresh);
    case run_field::families_drawn: return to_string(r.families_drawn);
    case run_field::families_written: return to_string(r.families_written);
    case run_field::mz_drawn: return to_string(r.mz_drawn);
    case run_field::mz_written: return to_string(r.mz_written);
    case run_field::halfsib_drawn: return to_string(r.halfsib_drawn);
    case run_field::halfsib_written: return to_string(r.halfsib_written);
    case run_field::end: return r.end;
    case run_field::draws: return to_string(r.draws);
    case run_field::draws_since_seeds: return to_string(r.draws_since_seeds);
    case run_field::sha256: return r.sha256;
    }
    // Reached only with a value outside the enumeration.
    return "";
}

// A false return may leave some of the field's values already stored, so the settings and facts
// are to be used only when the fields were read without a refusal.
bool read_field_values(run_field f, std::string_view v, model_settings& m, run_facts& r, std::string& why) {
    switch (f) {
    // The comma expression fills in the reason and yields false, so an empty value is refused in
    // the same statement.
    case run_field::version: r.version = v; return !v.empty() || (why = "no version", false);
    case run_field::seeds: {
        const std::vector<std::string_view> w = split(v);
        // The word count is tested first, and the short-circuit keeps w from being indexed when it
        // is not 3.
        if (w.size() != 3 || !read_integer(w[0], r.seeds.seed1) || !read_integer(w[1], r.seeds.seed2) ||
            !read_integer(w[2], r.seeds.seed3)) {
            why = "not three seeds: " + std::string(v);
            return false;
        }
        return true;
    }
    case run_field::pedigree: r.pedigree = v; return !v.empty() || (why = "no pedigree file", false);
    case run_field::plevel: return read_one_integer(v, m.plevel, why);
    case run_field::mean: return read_one_real(v, m.mean, why);
    case run_field::va: return read_one_real(v, m.va, why);
    case run_field::vq: return read_one_real(v, m.vq, why);
    case run_field::vc: return read_one_real(v, m.vc, why);
    case run_field::ve: return read_one_real(v, m.ve, why);
    case run_field::qtl_freq: m.qtl_freq[1] = 1; return read_one_real(v, m.qtl_freq[0], why);
    case run_field::mu11: return read_one_real(v, m.mu11, why);
    case run_field::mu12: return read_one_real(v, m.mu12, why);
    case run_field::mu22: return read_one_real(v, m.mu22, why);
    case run_field::male_mu1: return read_one_real(v, m.male_mu1, why);
    case run_field::male_mu2: return read_one_real(v, m.male_mu2, why);
    case run_field::nqtl: return read_one_integer(v, m.nqtl, why);
    case run_field::nclass:
        if (!read_one_integer(v, m.nclass, why)) return false;
        // The missing code is let through as well: prop_count then gives 0, and prop and threshold
        // must be empty. Other values are bounded here because both lists take their lengths from
        // nclass.
        if (m.nclass != missing_int && (m.nclass < 2 || m.nclass > max_classes)) {
            why = "not 2 to 10 classes nor the missing code: " + std::string(v);
            return false;
        }
        return true;
    case run_field::prop: return read_reals(v, prop_count(m), m.prop, why);
    case run_field::threshold: return read_reals(v, threshold_count(m), m.threshold, why);
    case run_field::xlinked: return read_count(v, m.xlinked, 0, 1, why);
    case run_field::males: {
        // Five entries, as read_reals fills 1 to 4. The settings are changed only once all four
        // have been read, so a bad line does not switch males on.
        double d[5];
        if (!read_reals(v, 4, d, why)) return false;
        m.males = 1;
        m.male_mean = d[1];
        m.male_va = d[2];
        m.male_vc = d[3];
        m.male_ve = d[4];
        return true;
    }
    case run_field::rg: return read_one_real(v, m.rg, why);
    case run_field::rc: return read_one_real(v, m.rc, why);
    case run_field::qtl_pos: return read_one_real(v, m.qtl_pos, why);
    // The counts are held to the settings' room here because read_reals stores as many entries as
    // it is told to, without knowing the size of the array.
    case run_field::nmark: return read_count(v, m.map.nmark, 0, max_markers, why);
    case run_field::nloci: return read_count(v, m.map.nloci, 0, max_loci, why);
    // The upper limit is the nloci just read, so with 5 loci an index of 6 is refused; nloci must
    // come first.
    case run_field::qtl_locus: return read_count(v, m.map.qtl_locus, 0, m.map.nloci, why);
    case run_field::locus_pos: return read_reals(v, m.map.nloci, m.map.locus_pos, why);
    case run_field::theta: return read_reals(v, m.map.nloci, m.map.theta, why);
    case run_field::nall: return read_count(v, m.alleles.nall, 0, max_alleles, why);
    case run_field::allele_cum: return read_reals(v, m.alleles.nall, m.alleles.allele_cum, why);
    case run_field::het: return read_one_real(v, m.alleles.het, why);
    case run_field::nfam: return read_one_integer(v, m.nfam, why);
    case run_field::nsibs: return read_one_integer(v, m.nsibs, why);
    case run_field::mzfam: return read_one_integer(v, m.mzfam, why);
    case run_field::halfsibs: return read_one_integer(v, m.halfsibs, why);
    case run_field::map_file:
        // Kept as text even when the check fails; m.map_file is not touched, so a reader has to
        // look in the facts for the map.
        r.map_file = v;
        return map_record_text_valid(v, why);
    case run_field::genotypes: {
        const std::vector<std::string_view> w = split(v);
        int format = -1;
        // The word count stands in the loop's condition: with other than three words the loop does
        // not run, format stays -1, and the test below stops before it indexes w[1] or w[2].
        for (int k = genotypes_text; k <= genotypes_vcf && w.size() == 3; ++k)
            if (w[0] == genotype_format_word(k)) format = k;
        // The range test is written as a negated "within" because read_real accepts "nan": its
        // comparisons are all false, so the negation refuses it.
        if (format < 0 || !read_real(w[1], m.missing_rate) || !read_real(w[2], m.error_rate) ||
            !(m.missing_rate >= 0 && m.missing_rate <= 1 && m.error_rate >= 0 && m.error_rate <= 1)) {
            why = "not a format (text, bed, bcf or vcf) and two rates from 0 to 1: " + std::string(v);
            return false;
        }
        // Set last, so a refused line leaves the format as it was, though the rates may have
        // changed.
        m.genotypes = format;
        return true;
    }
    case run_field::shapes:
        r.shapes = v;
        return shapes_record_text_valid(v, why);
    case run_field::nhigh: return read_one_integer(v, m.nhigh, why);
    case run_field::high_thresh: return read_one_real(v, m.high_thresh, why);
    case run_field::nlow: return read_one_integer(v, m.nlow, why);
    case run_field::low_thresh: return read_one_real(v, m.low_thresh, why);
    case run_field::families_drawn: return read_one_integer(v, r.families_drawn, why);
    case run_field::families_written: return read_one_integer(v, r.families_written, why);
    case run_field::mz_drawn: return read_one_integer(v, r.mz_drawn, why);
    case run_field::mz_written: return read_one_integer(v, r.mz_written, why);
    case run_field::halfsib_drawn: return read_one_integer(v, r.halfsib_drawn, why);
    case run_field::halfsib_written: return read_one_integer(v, r.halfsib_written, why);
    case run_field::end:
        r.end = v;
        if (v == run_end_complete || v == run_end_gave_up || v == run_end_interrupted || v == run_end_failed) return true;
        why = "not an end of a run: " + std::string(v);
        return false;
    case run_field::draws: return read_one_integer(v, r.draws, why);
    case run_field::draws_since_seeds: return read_one_integer(v, r.draws_since_seeds, why);
    case run_field::sha256:
        r.sha256 = v;
        if (v == sha256_none) return true;
        // Capital hexadecimal digits are refused, so equal digests have equal text.
        if (v.size() == 64 && v.find_first_not_of("0123456789abcdef") == std::string_view::npos) return true;
        why = "not 64 hexadecimal digits nor \"none\": " + std::string(v);
        return false;
    }
    why = "unknown field";
    return false;
}

}  // namespace kr
