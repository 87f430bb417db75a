// The master seeds' words.
#include "model/seed_words.h"

#include "text/message_text.h"
#include "text/number_words.h"

namespace kr {

namespace {

// Each seed's range, from its modulus.
constexpr auto seed_ranges =
    join(message_text("A in 0.."), decimal<modulus1 - 1>(), message_text(", B in 0.."), decimal<modulus2 - 1>(),
         message_text(", C in 0.."), decimal<modulus3 - 1>());

}  // namespace

std::string seed_ranges_text() { return seed_ranges.c_str(); }

bool read_seed_words(int argc, const char* const* argv, int& i, rand_state& seeds, std::string& why) {
    int64_t s[3];
    // The index moves on before each word is read, so i ends on the third seed after a full read,
    // and on the refused word after a bad one.
    for (int j = 0; j < 3; ++j)
        if (i + 1 >= argc || !whole_number(argv[++i], 0, generator_components[j].m - 1, s[j])) {
            why = "--seeds needs three seeds: " + seed_ranges_text();
            return false;
        }
    seeds = rand_state{int32_t(s[0]), int32_t(s[1]), int32_t(s[2])};
    // A single 0 is within its range, so 0 0 7 is accepted; only a test of the three together can
    // refuse 0 0 0.
    if (seeds_all_zero(seeds)) {
        why = "--seeds: the seeds must not all be 0";
        return false;
    }
    return true;
}

}  // namespace kr
