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
// The cap applies from 2000 cM on and stays below the largest 32-bit signed integer. It bounds
// only the value made from cM: nominal_bp still steps past last_bp, so a second locus out there
// gets 2000000001.
constexpr long long bp_limit = 2000000000;

// The nominal position of cM, kept above the last one.
long long nominal_bp(double cm, long long last_bp) {
    // The added 1 puts 0 cM at position 1, and 1.5 cM at 1500001; a second locus at 1.5 cM is then
    // moved to 1500002. The range is tested as a double, before the cast, because casting a value
    // too large for long long is undefined.
    const double wanted = std::round(cm * bp_per_cm) + 1;
    const long long bp = wanted >= 1 && wanted <= static_cast<double>(bp_limit) ? static_cast<long long>(wanted)
                         : wanted > static_cast<double>(bp_limit)            ? bp_limit
                                                                             : 1;
    return std::max(bp, last_bp + 1);
}

// The trait locus of a map file without a base pair of its own (column `at`, the last position
// before it `last_bp`): between its neighbours on the chromosome, by cM, when the next locus there
// has the file's base pair, so that the positions stay in order; else `nominal`.
long long trait_locus_bp(const run_script& script, size_t at, long long last_bp, long long nominal) {
    const locus_column& q = script.columns[at];
    const locus_column* next = nullptr;
    // Loci without a base pair are passed over, and the search ends at the first locus of another
    // chromosome, so it relies on a chromosome's loci standing together in map order.
    for (size_t k = at + 1; k < script.columns.size() && next == nullptr; ++k)
        if (script.columns[k].chromosome != q.chromosome) break;
        else if (script.columns[k].bp >= 1) next = &script.columns[k];
    if (next == nullptr) return nominal;
    const locus_column* before = at > 0 && script.columns[at - 1].chromosome == q.chromosome ? &script.columns[at - 1] : nullptr;
    double bp = static_cast<double>(next->bp);
    // Linear in cM between the neighbours: with last_bp 1000000 at 10 cM and the next locus at 12
    // cM and 3000000, a trait at 11 cM gets 2000000. With no locus before it, the line starts at 0
    // cM and position 0. If the cM values leave no interval to divide, bp stays at the next
    // locus's position.
    if (before != nullptr && next->pos_cm > before->pos_cm)
        bp = static_cast<double>(last_bp) + (static_cast<double>(next->bp) - static_cast<double>(last_bp)) *
                                                 (q.pos_cm - before->pos_cm) / (next->pos_cm - before->pos_cm);
    else if (before == nullptr && next->pos_cm > 0)
        bp = static_cast<double>(next->bp) * q.pos_cm / next->pos_cm;
    const long long next_bp = next->bp;
    // std::clamp needs its low bound no higher than its high one. When the next locus is not above
    // last_bp, the min makes both bounds next_bp, and the trait locus shares that position.
    return std::clamp(static_cast<long long>(std::llround(bp)), std::min(last_bp + 1, next_bp), next_bp);
}

}  // namespace

// One column with a chromosome name is enough to treat the whole script as being on a map file,
// which changes where polygenes are placed.
bool on_map_file(const run_script& script) {
    return std::any_of(script.columns.begin(), script.columns.end(), [](const locus_column& c) { return !c.chromosome.empty(); });
}

std::string plink_chromosome(const plink_variant& v) { return v.contig.empty() ? std::to_string(v.chromosome) : v.contig; }

// Gives one entry per script column, in the same order, so an index into the map is also a column
// index; write_plink_bim depends on this.
std::vector<plink_variant> plink_map(const run_script& script) {
    std::vector<plink_variant> map;
    const bool x = script.xlinked();
    long long last_bp = 0;
    int next_chromosome = 2;
    const bool map_file = on_map_file(script);
    long long next_unplaced = 1;
    for (const locus_column& c : script.columns) {
        plink_variant v;
        v.name = c.name;
        if (map_file) {
            if (c.role == locus_role::polygene) {
                v.chromosome = 0;
                v.contig.push_back('0');  // unplaced
                v.bp = next_unplaced++;
            } else {
                // Positions need to rise only within a chromosome. Without this restart, the first
                // nominal position of a new chromosome would be pushed past the end of the
                // previous one.
                if (map.empty() || map.back().contig != c.chromosome) last_bp = 0;
                // plink_chromosome writes the contig when there is one, so here the number only
                // tells X-linked loci (23) from the rest (1).
                v.chromosome = c.xlinked ? 23 : 1;
                v.contig = c.chromosome;
                v.morgans = c.pos_cm / 100;
                v.bp = c.bp >= 1 ? c.bp : nominal_bp(c.pos_cm, last_bp);
                // map.size() is this column's index because the entry is pushed at the end of the
                // loop. The call must also come before last_bp is updated, as it needs the
                // position of the locus before.
                if (c.bp < 1 && c.role == locus_role::trait_locus) v.bp = trait_locus_bp(script, map.size(), last_bp, v.bp);
                last_bp = v.bp;
            }
        } else if (c.role == locus_role::polygene) {
            // Unlinked: each on a chromosome of its own.
            v.chromosome = next_chromosome++;
            v.morgans = 0;
            v.bp = 1;
        } else {
            v.chromosome = x ? 23 : 1;
            v.morgans = c.pos_cm / 100;
            v.bp = nominal_bp(c.pos_cm, last_bp);
            last_bp = v.bp;
        }
        map.push_back(v);
    }
    return map;
}

// Resizes rather than clears, so alleles from earlier calls are kept and a census can be built up
// over several pedigrees. They must all have the same columns.
void add_alleles(allele_census& census, const pedigree_data& ped) {
    census.seen.resize(static_cast<size_t>(ped.ncols));
    const int n = static_cast<int>(ped.persons.size());
    for (int p = 0; p < n; ++p)
        for (int c = 0; c < ped.ncols; ++c)
            for (int s = 0; s < 2; ++s) census.seen[static_cast<size_t>(c)].set(static_cast<size_t>(ped.allele(p, c, s)));
    // Untyped genotypes set bit 0 in the loop above; clearing it leaves count() with real alleles
    // only.
    for (allele_set& seen : census.seen) seen.reset(0);
}

allele_census census_of(const pedigree_data& ped) {
    allele_census census;
    census.seen.assign(static_cast<size_t>(ped.ncols), allele_set());
    add_alleles(census, ped);
    return census;
}

// `rows` must already have room for first_person plus this pedigree's persons, since at() checks
// no bounds, and its variant numbers are used as column numbers of `ped`. Paternal 3 and maternal
// 5 are stored as 3 + 5 * 256 = 1283.
void add_genotype_rows(genotype_rows& rows, const pedigree_data& ped, int first_person) {
    const int n = static_cast<int>(ped.persons.size());
    for (int c = rows.first; c < rows.first + rows.variants; ++c)
        for (int p = 0; p < n; ++p)
            rows.at(c, first_person + p) = static_cast<uint16_t>(ped.allele(p, c, 0) | ped.allele(p, c, 1) << 8);
}

// Allele counts of 2, 3 and 4 give columns = 2, first = 1 and first_alleles = 3. Test columns
// before using the other two, which are set only when it is above 0.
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

// Shared by the .fam and .ped writers so that their leading fields agree. It ends without a
// separator or newline; the caller adds what follows.
void write_plink_person(text_buffer& out, const run_script& script, const person_record& p) {
    out << p.famno << ' ' << p.id << ' ' << p.father << ' ' << p.mother << ' ' << p.sex << ' ';
    write_plink_phenotype(out, script, p);
}

void write_plink_phenotype(text_buffer& out, const run_script& script, const person_record& p) {
    if (script.trait == trait_kind::affection) out << (p.trait == 2 ? '2' : '1');
    else out << p.trait_text;
}

// The text of all persons is gathered before any goes to the stream, so memory grows with persons
// times columns.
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
    // Ten digits, because the stream's default of six would turn 1.2345678 Morgans into 1.23457.
    // The setting stays on the caller's stream afterwards.
    for (const plink_variant& v : map)
        out << plink_chromosome(v) << '\t' << v.name << '\t' << std::setprecision(10) << v.morgans << '\t' << v.bp << '\n';
}

// When the file is written in several calls, only the first should ask for the header.
void write_plink_cov(std::ostream& stream, const pedigree_data& ped, bool with_header) {
    text_buffer out;
    if (with_header) out << "FID IID MZTWIN\n";
    for (const person_record& p : ped.persons) out << p.famno << ' ' << p.id << ' ' << (p.twin == 2 ? 1 : 0) << '\n';
    out.put(stream);
}

}  // namespace kr
