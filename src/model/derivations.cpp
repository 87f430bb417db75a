// The trait-locus derivations (qtomu, mutoq) and the thresholds of a categorical trait.
#include "model/derivations.h"

#include <cmath>

#include "text/missing.h"
#include "numeric/quantile.h"

namespace kr {

// Purely additive: 2p(1-p)a^2 = vq. Allele 1 lowers the trait.
void qtomu(model_settings& m) {
    const double p = m.qtl_freq[0];
    const double a = std::sqrt(m.vq * 0.5 / p / (1 - p));
    m.mu11 = -a;
    m.mu12 = 0;
    m.mu22 = a;
}

// The genotype values become deviations from their Hardy-Weinberg mean, and vq
// is the additive part only: 2p(1-p) times the squared average effect.
void mutoq(model_settings& m) {
    const double p = m.qtl_freq[0];
    const double mu = p * p * m.mu11 + 2 * (1 - p) * p * m.mu12 + (1 - p) * (1 - p) * m.mu22;
    m.mean = mu;
    m.mu22 = m.mu22 - mu;
    m.mu12 = m.mu12 - mu;
    m.mu11 = m.mu11 - mu;
    const double alpha = p * (m.mu11 - m.mu12) + (1 - p) * (m.mu12 - m.mu22);
    m.vq = 2 * p * (1 - p) * (alpha * alpha);
}

void prevalence_thresholds(model_settings& m, const double* values, int n) {
    if (n > max_classes) return;   // refused by the caller
    if (n <= 1) {
        m.nclass = 2;
        m.prop[2] = n == 1 ? values[0] : missing_real;
        m.prop[1] = 1 - m.prop[2];
    } else {
        m.nclass = n;
        for (int k = 1; k <= n; ++k) m.prop[k] = values[k - 1];
    }
    double sum = 0;
    for (int k = 1; k <= m.nclass - 1; ++k) {
        sum += m.prop[k];
        m.threshold[k] = ppnd(sum);
    }
    m.mean = 0;
    m.high_thresh = 1.5;
    m.low_thresh = 1.5;
}

double male_total_variance(const model_settings& m) {
    const double vq = m.xlinked == 1 ? 2 * m.vq : m.vq;
    if (m.males == 0) return m.va + vq + m.vc + m.ve;
    return m.male_va + vq + m.male_vc + m.male_ve;
}

}  // namespace kr
