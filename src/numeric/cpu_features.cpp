// The machine's vector instructions, tested once at start-up.
#include "numeric/cpu_features.h"

namespace kr {

const bool machine_has_avx2 = [] {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}();

}  // namespace kr
