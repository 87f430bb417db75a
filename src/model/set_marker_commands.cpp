// The set rows of the marker alleles and the map: set nall, set fre, set map.
#include <cmath>

#include "model/genetic_map.h"
#include "model/messages.h"
#include "model/set_commands.h"
#include "text/streams.h"
#include "text/words.h"

namespace kr {

// "per..." gives perfect markers; anything else is read as a real and truncated.
void set_nall(const command_words& w, model_settings& m) {
    int nall = 0;
    if (!begins(w.word(3), "per")) {
        const double v = std::trunc(fval(w.word(3)));
        // Outside 0..10 (and so outside the 32-bit range, or not a number) the table has no room.
        if (!(v >= 0 && v <= max_alleles)) {
            write_with_layout(stream_console, "(a)", {msg_nall_room.c_str()});
            return;
        }
        nall = static_cast<int>(v);
    }
    mkfreq(nall, m.alleles);
}

// The frequencies as typed: neither tested nor rescaled; the last cumulative
// entry is exactly 1 whatever they sum to, and het comes from the typed values.
void set_fre(const command_words& w, model_settings& m) {
    const int n = w.count - 2 < 0 ? 0 : w.count - 2;
    if (n > max_alleles) {
        write_with_layout(stream_console, "(a)", {msg_fre_room.c_str()});
        return;
    }
    marker_alleles& a = m.alleles;
    a.nall = n;
    double sum = 0;
    a.het = 1;
    write_with_layout(stream_console, "(a,i2,a,$)", {"Marker allele frequencies (Nall=", a.nall, "):"});
    for (int k = 1; k <= n; ++k) {
        const double f = fval(w.word(k + 2));
        a.het = a.het - f * f;
        sum = sum + f;
        a.allele_cum[k] = sum;
        write_with_layout(stream_console, "(1x,f5.3,$)", {f});
    }
    write_empty_line(stream_console);
    if (n > 0) a.allele_cum[n] = 1;
}

// Every marker is replaced; the trait locus goes in again at qtl_pos.
void set_map(const command_words& w, model_settings& m) {
    const int n = w.count - 2 < 0 ? 0 : w.count - 2;
    if (n > max_markers) {
        write_with_layout(stream_console, "(a)", {msg_map_room.c_str()});
        return;
    }
    if (m.map_file) m.xlinked = 0;   // it came from the file's chromosomes
    m.map_file = nullptr;            // today's one-chromosome map again
    m.map.nmark = n;
    for (int k = 1; k <= n; ++k) m.map.locus_pos[k] = fval(w.word(k + 2));
    m.map.qtl_locus = 0;
    place(m.qtl_pos, m.map);
}

}  // namespace kr
