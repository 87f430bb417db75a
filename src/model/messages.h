// Fixed texts of the model's refusals: every one written with the layout "(a)".
#pragma once

#include "support/capacities.h"
#include "support/message_text.h"

namespace kr {

inline constexpr auto msg_nall_room =
    join(message_text("ERROR: number of marker alleles must be 0 to "), decimal<max_alleles>(), message_text("."));
inline constexpr auto msg_fre_room =
    join(message_text("ERROR: at most "), decimal<max_alleles>(), message_text(" marker allele frequencies."));
inline constexpr auto msg_map_room =
    join(message_text("ERROR: at most "), decimal<max_markers>(), message_text(" marker positions."));
inline constexpr auto msg_classes_room =
    join(message_text("ERROR: at most "), decimal<max_classes>(), message_text(" trait classes."));
inline constexpr auto msg_seeds_zero = message_text("ERROR: seeds must not all be zero; seeds unchanged.");
inline constexpr auto msg_record_word = message_text("ERROR: set record takes on or off.");

}  // namespace kr
