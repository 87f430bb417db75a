// Writing one accepted family to the pedigree file, one line per person.
#pragma once
#include "model/settings.h"
#include "simulate/family_block.h"
#include "text/layout_line.h"

namespace kr {

// Where the genotype pairs of a line lie, in file order: the loci before the one left out, those
// after it, the polygenes; the runs that hold any.
constexpr int max_genotype_spans = 3;
struct genotype_runs {
    int n = 0;
    struct run {
        bool polygenes;
        int from, count;
    } runs[max_genotype_spans];
};

// What the writer reads of the settings, made once for a run of families: the genotype
// columns of the print level (columns_at), the loci in map order but `skipped`, then nqtl
// polygenes; the line plan of a person; room for the values of a family's lines.
struct record_plan {
    int nloci = 0, skipped = 0, nqtl = 0;
    int npieces = 0;                        // the pairs of a line
    bool two_class = false;                 // the trait column is a class letter
    genotype_runs runs;
    line_plan line;
};
record_plan record_plan_of(const model_settings& m);
// The same for a map of nloci loci with the trait locus at qtl_locus (a map file's run).
record_plan record_plan_of(const model_settings& m, int nloci, int qtl_locus);

// Persons 1 to persons on `stream`, each line by the plan (straight into the file's buffer,
// the same bytes as its statements one by one).
void write_family(int stream, const family_block& f, const model_settings& m, record_plan& r);
void write_family(int stream, const family_block& f, const model_settings& m);
// The same bytes, every record by its statements through the layout walk.
void write_family_by_layouts(int stream, const family_block& f, const model_settings& m);

}  // namespace kr
