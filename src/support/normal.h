// Normal deviates (Leva's ratio of uniforms) from the generator.
#pragma once

namespace kr {

double rannor(double mean, double sd);

}  // namespace kr
