// One pass over the families of a pedigree file, adding every observation kinroll-check uses.
#include "tools/check/check_gather.h"

#include <array>

namespace kr {

namespace {

// The index of each kind in kind_order, by the kind's value.
constexpr std::array<int, gathered::kinds> kind_indices = [] {
    std::array<int, gathered::kinds> at{};
    // Inverts kind_order: full_sibs stands second there, so its entry becomes 1. A kind left out
    // of kind_order would keep the initial 0 and be added to the first kind's sums.
    for (int i = 0; i < gathered::kinds; ++i) at[static_cast<size_t>(kind_order[i])] = i;
    return at;
}();

int kind_index(pair_kind k) { return kind_indices[static_cast<size_t>(k)]; }

}  // namespace

column_roles roles_of(const run_script& s) {
    column_roles r;
    for (int c = 0; c < static_cast<int>(s.columns.size()); ++c) {
        // With several trait-locus columns the last one wins; with none, qtl stays -1 and
        // gather_family skips the genotype sums.
        if (s.columns[c].role == locus_role::trait_locus) r.qtl = c;
        else if (s.columns[c].role == locus_role::polygene) r.polygenes.push_back(c);
        else r.markers.push_back(c);
    }
    return r;
}

// Sizes and starts the sums, then lists them in g.all; it must run before the first gather_family
// on g. It resets allele_counts but leaves founders_by_sex and carrier_families as they stand.
void gather_begin(const run_script& script, const column_roles& cols, gathered& g) {
    const int classes = script.classes();
    const bool pooled = static_cast<int>(cols.markers.size()) > markers_shown_singly;
    g.xlinked = script.xlinked();
    for (family_sums* s : {&g.founders, &g.male_founders, &g.female_founders, &g.children_affected,
                           &g.genotype[0], &g.genotype[1], &g.genotype[2], &g.male_genotype[0],
                           &g.male_genotype[1], &g.qtl_allele1, &g.polygene_allele1})
        start_sums(*s, 3);
    for (int k = 0; k < gathered::kinds; ++k) {
        start_sums(g.pairs[k], 6);
        start_sums(g.concordant[k], 3);
    }
    // With one or two classes this stays empty, and the class loop in gather_family then adds
    // nothing.
    g.founders_in_class.resize(classes > 2 ? classes : 0);
    for (family_sums& s : g.founders_in_class) start_sums(s, 3);
    // Eight markers get eight rows, nine share a single one. gather_family works out the same row
    // from the same test, so both calls need the same cols.
    const size_t het_rows = pooled ? 1 : cols.markers.size();
    g.het.resize(het_rows);
    for (family_sums& s : g.het) start_sums(s, 3);
    g.allele_counts.assign(het_rows, std::vector<double>(1, 0.0));

    // The addresses are taken only after the vectors have their final size; resizing
    // founders_in_class or het later would leave dangling pointers. A sum missing from this list
    // would not be closed at the end of a family.
    g.all = {&g.founders, &g.male_founders, &g.female_founders, &g.children_affected,
                                     &g.genotype[0], &g.genotype[1], &g.genotype[2], &g.male_genotype[0],
                                     &g.male_genotype[1], &g.qtl_allele1, &g.polygene_allele1};
    for (int k = 0; k < gathered::kinds; ++k) {
        g.all.push_back(&g.pairs[k]);
        g.all.push_back(&g.concordant[k]);
    }
    for (family_sums& s : g.founders_in_class) g.all.push_back(&s);
    for (family_sums& s : g.het) g.all.push_back(&s);
}

void gather_family(const run_script& script, const pedigree_data& ped, const family_record& f, const column_roles& cols,
                   double centre, const carrier_chances& carriers, gathered& g) {
    const int classes = script.classes();
    const bool pooled = static_cast<int>(cols.markers.size()) > markers_shown_singly;
    const bool xlinked = g.xlinked;
    std::vector<relative_pair>& pairs = g.pairs_of_family;
    {
        // Every sum is clear here: start_sums leaves it so, and so does end_family after each family.
        for (int i = f.first; i < f.first + f.count; ++i) {
            const person_record& p = ped.persons[i];
            const bool male = p.sex == 1;
            const bool hemizygous_here = male && xlinked;
            const double y = p.trait - centre;
            if (p.founder()) {
                // These totals are added directly, not through the family sums, so a caller
                // reading the file twice can clear counting to add them once.
                if (g.counting) g.founders_by_sex[p.sex] += 1;
                // With two classes this sum holds 1 for trait 2 and 0 otherwise, uncentred, while
                // the sums by sex take the centred trait in either case.
                add_value(g.founders, classes == 2 ? (p.trait == 2 ? 1.0 : 0.0) : y);
                add_value(male ? g.male_founders : g.female_founders, y);
                // A founder enters every class sum, as 1 in its own class and 0 in the others:
                // trait 2 of three classes adds 0, 1, 0.
                for (int k = 0; k < static_cast<int>(g.founders_in_class.size()); ++k)
                    add_value(g.founders_in_class[k], static_cast<int>(p.trait) == k + 1 ? 1.0 : 0.0);
            } else if (classes == 2) {
                add_value(g.children_affected, p.trait == 2 ? 1.0 : 0.0);
            }
            if (cols.qtl >= 0) {
                const bool xq = script.columns[cols.qtl].xlinked && male;
                const int a1 = ped.allele(i, cols.qtl, 0), a2 = ped.allele(i, cols.qtl, 1);
                if (a1 > 0 && a2 > 0 && a1 <= 2 && a2 <= 2) {
                    if (xq) {
                        // A male at an X-linked locus has one allele, given in both places; a pair
                        // that differs is left out of the genotype sums.
                        if (a1 == a2) add_value(g.male_genotype[a1 - 1], y);
                    } else {
                        // The index is the number of 2 alleles: 1/1 gives 0, 1/2 and 2/1 give 1,
                        // 2/2 gives 2.
                        add_value(g.genotype[a1 + a2 - 2], y);
                    }
                    if (p.founder()) {
                        add_value(g.qtl_allele1, a1 == 1 ? 1.0 : 0.0);
                        if (!xq) add_value(g.qtl_allele1, a2 == 1 ? 1.0 : 0.0);
                    }
                }
            }
            // From here on only founders count, since children carry copies of their parents'
            // alleles and would count them again.
            if (!p.founder()) continue;
            for (int c : cols.polygenes)
                for (int s = 0; s < 2; ++s)
                    if (ped.allele(i, c, s) > 0) add_value(g.polygene_allele1, ped.allele(i, c, s) == 1 ? 1.0 : 0.0);
            for (size_t m = 0; m < cols.markers.size(); ++m) {
                const int c = cols.markers[m];
                const size_t row = pooled ? 0 : m;
                // One allele is assumed only when the person is male and both the trait and this
                // marker are X-linked.
                const bool hemi = hemizygous_here && script.columns[c].xlinked;
                const int a1 = ped.allele(i, c, 0), a2 = ped.allele(i, c, 1);
                // One missing allele drops the whole genotype from both the counts and the
                // heterozygosity.
                if (a1 == 0 || a2 == 0) continue;
                if (g.counting) {
                    std::vector<double>& counts = g.allele_counts[row];
                    const int top = a1 > a2 ? a1 : a2;
                    // The row is indexed by allele number and grows to the highest one seen:
                    // genotype 3/7 needs eight entries, with entry 0 unused.
                    if (static_cast<int>(counts.size()) <= top) counts.resize(top + 1, 0.0);
                    counts[a1] += 1;
                    if (!hemi) counts[a2] += 1;
                }
                if (!hemi) add_value(g.het[row], a1 != a2 ? 1.0 : 0.0);
            }
        }
        // The chance that no founder is a carrier, taking founders as independent. Two founders at
        // 0.1 each give 0.9 * 0.9 = 0.81, so the family adds 0.19 to each kind of pair it has.
        double none_carries = 1;
        for (int i = f.first; i < f.first + f.count; ++i)
            if (ped.persons[i].founder()) none_carries *= 1 - carriers.by_sex[ped.persons[i].sex];
        family_pairs(ped, f, pairs);
        bool has_kind[gathered::kinds] = {false, false, false, false, false};
        // A flag for each kind makes a family count once however many pairs of that kind it holds.
        for (const relative_pair& r : pairs) has_kind[kind_index(r.kind)] = true;
        for (int k = 0; k < gathered::kinds && g.counting; ++k)
            if (has_kind[k]) g.carrier_families[k] += 1 - none_carries;
        for (const relative_pair& r : pairs) {
            const int k = kind_index(r.kind);
            const double x = ped.persons[r.a].trait - centre, z = ped.persons[r.b].trait - centre;
            add_pair(g.pairs[k], x, z);
            // Entering both orders makes the result independent of which relative is r.a;
            // parent-offspring pairs keep their order because the two roles differ.
            if (r.kind != pair_kind::parent_offspring) add_pair(g.pairs[k], z, x);  // both orders
            if (classes == 2) {
                const int affected = (ped.persons[r.a].trait == 2) + (ped.persons[r.b].trait == 2);
                // Pairs with nobody affected are left out; the rest add 1 when both are affected
                // and 0 when one is.
                if (affected > 0) add_value(g.concordant[k], affected == 2 ? 1.0 : 0.0);
            }
        }
        // This comes after both the persons and the pairs, so all of a family's values are closed
        // together as one family.
        for (family_sums* s : g.all) end_family(*s);
    }
}

void gather(const run_script& script, const pedigree_data& ped, const column_roles& cols, double centre,
            const carrier_chances& carriers, gathered& g) {
    gather_begin(script, cols, g);
    for (const family_record& f : ped.families) gather_family(script, ped, f, cols, centre, carriers, g);
}

}  // namespace kr
