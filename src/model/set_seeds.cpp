// The set seeds command: three seeds, each brought into the range of its own modulus.
#include "model/messages.h"
#include "model/set_commands.h"
#include "numeric/seeds.h"
#include "text/streams.h"
#include "text/words.h"

namespace kr {

namespace {

// Into 0..m-1, so that every draw stays in [0, 1); seeds already in range are kept.
int32_t reduce(int32_t v, int32_t m) { return ((v % m) + m) % m; }

}  // namespace

bool set_seeds(const command_words& w, rand_state& seeds) {
    const int32_t s1 = reduce(ival(w.word(3)), modulus1);
    const int32_t s2 = reduce(ival(w.word(4)), modulus2);
    const int32_t s3 = reduce(ival(w.word(5)), modulus3);
    // All three 0 would make every draw 0, on which the normal generator never returns.
    const rand_state s{s1, s2, s3};
    if (seeds_all_zero(s)) {
        write_with_layout(stream_console, "(a)", {msg_seeds_zero.c_str()});
        return false;
    }
    seeds = s;
    return true;
}

}  // namespace kr
