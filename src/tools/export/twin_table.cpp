// Writer of the wide twin table: MZ pairs and the first two full sibs of ordinary families (an
// opposite-sex pair's male first).
#include "tools/export/twin_table.h"

#include <algorithm>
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

// The family's pairs as its shape names them: for each MZ zygote and DZ pair, its first two members.
void shape_rows(std::ostream& out, const run_script& script, const pedigree_data& ped, const family_record& f,
                const record_shape& shape, twin_rows& n) {
    for (const bool mz : {true, false}) {
        const std::vector<int>& group = mz ? shape.zygote : shape.dz;
        std::vector<int> done;
        for (int i = 0; i < f.count; ++i) {
            const int g = group[size_t(i)];
            if (g == 0 || std::find(done.begin(), done.end(), g) != done.end()) continue;
            done.push_back(g);
            int first = f.first + i, second = -1;
            for (int j = i + 1; j < f.count && second < 0; ++j)
                if (group[size_t(j)] == g) second = f.first + j;
            if (second < 0) continue;
            if (ped.persons[first].sex != ped.persons[second].sex && ped.persons[first].sex != 1) std::swap(first, second);
            row(out, script, f.famno, mz ? "MZ" : "DZ", ped.persons[first], ped.persons[second]);
            ++(mz ? n.mz : n.dz);
        }
    }
}

}  // namespace

twin_rows write_twin_table(std::ostream& out, const run_script& script, const pedigree_data& ped,
                           const std::vector<record_shape>& shapes, bool with_header) {
    twin_rows n;
    if (with_header) out << "fam\tzyg\tzygosity\ttrait_T1\ttrait_T2\tsex_T1\tsex_T2\n";
    for (const family_record& f : ped.families) {
        if (!shapes.empty()) {
            const int s = shape_of_family(shapes, f.famno);
            if (s >= 0 && shapes[size_t(s)].persons() == f.count) shape_rows(out, script, ped, f, shapes[size_t(s)], n);
            continue;
        }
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
