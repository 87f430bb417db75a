// The machine's vector instructions, tested once at the first question.
#include "numeric/cpu_features.h"

namespace kr {

bool have_avx2() {
#if defined(__x86_64__)
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2;
#else
    return false;
#endif
}

}  // namespace kr
