// The set rows of sex in the model: the males' mean difference and variances, and the male-female
// correlations of the polygenic values and of the family environments.
#include <cmath>

#include "model/messages.h"
#include "model/set_commands.h"
#include "model/summary.h"
#include "text/number_words.h"
#include "text/streams.h"
#include "text/words.h"

namespace kr {

namespace {

bool variance_ok(double v) { return std::isfinite(v) && v >= 0; }

// Word k as a number, without the reader's special words and error line: a word that is not
// a finite number refuses the command.
bool number_of(const command_words& w, int k, double& v) { return read_real_word(w.word(k), v) && std::isfinite(v); }

// A correlation from -1 to 1 in word 3, the line's only value; the refusal otherwise.
bool correlation_of(const command_words& w, const char* refusal, double& r) {
    if (w.count != 3) {
        write_with_layout(stream_console, "(a)", {refusal});
        return false;
    }
    if (!number_of(w, 3, r) || !(r >= -1 && r <= 1)) {
        write_with_layout(stream_console, "(a)", {refusal});
        return false;
    }
    return true;
}

}  // namespace

// set males alone: no sex difference again; with four values: the difference of the males' mean
// and their three variances; anything else is refused and nothing stored.
void set_males(const command_words& w, model_settings& m) {
    if (w.count == 2) {
        m.males = 0;
        m.male_mean = 0;
        m.male_va = 0;
        m.male_vc = 0;
        m.male_ve = 0;
        showvc(stream_console, m);
        return;
    }
    if (w.count != 6) {
        write_with_layout(stream_console, "(a)", {msg_males_words.c_str()});
        return;
    }
    double d = 0, va = 0, vc = 0, ve = 0;
    if (!number_of(w, 3, d) || !number_of(w, 4, va) || !number_of(w, 5, vc) || !number_of(w, 6, ve)) {
        write_with_layout(stream_console, "(a)", {msg_males_numbers.c_str()});
        return;
    }
    if (!variance_ok(va) || !variance_ok(vc) || !variance_ok(ve)) {
        write_with_layout(stream_console, "(a)", {msg_males_variances.c_str()});
        return;
    }
    m.males = 1;
    m.male_mean = d;
    m.male_va = va;
    m.male_vc = vc;
    m.male_ve = ve;
    showvc(stream_console, m);
}

void set_rg(const command_words& w, model_settings& m) {
    double r = 0;
    if (!correlation_of(w, msg_rg_range.c_str(), r)) return;
    m.rg = r;
    write_with_layout(stream_console, "(a,f8.3)", {"Male-female rG  = ", m.rg});
}

void set_rc(const command_words& w, model_settings& m) {
    double r = 0;
    if (!correlation_of(w, msg_rc_range.c_str(), r)) return;
    m.rc = r;
    write_with_layout(stream_console, "(a,f8.3)", {"Male-female rC  = ", m.rc});
}

}  // namespace kr
