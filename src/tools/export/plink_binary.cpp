// Writers of PLINK's binary genotype table and its variant and sample files.
#include "tools/export/plink_binary.h"

#include <iomanip>

namespace kr {

bim_alleles column_alleles(const pedigree_data& ped, int column) {
    int low = 0, high = 0;
    const int n = static_cast<int>(ped.persons.size());
    for (int p = 0; p < n; ++p)
        for (int s = 0; s < 2; ++s) {
            const int a = ped.allele(p, column, s);
            if (a == 0 || a == low || a == high) continue;
            if (low == 0) {
                low = a;
            } else if (high == 0) {
                high = a;
            }
            if (high != 0 && high < low) std::swap(low, high);
        }
    if (high == 0) return {0, low};
    return {low, high};
}

void write_plink_fam(std::ostream& out, const run_script& script, const pedigree_data& ped) {
    for (const person_record& p : ped.persons) {
        write_plink_person(out, script, p);
        out << '\n';
    }
}

void write_plink_bim(std::ostream& out, const std::vector<plink_variant>& map, const pedigree_data& ped) {
    for (size_t c = 0; c < map.size(); ++c) {
        const plink_variant& v = map[c];
        const bim_alleles a = column_alleles(ped, static_cast<int>(c));
        out << v.chromosome << '\t' << v.name << '\t' << std::setprecision(10) << v.morgans << '\t' << v.bp << '\t'
            << a.a1 << '\t' << a.a2 << '\n';
    }
}

void write_plink_bed(std::ostream& out, const pedigree_data& ped) {
    out.put(static_cast<char>(0x6c)).put(static_cast<char>(0x1b)).put(static_cast<char>(0x01));
    const int n = static_cast<int>(ped.persons.size());
    std::string row(static_cast<size_t>((n + 3) / 4), '\0');
    for (int c = 0; c < ped.ncols; ++c) {
        const bim_alleles a = column_alleles(ped, c);
        row.assign(row.size(), '\0');
        for (int p = 0; p < n; ++p) {
            const int x = ped.allele(p, c, 0), y = ped.allele(p, c, 1);
            unsigned code;
            if (x == 0 || y == 0) code = 1;
            else if (x != y) code = 2;
            else code = x == a.a2 ? 3 : 0;
            row[static_cast<size_t>(p / 4)] = static_cast<char>(static_cast<unsigned char>(row[p / 4]) | code << (2 * (p % 4)));
        }
        out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
}

}  // namespace kr
