// Fixed texts of the model's refusals: every one written with the layout "(a)".
#pragma once

namespace kr {

constexpr const char* msg_nall_room = "ERROR: number of marker alleles must be 0 to 10.";
constexpr const char* msg_fre_room = "ERROR: at most 10 marker allele frequencies.";
constexpr const char* msg_map_room = "ERROR: at most 59 marker positions.";
constexpr const char* msg_classes_room = "ERROR: at most 10 trait classes.";
constexpr const char* msg_seeds_zero = "ERROR: seeds must not all be zero; seeds unchanged.";

}  // namespace kr
