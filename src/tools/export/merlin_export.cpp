// Writers of Merlin's pedigree, data and map files, the zygosity column made from the MZ pairs.
#include "tools/export/merlin_export.h"

#include <iomanip>

#include "tools/export/plink_export.h"
#include "tools/export/text_buffer.h"

namespace kr {

// Turns a run into the three text files Merlin reads together, with a check that belongs before
// them. The data and map files take their loci from script.columns, while the pedigree file writes
// ped.ncols genotypes by index, so the two must agree in number and order for genotypes to fall
// under the right names. No writer calls merlin_refusal, so its answer has to be asked for
// beforehand.
std::string merlin_refusal(const run_script& script) {
    if (!on_map_file(script) && script.xlinked() && script.polygenes() > 0)
        return "the X-linked " + script.path + " has " + std::to_string(script.polygenes()) +
               " autosomal polygene columns, and MINX, Merlin's X-chromosome program, reads every marker as "
               "X-linked: export its markers with print level 1 (set print 1), or use --vcf or --plink";
    return "";
}

void write_merlin_dat(std::ostream& out, const run_script& script) {
    out << (script.trait == trait_kind::affection ? "A" : "T") << " trait\n";
    out << "Z zygosity\n";
    for (const locus_column& c : script.columns) out << "M " << c.name << '\n';
}

void write_merlin_ped(std::ostream& stream, const run_script& script, const pedigree_data& ped) {
    const int n = static_cast<int>(ped.persons.size());
    text_buffer out;
    // With more than two classes, a whole trait value from 1 to 99 is printed through int, so 2
    // never gains decimals; other values fall back to trait_text. The range test stands before the
    // cast because converting an out-of-range value to int is undefined.
    const bool classes = script.trait != trait_kind::affection && script.classes() > 2;
    for (int i = 0; i < n; ++i) {
        const person_record& p = ped.persons[i];
        out << p.famno << ' ' << p.id << ' ' << p.father << ' ' << p.mother << ' ' << p.sex << ' ';
        if (script.trait == trait_kind::affection) out << (p.trait == 2 ? '2' : '1');
        else if (classes && p.trait >= 1 && p.trait <= 99 && p.trait == static_cast<int>(p.trait))
            out << static_cast<int>(p.trait);
        else out << p.trait_text;
        out << ' ' << (p.twin == 2 ? '1' : '0');
        for (int c = 0; c < ped.ncols; ++c) out << ' ' << ped.allele(i, c, 0) << '/' << ped.allele(i, c, 1);
        out << '\n';
    }
    out.put(stream);
}

void write_merlin_map(std::ostream& out, const run_script& script) {
    out << "CHROMOSOME MARKER POSITION\n";
    // Without a map file the linked loci take chromosome 1 or X, so polygenes count from 2: two of
    // them get 2 and 3.
    int next_chromosome = 2;
    // On a map file the polygenes are unplaced (chromosome 0), its chromosomes' names taken.
    const bool map_file = on_map_file(script);
    for (const locus_column& c : script.columns) {
        if (map_file && c.role == locus_role::polygene) out << "0 " << c.name << " 0\n";
        else if (c.role == locus_role::polygene) out << next_chromosome++ << ' ' << c.name << " 0\n";
        else if (!c.chromosome.empty()) out << c.chromosome << ' ' << c.name << ' ' << std::setprecision(10) << c.pos_cm << '\n';
        else out << (script.xlinked() ? "X" : "1") << ' ' << c.name << ' ' << std::setprecision(10) << c.pos_cm << '\n';
    }
}

}  // namespace kr
