#pragma once
#include <span>

#include "write/bit_writer.h"
#include "write/frame_record.h"
#include "write/list_cursor.h"

namespace brevane {

struct RunContext;

// Element id and element_instance_tag of a single channel element. While the
// first raw data block is pending the STC list is decoded (id, tag, the
// input's pulse and gain-control flags, the id after the element); later
// frames of static mode repeat the stored id and tag. Returns 7.
int write_sce_start(RunContext& ctx, BitWriter& bw, FrameRecord& rec);
int write_sce_start_from_list(RunContext& ctx, BitWriter& bw, FrameRecord& rec, ListCursor& list);

// global_gain from the GG list (decoding it advances the gain count).
int write_global_gain(RunContext& ctx, BitWriter& bw, FrameRecord& rec);
int write_global_gain_from_list(BitWriter& bw, FrameRecord& rec, ListCursor& list);

// One ics_info from a freshly decoded ICSI list, or from a list at a running
// position (channel pairs), with MAIN prediction or LTP data.
int write_ics_info(RunContext& ctx, BitWriter& bw, FrameRecord& rec);
int write_ics_info_from_list(RunContext& ctx, BitWriter& bw, FrameRecord& rec, ListCursor& list);
int write_ltp_data(BitWriter& bw, FrameRecord& rec, ListCursor& list);

// Window count, groups and band offsets of the record's channel fields.
// Returns false (and marks the record) when the header has no band tables or
// max_sfb exceeds the number of bands.
bool compute_window_grouping(FrameRecord& rec);

// Takes one channel's section data from the SBN list into the record
// (sect_cb, sect_start, sect_end, sfb_cb, num_sec); nothing is written yet,
// since the channel's spectrum may still raise a section's codebook.
void read_section_list(FrameRecord& rec, ListCursor& list);
void read_section_data(RunContext& ctx, FrameRecord& rec);
// Writes the record's section data; returns the bits written.
int write_section_data(BitWriter& bw, const FrameRecord& rec);

// Copies the scalefactor codewords (and the 9-bit first noise energy) from
// the SCF list through, walking the scalefactor tree to find each codeword's
// end; returns the bits written.
int write_scale_factor_data_from_list(BitWriter& bw, FrameRecord& rec, ListCursor& list);
// The second generation's list: each codeword's index (the first noise
// energy's value), written with the fixed code.
int write_scale_factor_values_from_list(BitWriter& bw, FrameRecord& rec, ListCursor& list);
// Decodes one channel stream's SCF list (setting the second generation's
// band map from the record's section codebooks first).
std::span<const int32_t> read_scale_factor_list(RunContext& ctx, const FrameRecord& rec);

// tns_data_present and the TNS fields (0 alone in static mode without -t).
int write_tns_data(RunContext& ctx, BitWriter& bw, FrameRecord& rec);
int write_tns_data_from_list(BitWriter& bw, FrameRecord& rec, ListCursor& list);

// The rest of one individual_channel_stream after global_gain and ics_info:
// section data, scalefactors, pulse_data_present 0, TNS data,
// gain_control_data_present 0 and spectral data from the given spectral
// stream (QMDCT_0 or QMDCT_1). Returns the bits written.
int write_channel_body(RunContext& ctx, BitWriter& bw, FrameRecord& rec, int spectral_stream);

}  // namespace brevane
