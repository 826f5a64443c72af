#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "common/error.h"
#include "parse/bit_reader.h"
#include "syntax/adts_header.h"

namespace brevane {

struct RunContext;

constexpr int kMaxChannels = 64;
constexpr int kMaxElements = 48;

// The most bytes one frame's parse is given: the longest ADTS frame (a 13-bit
// aac_frame_length) plus 768 bytes of slack. A parse that runs further meets
// the end of its data (zero bits, overrun) instead of the following frames.
constexpr uint32_t kFrameWindowBytes = kMaxAdtsFrameBytes + 768;

// program_config_element, as read from an ADIF header or a raw data block.
struct ProgramConfig {
    uint8_t element_instance_tag;
    uint8_t object_type;
    uint8_t sf_index;
    uint8_t num_front_channel_elements;
    uint8_t num_side_channel_elements;
    uint8_t num_back_channel_elements;
    uint8_t num_lfe_channel_elements;
    uint8_t num_assoc_data_elements;
    uint8_t num_valid_cc_elements;
    uint8_t mono_mixdown_present, mono_mixdown_element_number;
    uint8_t stereo_mixdown_present, stereo_mixdown_element_number;
    uint8_t matrix_mixdown_idx_present, matrix_mixdown_idx, pseudo_surround_enable;
    uint8_t front_element_is_cpe[16], front_element_tag_select[16];
    uint8_t side_element_is_cpe[16], side_element_tag_select[16];
    uint8_t back_element_is_cpe[16], back_element_tag_select[16];
    uint8_t lfe_element_tag_select[16];
    uint8_t assoc_data_element_tag_select[16];
    uint8_t cc_element_is_ind_sw[16], valid_cc_element_tag_select[16];
    uint8_t channels;
    uint8_t comment_field_bytes;
    uint8_t comment_field_data[257];
};

struct AdifHeader {
    uint8_t copyright_id_present;
    char copyright_id[10];
    uint8_t original_copy, home, bitstream_type;
    uint32_t bitrate;
    uint8_t num_program_config_elements;
    uint32_t adif_buffer_fullness;
    ProgramConfig pce[16];
};

// Dynamic range control data (read to stay aligned, never coded).
struct DrcInfo {
    uint8_t present;
    uint8_t num_bands = 1;
    uint8_t pce_instance_tag, pce_tag_present;
    uint8_t excluded_chns_present, exclude_mask[kMaxChannels], additional_excluded_chns[kMaxChannels];
    uint8_t band_incr, interpolation_scheme, band_top[17];
    uint8_t prog_ref_level_present, prog_ref_level;
    uint8_t dyn_rng_sgn[17], dyn_rng_ctl[17];
};

struct DecoderState {
    uint8_t adts_header_present = 0;
    uint8_t adif_header_present = 0;
    uint8_t sf_index = 0;
    uint8_t object_type = 0;
    uint8_t channel_configuration = 0;
    uint8_t default_object_type = 2;
    uint32_t default_sample_rate = 44100;
    ProgramConfig pce{};
    uint8_t pce_set = 0;
    AdtsHeader adts{};  // header of the frame being parsed

    // Kept per raw data block.
    uint8_t channel_count = 0;
    uint8_t element_index = 0;
    uint8_t element_output_channels[kMaxElements] = {};
    uint8_t element_id[kMaxElements] = {};
    uint8_t first_element_id = 25;
    uint8_t lfe_count = 0;

    DrcInfo drc{};
    // SBR payloads are stepped over, not carried: which channel elements
    // have had one, and whether any was met.
    uint8_t element_has_sbr[kMaxElements] = {};
    uint8_t sbr_present = 0;

    // Set when static mode met a header of two or more channels: the run
    // stops at once with exit status -1, writing nothing.
    uint8_t static_stereo_stop = 0;
    // The identification fill element of the first frame, when it was the
    // frame's first element (its bits, id included), and whether the frame
    // just parsed starts with the same element again.
    std::vector<uint8_t> id_fill_bits;
    uint32_t id_fill_nbits = 0;
    uint8_t repeats_id_fill = 0;
    // Why decoder_init refused the stream.
    ErrorCode init_error = kErrNone;

    // The frame reader, set up again for every frame; its buffer is kept.
    BitReader reader;
};

struct FrameInfo {
    uint32_t bytes_consumed = 0;
    ErrorCode error = kErrNone;
};

std::unique_ptr<DecoderState> decoder_open();
// Reads the stream header; returns header bytes consumed, or -1 with the
// reason in state.init_error.
int32_t decoder_init(RunContext& ctx, DecoderState& state, const uint8_t* bytes, uint32_t n,
                     uint32_t& sample_rate, uint8_t& channels);
// Parses one ADTS frame (its header, then its raw data block) from the
// first n bytes (at most kFrameWindowBytes are used); true when parsed,
// false on error (code in info.error). info.bytes_consumed is where the next
// frame starts: at the header's aac_frame_length when a syncword or the end
// of the bytes is there, else behind the block.
bool decode_frame(RunContext& ctx, DecoderState& state, FrameInfo& info, const uint8_t* bytes, uint32_t n);
// Parses one raw data block at the reader with the stream's configuration
// in state (sampling frequency index, object type, channel configuration),
// whatever carried it; info.bytes_consumed counts from the reader's start.
bool decode_block(RunContext& ctx, DecoderState& state, FrameInfo& info, BitReader& br);
// Parses one raw data block carried on its own in n bytes (an MP4 sample;
// at most kFrameWindowBytes are used), with the state's reader.
bool decode_sample(RunContext& ctx, DecoderState& state, FrameInfo& info, const uint8_t* bytes, size_t n);

}  // namespace brevane
