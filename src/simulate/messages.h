// Fixed texts of the simulate command's refusals and its give-up line, each written with "(a)".
#pragma once
#include <cstdint>

namespace kr {

constexpr int32_t max_families = 999999;   // the family number's six columns
constexpr const char* msg_families_room = "ERROR: at most 999999 families in one pedigree file.";
constexpr const char* msg_children_room = "ERROR: children per family must be 0 to 18 (17 with half-sibs).";
constexpr const char* msg_probands_room = "ERROR: more probands required than children per family.";
constexpr const char* msg_variances = "ERROR: variance components must be non-negative numbers.";
constexpr const char* msg_trait_values = "ERROR: trait mean and genotype values must be finite numbers.";
// The give-up line: "ERROR: 1000000 families in a row failed selection; N of M families written."
constexpr const char* msg_gave_up_head = "ERROR: ";
constexpr const char* msg_gave_up_middle = " families in a row failed selection; ";
constexpr const char* msg_gave_up_tail = " families written.";
// The line of a run stopped by a signal: "ERROR: interrupted; N of M families written."
constexpr const char* msg_interrupted_head = "ERROR: interrupted; ";
constexpr const char* msg_interrupted_tail = " families written.";

}  // namespace kr
