// PLINK 1.9 ped, map and covariate files: families, sexes, phenotype and biallelic genotypes.
#include "tools/export/plink_export.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iomanip>

namespace kr {

namespace {

// A nominal base-pair position of one megabase per centimorgan, kept positive and increasing.
constexpr double bp_per_cm = 1.0e6;
constexpr long long bp_limit = 2000000000;

}  // namespace

std::vector<plink_variant> plink_map(const run_script& script) {
    std::vector<plink_variant> map;
    const bool x = script.xlinked();
    long long last_bp = 0;
    int next_chromosome = 2;
    for (const locus_column& c : script.columns) {
        plink_variant v;
        v.name = c.name;
        if (c.role == locus_role::polygene) {
            // Unlinked: each on a chromosome of its own.
            v.chromosome = next_chromosome++;
            v.morgans = 0;
            v.bp = 1;
        } else {
            v.chromosome = x ? 23 : 1;
            v.morgans = c.pos_cm / 100;
            const double wanted = std::round(c.pos_cm * bp_per_cm) + 1;
            long long bp = wanted >= 1 && wanted <= static_cast<double>(bp_limit) ? static_cast<long long>(wanted)
                           : wanted > static_cast<double>(bp_limit)            ? bp_limit
                                                                               : 1;
            v.bp = std::max(bp, last_bp + 1);
            last_bp = v.bp;
        }
        map.push_back(v);
    }
    return map;
}

void add_alleles(allele_census& census, const pedigree_data& ped) {
    census.seen.resize(static_cast<size_t>(ped.ncols));
    const int n = static_cast<int>(ped.persons.size());
    for (int p = 0; p < n; ++p)
        for (int c = 0; c < ped.ncols; ++c)
            for (int s = 0; s < 2; ++s) census.seen[static_cast<size_t>(c)].set(static_cast<size_t>(ped.allele(p, c, s)));
    for (allele_set& seen : census.seen) seen.reset(0);
}

allele_census census_of(const pedigree_data& ped) {
    allele_census census;
    census.seen.assign(static_cast<size_t>(ped.ncols), allele_set());
    add_alleles(census, ped);
    return census;
}

void add_genotype_rows(genotype_rows& rows, const pedigree_data& ped, int first_person) {
    const int n = static_cast<int>(ped.persons.size());
    for (int c = rows.first; c < rows.first + rows.variants; ++c)
        for (int p = 0; p < n; ++p)
            rows.at(c, first_person + p) = static_cast<uint16_t>(ped.allele(p, c, 0) | ped.allele(p, c, 1) << 8);
}

allele_excess multiallelic_columns(const allele_census& census) {
    allele_excess e;
    for (size_t c = 0; c < census.seen.size(); ++c) {
        const int count = static_cast<int>(census.seen[c].count());
        if (count > 2) {
            if (e.columns == 0) {
                e.first = static_cast<int>(c);
                e.first_alleles = count;
            }
            ++e.columns;
        }
    }
    return e;
}

allele_excess multiallelic_columns(const pedigree_data& ped) { return multiallelic_columns(census_of(ped)); }

void write_plink_person(text_buffer& out, const run_script& script, const person_record& p) {
    out << p.famno << ' ' << p.id << ' ' << p.father << ' ' << p.mother << ' ' << p.sex << ' ';
    write_plink_phenotype(out, script, p);
}

void write_plink_phenotype(text_buffer& out, const run_script& script, const person_record& p) {
    if (script.trait == trait_kind::affection) out << (p.trait == 2 ? '2' : '1');
    else out << p.trait_text;
}

void write_plink_ped(std::ostream& stream, const run_script& script, const pedigree_data& ped) {
    const int n = static_cast<int>(ped.persons.size());
    text_buffer out;
    for (int i = 0; i < n; ++i) {
        write_plink_person(out, script, ped.persons[i]);
        for (int c = 0; c < ped.ncols; ++c) out << ' ' << ped.allele(i, c, 0) << ' ' << ped.allele(i, c, 1);
        out << '\n';
    }
    out.put(stream);
}

void write_plink_map(std::ostream& out, const std::vector<plink_variant>& map) {
    for (const plink_variant& v : map)
        out << v.chromosome << '\t' << v.name << '\t' << std::setprecision(10) << v.morgans << '\t' << v.bp << '\n';
}

void write_plink_cov(std::ostream& stream, const pedigree_data& ped, bool with_header) {
    text_buffer out;
    if (with_header) out << "FID IID MZTWIN\n";
    for (const person_record& p : ped.persons) out << p.famno << ' ' << p.id << ' ' << (p.twin == 2 ? 1 : 0) << '\n';
    out.put(stream);
}

}  // namespace kr
