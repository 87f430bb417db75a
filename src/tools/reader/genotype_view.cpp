// The genotype exports' view of a run: the columns they write and the co-twin's genotypes.
#include "tools/reader/genotype_view.h"

#include <vector>

namespace kr {

int trait_locus_column(const run_script& script) {
    for (size_t c = 0; c < script.columns.size(); ++c)
        if (script.columns[c].role == locus_role::trait_locus) return static_cast<int>(c);
    return -1;
}

namespace {

void kept_columns(const run_script& script, const genotype_choice& choice, std::vector<int>& kept) {
    kept.clear();
    for (size_t c = 0; c < script.columns.size(); ++c)
        if (choice.with_qtl || script.columns[c].role != locus_role::trait_locus) kept.push_back(static_cast<int>(c));
}

}  // namespace

std::vector<int> genotype_columns(const run_script& script, const genotype_choice& choice) {
    std::vector<int> kept;
    kept_columns(script, choice, kept);
    return kept;
}

run_script genotype_script(const run_script& script, const genotype_choice& choice) {
    std::vector<int> kept;
    kept_columns(script, choice, kept);
    run_script view_script = script;
    view_script.columns.clear();
    for (int c : kept) view_script.columns.push_back(script.columns[c]);
    return view_script;
}

void genotype_view(const run_script& script, const pedigree_data& ped, const genotype_choice& choice,
                   run_script& view_script, pedigree_data& view_ped) {
    view_script = genotype_script(script, choice);
    genotype_family(script, ped, choice, view_ped);
}

void genotype_family(const run_script& script, const pedigree_data& ped, const genotype_choice& choice,
                     pedigree_data& view_ped) {
    std::vector<int> kept;
    kept_columns(script, choice, kept);
    view_ped.path = ped.path;
    view_ped.persons = ped.persons;
    view_ped.families = ped.families;
    view_ped.ncols = static_cast<int>(kept.size());
    const size_t n = ped.persons.size(), k = kept.size();
    view_ped.alleles.assign(n * k * 2, 0);
    for (size_t p = 0; p < n; ++p)
        for (size_t j = 0; j < k; ++j)
            for (int s = 0; s < 2; ++s)
                view_ped.alleles[(p * k + j) * 2 + s] = ped.allele(static_cast<int>(p), kept[j], s);
    if (choice.cotwin_missing) return;

    auto slot = [&](int person, size_t column, int s) -> int& {
        return view_ped.alleles[(static_cast<size_t>(person) * k + column) * 2 + s];
    };
    for (const family_record& f : ped.families) {
        if (!f.mz()) continue;
        for (size_t j = 0; j < k; ++j) {
            const bool first_untyped = slot(f.mz_first, j, 0) == 0 && slot(f.mz_first, j, 1) == 0;
            const bool second_untyped = slot(f.mz_second, j, 0) == 0 && slot(f.mz_second, j, 1) == 0;
            if (first_untyped == second_untyped) continue;
            const int from = first_untyped ? f.mz_second : f.mz_first, to = first_untyped ? f.mz_first : f.mz_second;
            for (int s = 0; s < 2; ++s) slot(to, j, s) = slot(from, j, s);
        }
    }
}

}  // namespace kr
