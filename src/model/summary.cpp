// The model summary (showvc) and the map table (showmap).
#include "model/summary.h"

#include <cmath>

#include "model/derivations.h"
#include "text/missing.h"
#include "text/streams.h"

namespace kr {

namespace {

void trait_line(int stream, const char* lead, const model_settings& m, double total) {
    if (m.nclass == missing_int) {
        if (m.xlinked == 1)
            write_with_layout(stream, "(/a,1x,a,f8.3,a,f8.3,a,f8.3,a)",
                              {lead, "Phenotypic mean = ", m.mean, " (Female SD=", std::sqrt(total),
                               "; Male SD=", std::sqrt(m.males != 0 ? male_total_variance(m) : total + m.vq),
                               ")"});
        else
            // With sex in the model the mean and the variances above the males' lines are the females'.
            write_with_layout(stream, "(/a,1x,a,f8.3,a,f8.3,a)",
                              {lead, "Phenotypic mean = ", m.mean, m.males != 0 ? " (Female SD=" : " (SD=", std::sqrt(total), ")"});
    } else if (m.nclass == 2) {
        write_with_layout(stream, "(/a,1x,a,f8.3)", {lead, "Trait prevalence= ", m.prop[2]});
    } else {
        // Three or more classes: the proportions, with no empty line in front.
        static_assert(max_classes == 10, "the layout below shows 10 proportions");
        item items[2 + max_classes];
        items[0] = item(lead);
        items[1] = item("Proportions     = ");
        int n = 2;
        for (int k = 1; k <= m.nclass && k <= max_classes; ++k) items[n++] = item(m.prop[k]);
        write_with_layout(stream, "(a,1x,a,10(1x,f8.3):)", items, n);
    }
}

// The males' mean and variances, and the male-female correlations, each only when it is not
// the default (no sex difference, correlations 1); an empty line after them.
void sex_lines(int stream, const char* lead, const model_settings& m) {
    if (!sex_in_model(m)) return;
    if (m.males != 0) {
        const double total = male_total_variance(m);
        write_with_layout(stream, "(a,1x,a,f8.3,a,f8.3,a)",
                          {lead, "Male mean       = ", m.mean + m.male_mean, " (SD=", std::sqrt(total), ")"});
        const char* labels[3] = {"VA male         = ", "VC male         = ", "VE male         = "};
        const double values[3] = {m.male_va, m.male_vc, m.male_ve};
        for (int k = 0; k < 3; ++k)
            write_with_layout(stream, "(a,1x,a,f8.3,a,f6.1,a)",
                              {lead, labels[k], values[k], " (", 100 * values[k] / total, "%)"});
    }
    if (m.rg != 1) write_with_layout(stream, "(a,1x,a,f8.3)", {lead, "Male-female rG  = ", m.rg});
    if (m.rc != 1) write_with_layout(stream, "(a,1x,a,f8.3)", {lead, "Male-female rC  = ", m.rc});
    write_empty_line(stream);
}

}  // namespace

// Every text line begins with the lead character: "#" in the script file, so that
// Linkwise reads the summary as comments, and a blank on the console.
void showvc(int stream, const model_settings& m) {
    const char* lead = stream == stream_output ? "#" : " ";
    const double total = m.va + m.vq + m.vc + m.ve;

    trait_line(stream, lead, m, total);

    write_with_layout(stream, "(/a,1x,a,1x,f8.3/a,1x,a,3(1x,f8.3))",
                      {lead, "QTL allele prop = ", m.qtl_freq[0], lead, "QTL genot means = ", m.mu11,
                       m.mu12, m.mu22});

    if (m.xlinked == 1) {
        // A hemizygous male carries the trait-locus effect twice.
        write_with_layout(stream, "(a,1x,a,2(1x,f8.3))",
                          {lead, "QTL male means  = ", m.male_mu1, m.male_mu2});
        write_with_layout(stream, "(2(/a,1x,a,f8.3,a,f6.1,a))",
                          {lead, "VQ female       = ", m.vq, " (", 100 * m.vq / total, "%)",
                           lead, "VQ male         = ", 2 * m.vq, " (",
                           m.males != 0 ? 200 * m.vq / male_total_variance(m) : 200 * m.vq / (m.vq + total), "%)"});
    } else {
        write_with_layout(stream, "(/a,1x,a,f8.3,a,f6.1,a)",
                          {lead, "VQ              = ", m.vq, " (", 100 * m.vq / total, "%)"});
    }

    write_with_layout(stream, "(3(a,1x,a,f8.3,a,f6.1,a/))",
                      {lead, "VA              = ", m.va, " (", 100 * m.va / total, "%)",
                       lead, "VC              = ", m.vc, " (", 100 * m.vc / total, "%)",
                       lead, "VE              = ", m.ve, " (", 100 * m.ve / total, "%)"});
    sex_lines(stream, lead, m);
    write_empty_line(stream);
}

void showmap(const model_settings& m) {
    write_with_layout(stream_console, "(a//a/a)",
                      {"User specified genetic map:", "Locus     Pos (cM)   Theta   Nallele   Heterozyg  ",
                       "------    --------   -----   -------   -----------"});
    const locus_map& map = m.map;
    const double p = m.qtl_freq[0];
    int marker = 0;
    for (int i = 1; i <= map.nloci && i <= max_loci; ++i) {
        if (i != map.qtl_locus) {
            ++marker;
            write_with_layout(stream_console, "(a6,i3,1x,f8.2,f8.3,3x,i5,5x,f6.4)",
                              {"Marker", marker, map.locus_pos[i], map.theta[i], m.alleles.nall, m.alleles.het});
        } else {
            write_with_layout(stream_console, "(a10,f8.2,f8.3,3x,i5,5x,f6.4)",
                              {"QTL        ", map.locus_pos[i], map.theta[i], 2, 2 * p * (1 - p)});
        }
    }
    write_empty_line(stream_console);
}

}  // namespace kr
