// The commands of a map file: read map, set interference, set ibd, and what list shows of the map.
#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "model/file_sha256.h"
#include "model/map_file.h"
#include "model/map_loci.h"
#include "model/set_commands.h"
#include "model/summary.h"
#include "text/streams.h"
#include "text/words.h"

namespace kr {

void read_map(model_settings& m, std::string_view file) {
    // Kept for the run: settings copied before a later read still name theirs.
    static std::vector<std::unique_ptr<map_file_data>> kept;
    auto map = std::make_unique<map_file_data>();
    std::string error;
    // A regular file or a pipe: a device such as /dev/zero would never end.
    struct stat st;
    const std::string name(file);
    const bool readable = file_readable(file) && ::stat(name.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode));
    if (!readable) {
        const std::string line = "ERROR: " + name + " cannot be read.";
        write_with_layout(stream_console, "(a)", {std::string_view(line)});
        return;
    }
    if (!read_map_file(file, *map, error)) {
        write_with_layout(stream_console, "(a)", {std::string_view(error)});
        return;
    }
    if (map->chromosomes.empty()) {
        const std::string line = "ERROR: " + std::string(file) + " holds no marker.";
        write_with_layout(stream_console, "(a)", {std::string_view(line)});
        return;
    }
    map->sha256 = sha256_of_file(std::string(file));
    kept.push_back(std::move(map));
    m.map_file = kept.back().get();
    m.xlinked = trait_locus_on_x(*m.map_file) ? 1 : 0;
    const std::string line = "Map from \"" + std::string(file) + "\": " + map_size_text(*m.map_file) + ".";
    write_with_layout(stream_console, "(a)", {std::string_view(line)});
}

// set interference NU [NU_MALE]: the gamma shapes of the mothers' and fathers' meioses (one value
// for both); each must be a number above 0 and at most 1000, and 1 is none.
void set_interference(const command_words& w, model_settings& m) {
    const double f = w.count >= 3 ? fval(w.word(3)) : 0;
    const double male = w.count >= 4 ? fval(w.word(4)) : f;
    if (!(f > 0 && f <= 1000 && male > 0 && male <= 1000)) {
        write_with_layout(stream_console, "(a)", {"ERROR: interference shapes must be numbers above 0 and at most 1000."});
        return;
    }
    m.nu_female = f;
    m.nu_male = male;
    write_with_layout(stream_console, "(a,f9.3,a,f9.3)", {"Crossover interference: nu female=", f, " male=", male});
}

// set ibd on|off: the segments relatives share identical by descent, written beside the pedigree
// file of a run on a map file.
void set_ibd(const command_words& w, model_settings& m) {
    m.ibd = is_exactly(w.word(3), "on") ? 1 : 0;
    write_with_layout(stream_console, "(a)", {m.ibd ? "IBD segments on (with a map file)." : "IBD segments off."});
}

void show_map_file(const model_settings& m) {
    const map_file_data& f = *m.map_file;
    const std::string head = "Map from \"" + f.file + "\": " + map_size_text(f) + ".";
    write_with_layout(stream_console, "(a//a/a)",
                      {std::string_view(head), "Chromosome            Markers   Female cM     Male cM",
                       "--------------------  -------   ---------   ---------"});
    for (size_t c = 0; c < f.chromosomes.size(); ++c) {
        const map_chromosome& x = f.chromosomes[c];
        write_with_layout(stream_console, "(a20,2x,i7,3x,f9.2,3x,f9.2)",
                          {std::string_view(x.name), x.count, f.length_cm(int32_t(c), false),
                           x.x ? 0.0 : f.length_cm(int32_t(c), true)});
    }
    const map_loci l = loci_of(f, m.qtl_pos);
    const double qcm = l.loci.cm[size_t(l.qtl)];
    write_with_layout(stream_console, "(3a,f9.2,a)",
                      {"Trait locus on ", std::string_view(f.chromosomes[size_t(l.qtl_chromosome)].name), " at ", qcm,
                       f.has_qtl ? " cM (the file's qtl line)" : " cM (set qtl)"});
    write_empty_line(stream_console);
}

}  // namespace kr
