// Writer of the wide twin table: MZ pairs and the first two full sibs of ordinary families (an
// opposite-sex pair's male first).
#include "tools/export/twin_table.h"

#include <string>
#include <utility>

namespace kr {

namespace {

std::string trait_cell(const run_script& script, const person_record& p) {
    if (script.trait == trait_kind::affection) return p.trait == 2 ? "1" : "0";
    if (script.classes() > 2) return std::to_string(static_cast<int>(p.trait));
    return p.trait_text;
}

// The five groups of twin packages: MZ or DZ, then both female, both male, or opposite sexes.
std::string zygosity(const char* zyg, const person_record& a, const person_record& b) {
    if (a.sex != b.sex) return std::string(zyg) + "OS";
    return std::string(zyg) + (a.sex == 2 ? "FF" : "MM");
}

void row(std::ostream& out, const run_script& script, int famno, const char* zyg, const person_record& a,
         const person_record& b) {
    out << famno << '\t' << zyg << '\t' << zygosity(zyg, a, b) << '\t' << trait_cell(script, a) << '\t' << trait_cell(script, b) << '\t'
        << (a.sex == 1 ? 'm' : 'f') << '\t' << (b.sex == 1 ? 'm' : 'f') << '\n';
}

}  // namespace

twin_rows write_twin_table(std::ostream& out, const run_script& script, const pedigree_data& ped) {
    twin_rows n;
    out << "fam\tzyg\tzygosity\ttrait_T1\ttrait_T2\tsex_T1\tsex_T2\n";
    for (const family_record& f : ped.families) {
        if (f.mz()) {
            row(out, script, f.famno, "MZ", ped.persons[f.mz_first], ped.persons[f.mz_second]);
            ++n.mz;
            continue;
        }
        if (f.halfsib()) continue;
        int first = -1, second = -1;
        for (int i = f.first; i < f.first + f.count && second < 0; ++i) {
            if (ped.persons[i].founder()) continue;
            if (first < 0) first = i;
            else second = i;
        }
        if (second < 0) continue;
        // Opposite-sex pairs with the male twin first, as sex-limitation scripts read them.
        if (ped.persons[first].sex != ped.persons[second].sex && ped.persons[first].sex != 1) std::swap(first, second);
        row(out, script, f.famno, "DZ", ped.persons[first], ped.persons[second]);
        ++n.dz;
    }
    return n;
}

}  // namespace kr
