// The power curve by PLplot's cairo PNG device.
#include "power/power_plot.h"

#include <plplot.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace kr::power {

// Draws each test's simulated power, its interval and, where known, its analytic power against the
// number of families, as one PNG. Device, file name, page size and background are set before
// plinit, which starts the plot from them. Each test then adds its curves and, to a set of
// parallel arrays, its legend entries; one call draws the legend from these at the end. Success is
// judged by the file left on disk.
bool plot_power(const std::string& path, const std::vector<nfam_summary>& curve, const std::string& title, double alpha,
                std::string& why) {
    if (curve.empty() || curve[0].tests.empty()) {
        why = "nothing to draw";
        return false;
    }
    // PLplot writes the file itself; a name it cannot open is found out first.
    FILE* probe = std::fopen(path.c_str(), "wb");
    if (!probe) {
        why = "cannot be written";
        return false;
    }
    // Opening for writing has emptied the file, so an older plot of that name cannot pass the size
    // test at the end.
    std::fclose(probe);
    double xmin = curve.front().nfam, xmax = curve.front().nfam;
    for (const nfam_summary& s : curve) {
        xmin = std::min(xmin, double(s.nfam));
        xmax = std::max(xmax, double(s.nfam));
    }
    // The margin is 5% of the span: 200 to 2000 gives 90 and an axis from 110 to 2090. A single
    // number has no span and would give an axis of no width, so 600 gets 60 on either side.
    const double pad = xmax > xmin ? (xmax - xmin) * 0.05 : std::max(1.0, xmin * 0.1);
    plsdev("pngcairo");
    plsfnam(path.c_str());
    plspage(0, 0, 1000, 620, 0, 0);
    plscolbg(255, 255, 255);
    plinit();
    plscol0(1, 0, 0, 0);
    plcol0(1);
    // The axis runs a little past 1 so that points at full power stay clear of the frame.
    plenv(xmin - pad, xmax + pad, 0, 1.02, 0, 2);
    char level[64];
    std::snprintf(level, sizeof level, "power at %.2f", alpha);
    pllab("families (nfam)", level, title.c_str());
    // One colour a test: the mixture test as points with their intervals and a full line, the
    // chi2(1) test as open points, the analytic power dashed.
    const int colours[3][3] = {{200, 30, 30}, {30, 90, 200}, {20, 150, 60}};
    const size_t n = curve.size();
    std::vector<PLFLT> x(n), y(n), lo(n), hi(n), y1(n), ex(n);
    const int ntests = int(curve[0].tests.size());
    std::vector<const char*> texts;
    std::vector<std::string> labels;
    std::vector<PLINT> opt, ltext, lline, lsymc, lstyle;
    std::vector<PLFLT> lwidth, lscale, lsymw;
    std::vector<PLINT> lsymn;
    std::vector<const char*> symbols;
    for (int t = 0; t < ntests; ++t) {
        bool analytic = false;
        for (size_t i = 0; i < n; ++i) {
            const test_summary& ts = curve[i].tests[size_t(t)];
            x[i] = curve[i].nfam;
            // With no replicate used the power is drawn as 0, which avoids a division by zero.
            y[i] = ts.used ? double(ts.hits_mixture) / ts.used : 0;
            lo[i] = ts.lo_mixture;
            hi[i] = ts.hi_mixture;
            y1[i] = ts.used ? double(ts.hits_chisq1) / ts.used : 0;
            ex[i] = ts.expected_mixture;
            analytic = analytic || ts.expected_known;
        }
        // Colours 0 and 1 are the background and the black of the frame, so the tests start at 2.
        const int c = 2 + t;
        plscol0(c, colours[t % 3][0], colours[t % 3][1], colours[t % 3][2]);
        plcol0(c);
        plwidth(2);
        pllsty(1);
        plline(PLINT(n), x.data(), y.data());
        plstring(PLINT(n), x.data(), y.data(), "●");
        plerry(PLINT(n), x.data(), lo.data(), hi.data());
        plstring(PLINT(n), x.data(), y1.data(), "○");
        if (analytic) {
            pllsty(2);
            plline(PLINT(n), x.data(), ex.data());
            // Back to a full line, or what is drawn next would be dashed too.
            pllsty(1);
        }
        const std::string name = tests[curve[0].tests[size_t(t)].test].name;
        labels.push_back("test " + name + ": mixture, 95% interval");
        labels.push_back("test " + name + ": chi2(" + std::to_string(tests[curve[0].tests[size_t(t)].test].df) + ")");
        if (analytic) labels.push_back("test " + name + ": analytic (mixture)");
        // The order of e is that of the labels just added: mixture, chi-square, analytic. An entry
        // more or less on one side would shift the later ones.
        for (int e = 0; e < (analytic ? 3 : 2); ++e) {
            opt.push_back(e == 1 ? PL_LEGEND_SYMBOL : e == 0 ? PL_LEGEND_LINE | PL_LEGEND_SYMBOL : PL_LEGEND_LINE);
            ltext.push_back(1);
            lline.push_back(c);
            lstyle.push_back(e == 2 ? 2 : 1);
            lwidth.push_back(2);
            lsymc.push_back(c);
            lscale.push_back(1);
            lsymn.push_back(1);
            symbols.push_back(e == 1 ? "○" : "●");
            lsymw.push_back(1);
        }
    }
    // The pointers are taken only once labels is complete, because a growing vector moves its
    // strings and would leave them dangling.
    for (const std::string& l : labels) texts.push_back(l.c_str());
    PLFLT lw = 0, lh = 0;
    const PLINT nleg = PLINT(texts.size());
    std::vector<PLINT> boxc(size_t(nleg), 0), boxp(size_t(nleg), 0);
    std::vector<PLFLT> boxs(size_t(nleg), 0), boxw(size_t(nleg), 0);
    pllsty(1);
    plcol0(1);
    pllegend(&lw, &lh, PL_LEGEND_BACKGROUND | PL_LEGEND_BOUNDING_BOX, PL_POSITION_RIGHT | PL_POSITION_BOTTOM | PL_POSITION_INSIDE,
             0.02, 0.03, 0.1, 0, 1, 1, 0, 0, nleg, opt.data(), 0.8, 0.8, 2.0, 0.0, ltext.data(), texts.data(), boxc.data(),
             boxp.data(), boxs.data(), boxw.data(), lline.data(), lstyle.data(), lwidth.data(), lsymc.data(),
             lscale.data(), lsymn.data(), symbols.data());
    // Ends the plot and closes the file; its size is looked at only after this.
    plend();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) || std::filesystem::file_size(path, ec) == 0) {
        why = "PLplot wrote nothing";
        return false;
    }
    return true;
}

}  // namespace kr::power
