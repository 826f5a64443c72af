#include "parse/adts_header.h"

#include <cstdio>

#include "stage/run_context.h"

namespace brevane {

namespace {
constexpr int kSyncSearchSteps = 768;
}  // namespace

uint8_t adts_fixed_header(RunContext& ctx, AdtsHeader& h, BitReader& br, bool code) {
    int steps = 0;
    for (; steps < kSyncSearchSteps; ++steps) {
        if (peek_bits(br, 12) == 0xFFF) break;
        skip_bits(br, 8);
    }
    if (steps == kSyncSearchSteps) return 5;
    h.syncword = static_cast<uint16_t>(read_bits12(br));

    const bool static_mode = ctx.options.static_mode;
    const bool first = ctx.first_header_pending;
    h.id = static_cast<uint8_t>(read_bit(br));
    h.layer = static_cast<uint8_t>(read_bits2(br));
    h.protection_absent = static_cast<uint8_t>(read_bit(br));
    h.profile = static_cast<uint8_t>(read_bits2(br));
    h.sf_index = static_cast<uint8_t>(read_bits4(br));
    h.private_bit = static_cast<uint8_t>(read_bit(br));
    h.channel_configuration = static_cast<uint8_t>(read_bits(br, 3));

    // Static mode codes mono streams only.
    if (static_mode && h.channel_configuration >= 2) {
        std::printf("\n\n\tSTOP!!! Can't work with stereo file in -Z mode.\n\n");
        return kErrUnsupportedChannels;
    }

    h.original_copy = static_cast<uint8_t>(read_bit(br));
    h.home = static_cast<uint8_t>(read_bit(br));

    if (code) {
        if (!static_mode) push_value(ctx, ADTS, 65535);
        if (first) push_value(ctx, ADTS, h.id);
        if (!static_mode) push_value(ctx, ADTS, h.layer);
        if (!static_mode) push_value(ctx, ADTS, h.protection_absent);
        if (first) push_value(ctx, ADTS, h.profile);
        if (first) push_value(ctx, ADTS, h.sf_index);
        if (!static_mode) push_value(ctx, ADTS, h.private_bit);
        if (first) push_value(ctx, ADTS, h.channel_configuration);
        if (!static_mode) push_value(ctx, ADTS, h.original_copy);
        if (!static_mode) push_value(ctx, ADTS, h.home);
    }
    return 0;
}

void adts_variable_header(RunContext& ctx, AdtsHeader& h, BitReader& br, bool code) {
    h.copyright_identification_bit = static_cast<uint8_t>(read_bit(br));
    h.copyright_identification_start = static_cast<uint8_t>(read_bit(br));
    h.aac_frame_length = static_cast<uint16_t>(read_bits(br, 13));
    h.adts_buffer_fullness = static_cast<uint16_t>(read_bits(br, 11));
    h.number_of_raw_data_blocks_in_frame = static_cast<uint8_t>(read_bits2(br));
    if (!code) return;
    const bool static_mode = ctx.options.static_mode;
    if (!static_mode) push_value(ctx, ADTS, h.copyright_identification_bit);
    if (!static_mode) push_value(ctx, ADTS, h.copyright_identification_start);
    push_value(ctx, ADTS, h.aac_frame_length);
    if (!static_mode) push_value(ctx, ADTS, h.adts_buffer_fullness);
    if (!static_mode) push_value(ctx, ADTS, h.number_of_raw_data_blocks_in_frame);
}

}  // namespace brevane
