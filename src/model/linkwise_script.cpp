// The write loc command: a Linkwise script declaring the pedigree file's columns.
#include <string>
#include <string_view>

#include "model/map_loci.h"
#include "model/pedigree_columns.h"
#include "model/set_commands.h"
#include "model/summary.h"
#include "text/streams.h"
#include "text/words.h"

namespace kr {

namespace {

// Loci in map order (markers numbered in map order, skipping the trait locus),
// then the polygenes: the columns of the print level, as simulate writes them.
void write_loci(const model_settings& m) {
    const pedigree_columns columns = columns_at(m.plevel, m.genotypes == genotypes_text);
    const char* marker_word = m.xlinked == 1 ? "xmarker" : "marker ";
    const locus_map& map = m.map;
    int marker = 0;
    for (int i = 1; i <= map.nloci && i <= max_loci; ++i) {
        if (i != map.qtl_locus) {
            ++marker;
            if (!columns.markers) continue;   // their genotypes are in files of their own
            write_with_layout(stream_output, "(a,i3.3,1x,a,1x,f7.2)",
                              {"set loc marker", marker, marker_word, map.locus_pos[i]});
        } else if (!columns.trait_locus) {
            // No trait-locus genotypes in the pedigree file: only a comment.
            write_with_layout(stream_output, "(a,f7.2)", {"# qtl at ", map.locus_pos[i]});
        } else {
            write_with_layout(stream_output, "(a,1x,a,1x,f7.2)", {"set locus qtl", marker_word, map.locus_pos[i]});
        }
    }
    // Polygenes 1000 cM apart, so that no two are linked; always autosomal markers.
    if (columns.polygenes)
        for (int k = 1; k <= m.nqtl && k <= max_polygenes; ++k)
            write_with_layout(stream_output, "(a,i3.3,a,f7.2)",
                              {"set locus qtl", k, " marker ", static_cast<float>(k * 1000)});
}

// The loci of a map file of one chromosome of up to 999 markers, as write_loci declares today's.
void write_file_loci(const model_settings& m) {
    const pedigree_columns columns = columns_at(m.plevel, m.genotypes == genotypes_text);
    const map_loci l = loci_of(*m.map_file, m.qtl_pos);
    const char* marker_word = m.map_file->chromosomes[0].x ? "xmarker" : "marker ";
    int marker = 0;
    for (int64_t i = 0; i < l.loci.markers(); ++i) {
        const double pos = l.loci.cm[size_t(i)];
        if (i != l.qtl) {
            ++marker;
            if (!columns.markers) continue;   // their genotypes are in files of their own
            write_with_layout(stream_output, "(a,i3.3,1x,a,1x,f7.2)", {"set loc marker", marker, marker_word, pos});
        } else if (!columns.trait_locus) {
            write_with_layout(stream_output, "(a,f7.2)", {"# qtl at ", pos});
        } else {
            write_with_layout(stream_output, "(a,1x,a,1x,f7.2)", {"set locus qtl", marker_word, pos});
        }
    }
    if (columns.polygenes)
        for (int k = 1; k <= m.nqtl && k <= max_polygenes; ++k)
            write_with_layout(stream_output, "(a,i3.3,a,f7.2)",
                              {"set locus qtl", k, " marker ", static_cast<float>(k * 1000)});
}

// Markers the script's three-digit names can number.
constexpr int64_t max_script_markers = 999;

}  // namespace

void write_loc(model_settings& m, std::string_view script_name, const std::string_view* pedigree_name) {
    if (m.map_file && (m.map_file->chromosomes.size() > 1 || m.map_file->markers() > max_script_markers)) {
        const std::string line = "ERROR: a Linkwise script holds one chromosome of at most 999 markers; the map has " +
                                 map_size_text(*m.map_file) + "; nothing written.";
        write_with_layout(stream_console, "(a)", {std::string_view(line)});
        return;
    }
    m.script_file.set(script_name);
    if (pedigree_name) m.pedigree_file.set(*pedigree_name);
    if (m.script_file.is_blank()) m.script_file.set(default_script_name);
    if (m.pedigree_file.is_blank()) m.pedigree_file.set(default_pedigree_name);

    write_with_layout(stream_console, "(3a)", {"Writing Linkwise control file \"", m.script_file.trimmed(), "\""});

    open_stream(stream_output, m.script_file.view());
    cut_stream(stream_output);   // an interrupted write leaves no tail of an older script
    showvc(stream_output, m);
    write_with_layout(stream_output, "(a)", {"set locus mztwin qua"});
    write_with_layout(stream_output, "(a)", {m.nclass == 2 ? "set locus trait aff" : "set locus trait qua"});
    if (m.map_file) write_file_loci(m);
    else write_loci(m);
    write_with_layout(stream_output, "(2a)", {"read pedigree ", m.pedigree_file.view()});
    write_with_layout(stream_output, "(a)", {"set ple -1", "run"});
    close_stream(stream_output);
}

}  // namespace kr
