#include "parse/decoder.h"

#include <cstring>

#include "stage/run_context.h"
#include "parse/adif_header.h"
#include "parse/adts_header.h"
#include "syntax/frame_syntax.h"
#include "parse/raw_data_block.h"
#include "syntax/sample_rates.h"

namespace brevane {

namespace {


bool object_type_supported(uint8_t object_type) {
    switch (object_type) {
        case 1: case 2: case 4: case 17: case 19: case 23: return true;
        default: return false;
    }
}

// Static mode codes mono streams only.
bool static_mode_stop(const RunContext& ctx, const AdtsHeader& h) {
    return ctx.options.static_mode && h.channel_configuration >= 2;
}

}  // namespace

std::unique_ptr<DecoderState> decoder_open() {
    auto state = std::make_unique<DecoderState>();
    state->default_sample_rate = 44100;
    state->default_object_type = 2;
    state->drc = DrcInfo{};
    state->drc.num_bands = 1;
    return state;
}

int32_t decoder_init(RunContext& ctx, DecoderState& state, const uint8_t* bytes, uint32_t n,
                     uint32_t& sample_rate, uint8_t& channels) {
    state.sf_index = sf_index_of_rate(state.default_sample_rate);
    state.object_type = state.default_object_type;
    sample_rate = sample_rate_of(state.sf_index);
    channels = 1;
    if (bytes == nullptr || n == 0) {
        state.init_error = kErrEmptyInput;
        return -1;
    }

    int32_t consumed = 0;
    BitReader br;
    init_reader(br, bytes, n);
    if (n >= 4 && std::memcmp(bytes, "ADIF", 4) == 0) {
        state.adif_header_present = 1;
        auto adif = std::make_unique<AdifHeader>();
        get_adif_header(*adif, br);
        align_to_byte(br);
        const ProgramConfig& pce = adif->pce[0];
        state.sf_index = pce.sf_index;
        state.object_type = static_cast<uint8_t>(pce.object_type + 1);
        sample_rate = sample_rate_of(state.sf_index);
        channels = pce.channels;
        state.pce = pce;
        state.pce_set = 1;
        consumed = static_cast<int32_t>((bits_consumed(br) + 7) / 8);
    } else if (peek_bits(br, 12) == 0xFFF) {
        state.adts_header_present = 1;
        AdtsHeader h{};
        const ErrorCode rc = read_adts_header(br, h);
        if (rc == 0 && static_mode_stop(ctx, h)) state.static_stereo_stop = 1;
        if (rc != 0 || state.static_stereo_stop) {
            state.init_error = rc != 0 ? rc : kErrStaticStereo;
            free_reader(br);
            return -1;
        }
        state.sf_index = h.sf_index;
        state.object_type = static_cast<uint8_t>(h.profile + 1);
        sample_rate = sample_rate_of(state.sf_index);
        channels = h.channel_configuration > 6 ? 2 : h.channel_configuration;
        // consumed stays 0: decode_frame reads this header again.
    }
    const bool overrun = br.overrun != 0;
    free_reader(br);
    if (overrun) {
        state.init_error = kErrBufferTooSmall;
        return -1;
    }

    state.channel_configuration = channels;
    if (!object_type_supported(state.object_type)) {
        state.init_error = kErrUnsupportedObjectType;
        return -1;
    }
    return consumed;
}

namespace {

// The ADTS header of a frame: read, coded, and taken as the configuration
// of the block behind it. False (with info.error) when the frame cannot go on.
bool take_adts_header(RunContext& ctx, DecoderState& state, FrameInfo& info, BitReader& br) {
    AdtsHeader h{};
    const ErrorCode rc = read_adts_header(br, h);
    if (rc) {
        info.error = rc;
        return false;
    }
    if (static_mode_stop(ctx, h)) {
        state.static_stereo_stop = 1;
        info.error = kErrStaticStereo;
        return false;
    }
    push_adts_header(ctx, h);
    // Only the first raw data block of a frame is parsed and coded, so
    // a frame of several blocks could not be rebuilt.
    if (h.number_of_raw_data_blocks_in_frame > 0) {
        info.error = kErrMultipleBlocks;
        return false;
    }
    // Each frame is parsed with the sampling rate and object type of its
    // own header, as the rebuilt frame's header will carry them. Static
    // mode codes the first header's values only, so there a change (and
    // anywhere a change to an object type the decoder does not take)
    // cannot be carried: the frame fails.
    const uint8_t object_type = static_cast<uint8_t>(h.profile + 1);
    if ((h.sf_index != state.sf_index || object_type != state.object_type) &&
        ((ctx.options.static_mode && !ctx.flags.first_header_pending) || !object_type_supported(object_type))) {
        info.error = kErrConfigurationChange;
        return false;
    }
    state.sf_index = static_cast<uint8_t>(h.sf_index);
    state.object_type = object_type;
    flush_stream(ctx, ADTS);
    if (ctx.options.static_mode) ctx.flags.first_header_pending = false;
    state.adts = h;
    return true;
}

}  // namespace

bool decode_frame(RunContext& ctx, DecoderState& state, FrameInfo& info, const uint8_t* bytes, uint32_t n) {
    info = FrameInfo{};
    BitReader& br = state.reader;
    const uint32_t window = n < kFrameWindowBytes ? n : kFrameWindowBytes;
    init_reader(br, bytes, window);
    if (!state.adts_header_present) return decode_block(ctx, state, info, br);
    if (!take_adts_header(ctx, state, info, br)) return false;
    const uint32_t header_bytes = (kAdtsHeaderBits + (state.adts.protection_absent ? 0 : kAdtsCrcBits)) / 8;
    const uint32_t frame_start = bits_consumed(br) / 8 - header_bytes;  // past any bytes before the syncword
    const uint32_t frame_end = frame_start + uint32_t(state.adts.aac_frame_length);
    if (!decode_block(ctx, state, info, br)) return false;
    // The frame ends at its aac_frame_length when a syncword, or the end of
    // the bytes, is there. So a block parsed past that point (a damaged
    // sampling frequency index reads the wrong band tables) takes none of
    // the frames behind it along, and bytes left behind a block are not
    // searched for a syncword. Elsewhere (a damaged length) the frame ends
    // where its block does.
    const bool next_frame_there =
        frame_end == window ||
        (frame_end + 2 <= window && bytes[frame_end] == 0xFF && (bytes[frame_end + 1] & 0xF0) == 0xF0);
    if (uint32_t(state.adts.aac_frame_length) > header_bytes && next_frame_there) info.bytes_consumed = frame_end;
    return true;
}

bool decode_sample(RunContext& ctx, DecoderState& state, FrameInfo& info, const uint8_t* bytes, size_t n) {
    init_reader(state.reader, bytes, uint32_t(n < kFrameWindowBytes ? n : kFrameWindowBytes));
    return decode_block(ctx, state, info, state.reader);
}

bool decode_block(RunContext& ctx, DecoderState& state, FrameInfo& info, BitReader& br) {
    raw_data_block(ctx, state, info, br);
    if (info.error) return false;
    if (state.channel_count == 0 || state.channel_count > kMaxChannels) {
        info.error = kErrChannels;
        return false;
    }
    info.bytes_consumed = (bits_consumed(br) + 7) / 8;
    if (br.overrun) {
        info.error = kErrBufferTooSmall;
        return false;
    }
    if (state.sbr_present) {
        for (uint8_t i = 0; i < state.element_index && i < kMaxElements; ++i) {
            const uint8_t id = state.element_id[i];
            if ((id == kIdSce || id == kIdCpe) && !state.element_has_sbr[i]) {
                info.error = kErrSbrMissing;
                return false;
            }
        }
    }
    return true;
}


}  // namespace brevane
