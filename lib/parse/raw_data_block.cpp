#include "parse/raw_data_block.h"

#include "stage/run_context.h"
#include "syntax/channel_layout.h"
#include "syntax/frame_syntax.h"
#include "parse/channel_element.h"
#include "parse/coupling_element.h"
#include "parse/fill_element.h"
#include "parse/raw_element.h"
#include "parse/reader_end.h"

namespace brevane {

namespace {

constexpr uint8_t kNoElementYet = 25;
constexpr uint8_t kObjectTypeFirstResilient = 17;

void data_stream_element(BitReader& br) {
    read_bits4(br);  // element_instance_tag
    const uint32_t byte_align = read_bit(br);
    uint32_t count = read_bits8(br);
    if (count == 255) count += read_bits8(br);
    if (byte_align) align_to_byte(br);
    for (uint32_t i = 0; i < count; ++i) read_bits8(br);
}

// The plain coded form carries one single channel element (mono) or one
// channel pair element (stereo) per frame, chosen on rebuilding by the ADTS
// header's channel configuration; the layout form names every element, up
// to kMaxLayoutChannels channels. Returns kErrUnsupportedChannels for a
// channel element the coded form cannot rebuild.
ErrorCode check_channel_element(const RunContext& ctx, const DecoderState& state, uint32_t id) {
    if (ctx.options.layout) {
        const int channels = id == kIdCpe ? 2 : 1;
        return state.channel_count + channels > kMaxLayoutChannels ? kErrUnsupportedChannels : kErrNone;
    }
    if (id == kIdLfe) return kErrUnsupportedChannels;
    if (state.first_element_id != kNoElementYet) return kErrUnsupportedChannels;
    // The configuration comes from the frame's header, or from the carrier
    // (MP4) for blocks without one.
    const uint8_t configuration =
        state.adts_header_present ? state.adts.channel_configuration : state.channel_configuration;
    const uint32_t expected = configuration == 1 ? kIdSce : kIdCpe;
    if (id != expected) return kErrUnsupportedChannels;
    return kErrNone;
}

// Refusals made before the block is read: inputs whose frames the coded form
// cannot rebuild, and tables the parser does not have.
ErrorCode check_stream(const RunContext& ctx, const DecoderState& state) {
    if (state.object_type >= kObjectTypeFirstResilient) return kErrUnsupportedObjectType;
    if (state.sf_index >= 12) return kErrUnsupportedRate;
    const uint8_t configuration =
        state.adts_header_present ? state.adts.channel_configuration : state.channel_configuration;
    if (!ctx.options.layout && configuration_needs_layout(configuration)) return kErrUnsupportedChannels;
    return kErrNone;
}

// A fill element that opens its block: the first frame's is kept (it is
// the identification element the rebuild writes first); a later one with
// the very same bits marks the frame as repeating it.
void note_id_fill(DecoderState& state, const BitReader& br, uint32_t start, bool captured_now) {
    const uint32_t end = bits_consumed(br);
    if (captured_now) {
        state.id_fill_bits = bits_between(br, start, end);
        state.id_fill_nbits = end - start;
    } else if (state.id_fill_nbits == end - start && state.id_fill_nbits > 0 &&
               bits_between(br, start, end) == state.id_fill_bits) {
        state.repeats_id_fill = 1;
    }
}

}  // namespace

ErrorCode program_config_element(ProgramConfig& pce, BitReader& br) {
    pce = ProgramConfig{};
    pce.element_instance_tag = uint8_t(read_bits4(br));
    pce.object_type = uint8_t(read_bits2(br));
    pce.sf_index = uint8_t(read_bits4(br));
    pce.num_front_channel_elements = uint8_t(read_bits4(br));
    pce.num_side_channel_elements = uint8_t(read_bits4(br));
    pce.num_back_channel_elements = uint8_t(read_bits4(br));
    pce.num_lfe_channel_elements = uint8_t(read_bits2(br));
    pce.num_assoc_data_elements = uint8_t(read_bits(br, 3));
    pce.num_valid_cc_elements = uint8_t(read_bits4(br));
    pce.mono_mixdown_present = uint8_t(read_bit(br));
    if (pce.mono_mixdown_present) pce.mono_mixdown_element_number = uint8_t(read_bits4(br));
    pce.stereo_mixdown_present = uint8_t(read_bit(br));
    if (pce.stereo_mixdown_present) pce.stereo_mixdown_element_number = uint8_t(read_bits4(br));
    pce.matrix_mixdown_idx_present = uint8_t(read_bit(br));
    if (pce.matrix_mixdown_idx_present) {
        pce.matrix_mixdown_idx = uint8_t(read_bits2(br));
        pce.pseudo_surround_enable = uint8_t(read_bit(br));
    }
    uint32_t channels = 0;
    auto element_list = [&](uint8_t n, uint8_t* is_cpe, uint8_t* tag) {
        for (int i = 0; i < n; ++i) {
            is_cpe[i] = uint8_t(read_bit(br));
            tag[i] = uint8_t(read_bits4(br));
            channels += is_cpe[i] ? 2 : 1;
        }
    };
    element_list(pce.num_front_channel_elements, pce.front_element_is_cpe, pce.front_element_tag_select);
    element_list(pce.num_side_channel_elements, pce.side_element_is_cpe, pce.side_element_tag_select);
    element_list(pce.num_back_channel_elements, pce.back_element_is_cpe, pce.back_element_tag_select);
    for (int i = 0; i < pce.num_lfe_channel_elements; ++i) {
        pce.lfe_element_tag_select[i] = uint8_t(read_bits4(br));
        ++channels;
    }
    for (int i = 0; i < pce.num_assoc_data_elements; ++i)
        pce.assoc_data_element_tag_select[i] = uint8_t(read_bits4(br));
    for (int i = 0; i < pce.num_valid_cc_elements; ++i) {
        pce.cc_element_is_ind_sw[i] = uint8_t(read_bit(br));
        pce.valid_cc_element_tag_select[i] = uint8_t(read_bits4(br));
    }
    align_to_byte(br);
    pce.comment_field_bytes = uint8_t(read_bits8(br));
    for (int i = 0; i < pce.comment_field_bytes; ++i) pce.comment_field_data[i] = uint8_t(read_bits8(br));
    pce.comment_field_data[pce.comment_field_bytes] = 0;
    pce.channels = uint8_t(channels);
    return channels > kMaxChannels ? kErrProgramConfig : kErrNone;
}

void raw_data_block(RunContext& ctx, DecoderState& state, FrameInfo& info, BitReader& br) {
    state.channel_count = 0;
    state.element_index = 0;
    state.lfe_count = 0;
    state.first_element_id = kNoElementYet;
    ctx.models.channel_in_frame = 0;
    ctx.models.sections_in_frame = 0;

    ErrorCode err = check_stream(ctx, state);
    const bool layout = ctx.options.layout;
    if (err) {
        info.error = err;
        return;
    }
    state.repeats_id_fill = 0;
    bool any_element = false;
    uint32_t id = read_bits(br, 3);
    while (id != kIdEnd) {
        // An element id read past the end of the data: the frame is cut short.
        if (reader_ran_out(br)) {
            err = kErrBufferTooSmall;
            break;
        }
        if (id == kIdSce || id == kIdCpe || id == kIdLfe) {
            err = check_channel_element(ctx, state, id);
            if (err) break;
        }
        switch (id) {
            case kIdSce:
            case kIdLfe: {
                if (id == kIdSce) {
                    state.first_element_id = kIdSce;
                    if (ctx.flags.first_block_pending || layout) push_value(ctx, STC, kIdSce);
                } else {
                    ++state.lfe_count;
                    if (layout) push_value(ctx, STC, kIdLfe);
                }
                if (state.channel_count >= kMaxChannels) {
                    err = kErrChannels;
                    break;
                }
                if (state.element_index >= kMaxElements) {
                    err = kErrElements;
                    break;
                }
                state.element_id[state.element_index] = uint8_t(id);
                ctx.models.lfe_spectrum = layout && id == kIdLfe;
                err = single_channel_element(ctx, state, br);
                ctx.models.lfe_spectrum = false;
                uint8_t& outputs = state.element_output_channels[state.element_index];
                if (outputs == 0 || layout) outputs = 1;
                state.channel_count = uint8_t(state.channel_count + outputs);
                ++state.element_index;
                break;
            }
            case kIdCpe: {
                state.first_element_id = kIdCpe;
                push_value(ctx, STC, kIdCpe);
                if (state.channel_count >= kMaxChannels - 1) {
                    err = kErrChannels;
                    break;
                }
                if (state.element_index >= kMaxElements) {
                    err = kErrElements;
                    break;
                }
                uint8_t& outputs = state.element_output_channels[state.element_index];
                if (outputs == 0 || layout) outputs = 2;
                if (outputs != 2) {
                    err = kErrConfigurationChange;
                    break;
                }
                state.element_id[state.element_index] = uint8_t(id);
                err = channel_pair_element(ctx, state, br);
                state.channel_count = uint8_t(state.channel_count + 2);
                ++state.element_index;
                break;
            }
            case kIdCce: {
                if (!layout) {
                    err = kErrCoupling;
                    break;
                }
                const uint32_t start = bits_consumed(br);
                err = coupling_channel_element(ctx, state, br);
                if (!err && !push_raw_element(ctx, br, kIdCce, start, bits_consumed(br))) err = kErrBufferTooSmall;
                break;
            }
            case kIdDse: {
                const uint32_t start = bits_consumed(br);
                data_stream_element(br);
                if (layout && !push_raw_element(ctx, br, kIdDse, start, bits_consumed(br))) err = kErrBufferTooSmall;
                break;
            }
            case kIdPce: {
                const uint32_t start = bits_consumed(br);
                err = program_config_element(state.pce, br);
                if (!err && layout && !push_raw_element(ctx, br, kIdPce, start, bits_consumed(br)))
                    err = kErrBufferTooSmall;
                break;
            }
            case kIdFil: {
                const uint32_t start = bits_consumed(br) - 3;
                const bool first_element = !any_element;
                const bool capturing = !ctx.flags.fill_captured;
                err = standalone_fill_element(ctx, state, br);
                if (!err && first_element) note_id_fill(state, br, start, capturing);
                // The layout form carries every fill element but the
                // identification element the rebuild writes first.
                const bool id_fill = first_element && (capturing || state.repeats_id_fill);
                if (!err && layout && !id_fill && !push_raw_element(ctx, br, kIdFil, start + 3, bits_consumed(br)))
                    err = kErrBufferTooSmall;
                break;
            }
            default:
                break;
        }
        if (err) break;
        any_element = true;
        id = read_bits(br, 3);
    }
    if (err) {
        // A refusal needs data that was really there; past the end of the
        // frame's bytes the cause is the cut.
        if (is_refusal(err) && reader_ran_out(br)) err = kErrBufferTooSmall;
        info.error = err;
        return;
    }
    align_to_byte(br);
    if (layout) push_value(ctx, STC, kIdEnd);
    if (ctx.flags.first_block_pending) flush_stream(ctx, STC);
    flush_stream(ctx, ICSI);
    if (ctx.options.static_mode) ctx.flags.first_block_pending = false;
}

}  // namespace brevane
