// The set rows of the output level, the family counts and the proband rules.
#include "model/messages.h"
#include "model/set_commands.h"
#include "text/streams.h"
#include "text/words.h"

namespace kr {

// "set print" alone or "set print on" gives 1; anything else is read as an integer.
void set_plevel(const command_words& w, model_settings& m) {
    m.plevel = (w.count == 2 || is_exactly(w.word(3), "on")) ? 1 : ival(w.word(3));
    write_with_layout(stream_console, "(a,i4)", {"Print QTL genos = ", m.plevel});
}

void set_record(const command_words& w, model_settings& m) {
    const bool on = is_exactly(w.word(3), "on");
    if (w.count != 3 || (!on && !is_exactly(w.word(3), "off"))) {
        write_with_layout(stream_console, "(a)", {msg_record_word.c_str()});
        return;
    }
    m.record = on ? 1 : 0;
    write_with_layout(stream_console, "(2a)", {"Run record      = ", on ? "on" : "off"});
}

namespace {

// A count of today's families (the shapes read from a file then no longer in force), shown
// after its label.
void set_family_count(const command_words& w, model_settings& m, int32_t model_settings::*count, const char* label) {
    m.*count = ival(w.word(3));
    m.shapes = nullptr;   // today's families again
    write_with_layout(stream_console, "(a,i6)", {label, m.*count});
}

}  // namespace

void set_nfam(const command_words& w, model_settings& m) {
    set_family_count(w, m, &model_settings::nfam, "No. of families = ");
}
void set_nsibs(const command_words& w, model_settings& m) {
    set_family_count(w, m, &model_settings::nsibs, "No. of kids/fam = ");
}
void set_mzfam(const command_words& w, model_settings& m) {
    set_family_count(w, m, &model_settings::mzfam, "No. of MZ fams  = ");
}
void set_halfsibs(const command_words& w, model_settings& m) {
    set_family_count(w, m, &model_settings::halfsibs, "No. of HS fams  = ");
}

// The threshold is read only from a line of exactly four words; the old one is shown otherwise.
void set_high(const command_words& w, model_settings& m) {
    m.nhigh = ival(w.word(3));
    if (w.count == 4) m.high_thresh = fval(w.word(4));
    write_with_layout(stream_console, "(a,i6)", {"No. of probands = ", m.nhigh});
    write_with_layout(stream_console, "(a,f10.3)", {"Threshold       = ", m.high_thresh});
}

void set_low(const command_words& w, model_settings& m) {
    m.nlow = ival(w.word(3));
    if (w.count == 4) m.low_thresh = fval(w.word(4));
    write_with_layout(stream_console, "(a,i6)", {"No. of probands = ", m.nlow});
    write_with_layout(stream_console, "(a,f10.3)", {"Threshold       = ", m.low_thresh});
}

}  // namespace kr
