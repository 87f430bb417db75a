// The set rows of the trait model: variances, trait locus, genotype values, X-linkage, classes, mean, polygenes.
#include "model/derivations.h"
#include "model/genetic_map.h"
#include "model/messages.h"
#include "model/set_commands.h"
#include "model/summary.h"
#include "text/missing.h"
#include "text/streams.h"
#include "text/words.h"

namespace kr {

// The genotype values follow the new vq before vc and ve are read.
void set_va(const command_words& w, model_settings& m) {
    const int n = w.count;
    m.va = fval(w.word(3));
    if (n >= 4) {
        m.vq = fval(w.word(4));
        qtomu(m);
    }
    if (n >= 5) m.vc = fval(w.word(5));
    if (n >= 6) m.ve = fval(w.word(6));
    showvc(stream_console, m);
}

void set_vc(const command_words& w, model_settings& m) {
    m.vc = fval(w.word(3));
    showvc(stream_console, m);
}

void set_ve(const command_words& w, model_settings& m) {
    m.ve = fval(w.word(3));
    showvc(stream_console, m);
}

void set_vq(const command_words& w, model_settings& m) {
    m.vq = fval(w.word(3));
    qtomu(m);
    showvc(stream_console, m);
}

// Only a line of exactly five words carries vq; the genotype values are always
// derived again and the trait locus always moved.
void set_qtl(const command_words& w, model_settings& m) {
    const int n = w.count;
    m.qtl_pos = fval(w.word(3));
    if (n >= 4) m.qtl_freq[0] = fval(w.word(4));
    if (n == 5) m.vq = fval(w.word(5));
    qtomu(m);
    place(m.qtl_pos, m.map);
}

// All five values are read: male values not given become the missing code.
void set_pen(const command_words& w, model_settings& m) {
    m.mu11 = fval(w.word(3));
    m.mu12 = fval(w.word(4));
    m.mu22 = fval(w.word(5));
    m.male_mu1 = fval(w.word(6));
    m.male_mu2 = fval(w.word(7));
    mutoq(m);
}

// Only "set xlinked off", exactly three words, switches X-linkage off.
// While a map file is in force X-linkage comes from its chromosomes' names.
void set_xlinked(const command_words& w, model_settings& m) {
    if (m.map_file) {
        write_with_layout(stream_console, "(a)", {"ERROR: with a map file X-linkage comes from the chromosome names; set xlinked is refused."});
        return;
    }
    m.xlinked = (w.count == 3 && is_exactly(w.word(3), "off")) ? 0 : 1;
    if (m.xlinked == 1) write_with_layout(stream_console, "(a)", {"First QTL and markers now X-linked."});
}

void set_prevalence(const command_words& w, model_settings& m) {
    const int n = w.count - 2 < 0 ? 0 : w.count - 2;
    if (n > max_classes) {
        write_with_layout(stream_console, "(a)", {msg_classes_room.c_str()});
        return;
    }
    double values[max_classes] = {};
    if (n <= 1)
        values[0] = fval(w.word(3));   // the missing code when no value is given
    else
        for (int k = 1; k <= n; ++k) values[k - 1] = fval(w.word(k + 2));
    prevalence_thresholds(m, values, n <= 1 ? 1 : n);

    if (m.nclass == 2) {
        write_with_layout(stream_console, "(a,f8.3)", {"Prevalence      = ", m.prop[2]});
        write_with_layout(stream_console, "(a,f8.3)", {"Threshold       = ", m.threshold[1]});
        return;
    }
    // The layouts' repeat counts are the room of the record: all proportions, one threshold fewer.
    static_assert(max_classes == 10, "the layouts below show 10 proportions and 9 thresholds");
    item items[1 + max_classes];
    items[0] = item("Proportions     = ");
    int count = 1;
    for (int k = 1; k <= m.nclass; ++k) items[count++] = item(m.prop[k]);
    write_with_layout(stream_console, "(a,10(1x,f8.3):)", items, count);
    items[0] = item("Thresholds      = ");
    count = 1;
    for (int k = 1; k <= m.nclass - 1; ++k) items[count++] = item(m.threshold[k]);
    write_with_layout(stream_console, "(a,9(1x,f8.3):)", items, count);
}

void set_mean(const command_words& w, model_settings& m) {
    m.mean = fval(w.word(3));
    if (m.mean == missing_real) m.mean = 0;
    write_with_layout(stream_console, "(a,f8.3)", {"Mean            = ", m.mean});
}

void set_nqtl(const command_words& w, model_settings& m) {
    m.nqtl = ival(w.word(3));
    if (m.nqtl > max_polygenes) m.nqtl = max_polygenes;
}

}  // namespace kr
