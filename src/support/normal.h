// Normal deviates (Leva's ratio of uniforms) and the normal quantile (AS 111).
#pragma once

namespace kr {

double rannor(double mean, double sd);
double ppnd(double p);

}  // namespace kr
