// The map file of a run record, and the script of a run made from its record.
#include "tools/reader/map_run.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <sys/stat.h>

#include "model/file_sha256.h"
#include "model/map_loci.h"
#include "model/pedigree_columns.h"
#include "text/missing.h"

namespace kr {

namespace {

// The words of the map_file field before the name: SHA-256, two shapes, IBD, the chromosome count
// and five words a chromosome (the record's reader has held the field to this form).
constexpr size_t words_before_chromosomes = 5;
constexpr size_t words_a_chromosome = 5;

struct map_field {
    std::string sha256, name;
    double nu_female = 1, nu_male = 1;
};

map_field split_map_field(const std::string& v) {
    map_field f;
    std::vector<std::string> w;
    size_t at = 0;
    while (at < v.size() && w.size() < words_before_chromosomes) {
        const size_t e = std::min(v.find(' ', at), v.size());
        w.push_back(v.substr(at, e - at));
        at = e + 1;
    }
    if (w.size() < words_before_chromosomes) return f;
    f.sha256 = w[0];
    f.nu_female = std::strtod(w[1].c_str(), nullptr);
    f.nu_male = std::strtod(w[2].c_str(), nullptr);
    const long chromosomes = std::strtol(w[4].c_str(), nullptr, 10);
    for (long skip = 0; skip < chromosomes * long(words_a_chromosome) && at < v.size(); ++skip) {
        const size_t e = v.find(' ', at);
        at = e == std::string::npos ? v.size() : e + 1;
    }
    if (at < v.size()) f.name = v.substr(at);
    return f;
}

bool is_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A relative name beside the file `near` when it is there, else the name as it is.
std::string beside(const std::string& near, const std::string& name) {
    if (name.empty() || name[0] == '/') return name;
    const size_t slash = near.rfind('/');
    if (slash != std::string::npos) {
        const std::string there = near.substr(0, slash + 1) + name;
        if (is_file(there)) return there;
    }
    return name;
}

std::string three_digits(int k) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03d", k);
    return buf;
}

}  // namespace

bool record_has_map_file(const run_record& r) { return !r.facts.map_file.empty() && r.facts.map_file != "0"; }

bool read_run_map(const run_record& r, const std::string& map_path, run_map& out, read_failure& fail) {
    out = run_map{};
    const map_field f = split_map_field(r.facts.map_file);
    out.recorded_name = f.name;
    out.recorded_sha256 = f.sha256;
    out.nu_female = f.nu_female;
    out.nu_male = f.nu_male;
    out.path = map_path.empty() ? beside(r.path, f.name) : map_path;
    if (!is_file(out.path)) {
        fail = {out.path, 0, 0,
                "the map file of the run record " + r.path + " cannot be found or is not a regular file" +
                    (map_path.empty() ? std::string(" (give it with --map FILE)") : std::string())};
        return false;
    }
    std::string error;
    if (!read_map_file(out.path, out.map, error)) {
        if (error.rfind("ERROR: ", 0) == 0) error.erase(0, 7);
        fail = {out.path, 0, 0, "the map file of the run record " + r.path + " cannot be read: " + error};
        return false;
    }
    out.sha256 = sha256_of_file(out.path);
    if (f.sha256 == "none") {
        out.note = "the run's build took no SHA-256 of its map file: not compared";
        out.same = true;
    } else if (out.sha256.empty()) {
        out.note = "the map file's SHA-256 cannot be taken here: not compared";
        out.same = true;
    } else if (out.sha256 == f.sha256) {
        out.same = true;
        out.note = out.path + " as the run read it";
    } else {
        out.note = out.path + " differs from the map file the run read (its SHA-256 is not the run record's)";
    }
    return true;
}

void script_of_record(const run_record& r, const run_map* map, run_script& s) {
    const model_settings& m = r.settings;
    s = run_script();
    s.path = r.path;
    s.pedigree_name = r.facts.pedigree;
    while (!s.pedigree_name.empty() && s.pedigree_name.back() == ' ') s.pedigree_name.pop_back();
    // The summary's forms; run_checks takes their values from the record.
    model_summary& t = s.summary;
    t.has_trait_line = true;
    const bool quantitative = m.nclass == missing_int;
    if (quantitative) {
        t.xlinked_form = m.xlinked != 0;
    } else if (m.nclass == 2) {
        s.trait = trait_kind::affection;
        t.prevalence_form = true;
    } else {
        t.proportions.assign(size_t(std::max(0, std::min(m.nclass, int32_t(most_classes)))),
                             std::numeric_limits<double>::quiet_NaN());
        t.half.proportions.assign(t.proportions.size(), 0);
    }
    t.male_lines = m.males != 0;
    t.rg = m.rg;
    t.rc = m.rc;
    s.trait_xlinked = m.xlinked != 0 ? 1 : 0;

    const pedigree_columns cols = columns_at(m.plevel, m.genotypes == genotypes_text);
    s.print_level = print_level_of(cols);
    auto qtl_at = [&](double cm, bool x) {
        if (cols.trait_locus) {
            s.columns.push_back({"qtl", locus_role::trait_locus, x, cm, 0, "", -1});
        } else {
            s.qtl_comment = true;
            s.qtl_comment_pos = cm;
        }
    };
    if (map) {
        const map_file_data& f = map->map;
        const map_loci loci = loci_of(f, m.qtl_pos);
        const int64_t n = loci.loci.markers();
        for (int64_t l = 0; l < n; ++l) {
            const map_chromosome& c = f.chromosomes[size_t(loci.loci.chromosome[size_t(l)])];
            if (l == loci.qtl) {
                qtl_at(loci.loci.cm[size_t(l)], c.x);
                if (cols.trait_locus) {
                    s.columns.back().chromosome = c.name;
                    s.columns.back().bp = loci.loci.bp[size_t(l)];
                }
            } else if (cols.markers) {
                const int64_t k = l < loci.qtl ? l : l - 1;
                s.columns.push_back({std::string(f.name(k)), locus_role::marker, c.x, f.cm[size_t(k)], 0, c.name, f.bp[size_t(k)]});
            }
        }
    } else {
        int marker = 0;
        for (int i = 1; i <= m.map.nloci && i <= most_map_loci; ++i) {
            if (i == m.map.qtl_locus) {
                qtl_at(m.map.locus_pos[i], m.xlinked != 0);
            } else {
                ++marker;
                if (cols.markers)
                    s.columns.push_back({"marker" + three_digits(marker), locus_role::marker, m.xlinked != 0,
                                         m.map.locus_pos[i], 0, "", -1});
            }
        }
    }
    if (cols.polygenes)
        for (int k = 1; k <= m.nqtl && k <= most_polygenes; ++k)
            s.columns.push_back({"qtl" + three_digits(k), locus_role::polygene, false, double(k * 1000), 0, "", -1});
}

}  // namespace kr
