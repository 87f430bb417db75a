// The vector instructions this machine has beyond its architecture's base, tested once: the one
// home of the choice between a loop's vector form and its plain form.
#pragma once

namespace kr {

// AVX2 on x86-64 (false elsewhere), tested once when the program starts. aarch64's NEON belongs
// to the base and needs no test.
extern const bool machine_has_avx2;
inline bool have_avx2() { return machine_has_avx2; }

}  // namespace kr
