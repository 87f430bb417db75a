// Fixed texts of the model's refusals: every one written with the layout "(a)".
#pragma once

#include "text/capacities.h"
#include "text/message_text.h"

namespace kr {

// Holds the texts that turn down a setting, as constants put together at compile time. Where a
// text names a room, join sets the digits of a capacity constant between two fixed pieces, so the
// number shown follows max_alleles, max_markers or max_classes when that constant changes. The
// other texts spell out their ranges and words literally, and have to be changed by hand together
// with the checks they describe.
inline constexpr auto msg_nall_room =
    join(message_text("ERROR: number of marker alleles must be 0 to "), decimal<max_alleles>(), message_text("."));
inline constexpr auto msg_fre_room =
    join(message_text("ERROR: at most "), decimal<max_alleles>(), message_text(" marker allele frequencies."));
inline constexpr auto msg_map_room =
    join(message_text("ERROR: at most "), decimal<max_markers>(), message_text(" marker positions."));
inline constexpr auto msg_classes_room =
    join(message_text("ERROR: at most "), decimal<max_classes>(), message_text(" trait classes."));
// The last words are a promise to the user: code that gives this text must leave the seeds as they
// were.
inline constexpr auto msg_seeds_zero = message_text("ERROR: seeds must not all be zero; seeds unchanged.");
inline constexpr auto msg_males_words =
    message_text("ERROR: set males takes a mean difference and three variances (va vc ve), or nothing.");
inline constexpr auto msg_males_numbers = message_text("ERROR: set males takes four numbers.");
inline constexpr auto msg_males_variances = message_text("ERROR: the males' variances must be 0 or more.");
inline constexpr auto msg_rg_range = message_text("ERROR: set rg takes one correlation from -1 to 1.");
inline constexpr auto msg_rc_range = message_text("ERROR: set rc takes one correlation from -1 to 1.");
inline constexpr auto msg_record_word = message_text("ERROR: set record takes on or off.");
inline constexpr auto msg_genotypes_word = message_text("ERROR: set genotypes takes text, bed, bcf or vcf.");
inline constexpr auto msg_genotypes_vcf_unsupported =
    message_text("ERROR: this kinroll was built without htslib: set genotypes bcf and vcf are not available.");
inline constexpr auto msg_missing_range = message_text("ERROR: set missing takes one rate from 0 to 1.");
inline constexpr auto msg_error_range = message_text("ERROR: set error takes one rate from 0 to 1.");

}  // namespace kr
