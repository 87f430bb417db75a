// The power curve: the power of each test against the number of families, drawn by PLplot.
#pragma once
#include <string>
#include <vector>

#include "power/power_report.h"

namespace kr::power {

// A PNG of the simulated power (mixture test, with its 95% interval, and the chi2(1) test) and
// the analytic power of each test against nfam; false with `why` when it cannot be drawn.
bool plot_power(const std::string& path, const std::vector<nfam_summary>& curve, const std::string& title, double alpha,
                std::string& why);

}  // namespace kr::power
