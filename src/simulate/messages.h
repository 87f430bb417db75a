// Fixed texts of the simulate command's refusals and its give-up line, each written with "(a)".
#pragma once
#include <cstdint>

#include "simulate/family_block.h"
#include "text/capacities.h"
#include "text/message_text.h"

namespace kr {

inline constexpr auto msg_families_room =
    join(message_text("ERROR: at most "), decimal<max_families>(), message_text(" families in one pedigree file."));
inline constexpr auto msg_children_room =
    join(message_text("ERROR: children per family must be 0 to "), decimal<max_persons - nuclear_founders>(),
         message_text(" ("), decimal<max_persons - max_founders>(), message_text(" with half-sibs)."));
inline constexpr auto msg_probands_room = message_text("ERROR: more probands required than children per family.");
inline constexpr auto msg_variances = message_text("ERROR: variance components must be non-negative numbers.");
inline constexpr auto msg_trait_values = message_text("ERROR: trait mean and genotype values must be finite numbers.");
// The give-up line: "ERROR: 1000000 families in a row failed selection; N of M families written."
constexpr const char* msg_gave_up_head = "ERROR: ";
constexpr const char* msg_gave_up_middle = " families in a row failed selection; ";
constexpr const char* msg_gave_up_tail = " families written.";
// The line of a run stopped by a signal: "ERROR: interrupted; N of M families written."
constexpr const char* msg_interrupted_head = "ERROR: interrupted; ";
constexpr const char* msg_interrupted_tail = " families written.";

}  // namespace kr
