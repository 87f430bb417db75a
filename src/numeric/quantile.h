// The normal quantile (AS 111); it draws nothing, so it needs no generator.
#pragma once

namespace kr {

double ppnd(double p);

}  // namespace kr
