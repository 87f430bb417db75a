// What the model summary at the head of a script lets one expect of the simulated data.
#pragma once

#include <functional>
#include <vector>

#include "tools/check/relatives.h"
#include "tools/reader/run_files.h"

namespace kr {

struct trait_expectations {
    bool qtl_known = false;  // p and the three genotype means are readable
    double p;                // frequency of trait-locus allele 1
    double freq[3];          // genotypes 11, 12, 22 in Hardy-Weinberg proportions
    double mu[3];            // their values, as deviations from the mean
    double qtl_mean, qtl_var;    // of the genotype value, autosomal or female
    double male_mean, male_var;  // hemizygous males: mu11 with allele 1, mu22 with allele 2
    double vadd, vdom;       // additive and dominance parts of qtl_var
    double mean, va, vc, ve; // as the summary shows them (mean NaN for a categorical trait)
    double total;            // va + qtl_var + vc + ve: the trait variance of an autosomal model
};

// From the summary's rounded values. VQ is the trait locus' additive variance; its dominance
// variance and its mean (not 0 when a purely additive locus has p other than 0.5) come from the
// genotype means; without readable means VQ stands for a purely additive locus.
trait_expectations expectations_from(const model_summary& s);

// The chance that a founder carries a trait-locus genotype other than the commonest, by sex
// (1 male, 2 female): 1 - the commonest genotype's frequency, or for a hemizygous male the
// rarer allele's frequency. 0 when the summary does not give the trait locus.
struct carrier_chances {
    double by_sex[3] = {0, 0, 0};
};
carrier_chances carrier_chances_of(const trait_expectations& e, bool xlinked);

// Autosomal quantitative trait, with A = VA + additive QTL variance, D its dominance part:
// MZ (A + D + C)/T, full sibs (A/2 + D/4 + C)/T, parent-offspring (A/2 + C)/T, spouses C/T,
// half sibs (A/4 + C)/T.
double expected_correlation(const trait_expectations& e, pair_kind k);

// Expected proportions of the classes among persons of one sex (male: hemizygous when
// `hemizygous`), when the liability (mean 0, as `set prevalence` leaves it) is trait locus +
// polygenes + normal environment: `polygenes` > 0 of them, each -1, 0 or 1 times
// sqrt(2 VA / polygenes), or with `polygenes` 0 a normal polygenic part of variance VA.
// `proportions` are the summary's, class 1 first; the thresholds are their normal quantiles.
// False when the summary does not give the trait locus or the variances.
bool expected_classes(const trait_expectations& e, const std::vector<double>& proportions, int polygenes,
                      bool hemizygous, std::vector<double>& out);

// An expected value known within a range: NaN throughout when it is not known.
struct expected_range {
    double value, low, high;
};

// f of the summary, and how far f moves when each value the checks use moves within half a
// unit of the last decimal the summary prints of it (first order: the largest move of each
// value alone, summed over the values). Frequencies stay within 0 and 1, variances above 0.
expected_range over_printed(const model_summary& s, const std::function<double(const model_summary&)>& f);

// The class proportions of a summary: 1 - prevalence and prevalence, or the "Proportions".
std::vector<double> class_proportions(const model_summary& s);

}  // namespace kr
