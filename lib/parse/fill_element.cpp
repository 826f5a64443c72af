#include "parse/fill_element.h"

#include "stage/run_context.h"
#include "syntax/frame_syntax.h"

namespace brevane {

namespace {

constexpr uint32_t kExtFillData = 1;
constexpr uint32_t kExtDataElement = 2;
constexpr uint32_t kExtDynamicRange = 11;
constexpr uint32_t kExtSbrData = 13;
constexpr uint32_t kExtSbrDataCrc = 14;
constexpr uint32_t kAncillaryData = 0;

bool reader_failed(const BitReader& br) { return br.exhausted || br.overrun; }

// One byte of the reader's data at an absolute bit position, without moving
// (zero past the data, as the reader itself yields).
uint32_t byte_at_bit(const BitReader& br, uint32_t bit_pos) {
    const size_t i = bit_pos / 8;
    const uint32_t shift = bit_pos % 8;
    const uint32_t hi = i < br.data.size() ? br.data[i] : 0;
    const uint32_t lo = i + 1 < br.data.size() ? br.data[i + 1] : 0;
    return ((hi << 8 | lo) >> (8 - shift)) & 0xFF;
}

// The payload of the first fill element, taken raw: type and the next four
// bits as two values, then the cnt - 1 following bytes.
void capture_payload(RunContext& ctx, const BitReader& br, uint32_t cnt) {
    uint32_t pos = bits_consumed(br);
    const uint32_t first = byte_at_bit(br, pos);
    push_value(ctx, FAACStr, int32_t(first >> 4));
    push_value(ctx, FAACStr, int32_t(first & 15));
    for (uint32_t i = 1; i < cnt; ++i) {
        pos += 8;
        push_value(ctx, FAACStr, int32_t(byte_at_bit(br, pos)));
    }
}

void skip_bytes(BitReader& br, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) skip_bits(br, 8);
}

}  // namespace

uint32_t dynamic_range_info(BitReader& br, DrcInfo& drc) {
    uint32_t n = 1;
    drc.num_bands = 1;
    drc.pce_tag_present = uint8_t(read_bit(br));
    if (drc.pce_tag_present) {
        drc.pce_instance_tag = uint8_t(read_bits4(br));
        read_bits4(br);  // drc_tag_reserved_bits
        ++n;
    }
    drc.excluded_chns_present = uint8_t(read_bit(br));
    if (drc.excluded_chns_present) {
        // Groups of seven channel mask bits, each followed by a bit that says
        // whether another group follows.
        uint32_t channel = 0;
        uint32_t group = 0;
        uint32_t more = 1;
        while (more && !br.overrun) {
            for (int i = 0; i < 7; ++i, ++channel) {
                const uint8_t bit = uint8_t(read_bit(br));
                if (channel < kMaxChannels) drc.exclude_mask[channel] = bit;
            }
            more = read_bit(br);
            if (group < kMaxChannels) drc.additional_excluded_chns[group] = uint8_t(more);
            ++group;
            ++n;
            if (br.exhausted) break;
        }
    }
    drc.band_incr = 0;
    if (read_bit(br)) {  // drc_bands_present
        drc.band_incr = uint8_t(read_bits4(br));
        drc.interpolation_scheme = uint8_t(read_bits4(br));
        ++n;
        drc.num_bands = uint8_t(drc.num_bands + drc.band_incr);
        for (int i = 0; i < drc.num_bands; ++i) {
            drc.band_top[i] = uint8_t(read_bits8(br));
            ++n;
        }
    }
    drc.prog_ref_level_present = uint8_t(read_bit(br));
    if (drc.prog_ref_level_present) {
        drc.prog_ref_level = uint8_t(read_bits7(br));
        read_bit(br);  // prog_ref_level_reserved_bits
        ++n;
    }
    for (int i = 0; i < drc.num_bands; ++i) {
        drc.dyn_rng_sgn[i] = uint8_t(read_bit(br));
        drc.dyn_rng_ctl[i] = uint8_t(read_bits7(br));
        ++n;
    }
    return n;
}

uint32_t extension_payload(BitReader& br, DrcInfo& drc, uint32_t cnt) {
    const uint32_t type = read_bits4(br);
    switch (type) {
        case kExtDynamicRange:
            drc.present = 1;
            return dynamic_range_info(br, drc) & 0xFF;
        case kExtFillData:
            read_bits4(br);  // fill_nibble
            skip_bytes(br, cnt - 1);
            return cnt;
        case kExtDataElement: {
            const uint32_t version = read_bits4(br);
            if (version == kAncillaryData) {
                uint32_t length = 0;
                uint32_t loop_counter = 0;
                uint32_t part;
                do {
                    part = read_bits8(br);
                    length += part;
                    ++loop_counter;
                } while (part == 255 && !reader_failed(br));
                // Data beyond the fill element is not stepped over: such a
                // payload ends the element (see fill_element).
                skip_bytes(br, length < cnt ? length : cnt);
                return length + loop_counter + 1;
            }
            // Other versions: the rest of the payload, without the 4-bit
            // alignment field of the default case.
            skip_bytes(br, cnt - 1);
            return cnt;
        }
        default:
            read_bits4(br);  // fill_nibble / alignment bits
            skip_bytes(br, cnt - 1);
            return cnt;
    }
}

ErrorCode fill_element(RunContext& ctx, DecoderState& state, BitReader& br, uint8_t sbr_element_index) {
    const uint32_t count = read_bits4(br);
    uint32_t esc_count = 0;
    uint32_t cnt = count;
    if (count == 15) {
        esc_count = read_bits8(br);
        cnt = 15 + esc_count - 1;
    }
    const uint32_t type = cnt > 0 ? peek_bits(br, 4) : 0;
    const bool sbr = cnt > 0 && (type == kExtSbrData || type == kExtSbrDataCrc);

    if (!ctx.flags.fill_captured && !sbr) {
        push_value(ctx, FAACStr, kIdFil);
        push_value(ctx, FAACStr, int32_t(count));
        if (count == 15) push_value(ctx, FAACStr, int32_t(esc_count));
        if (cnt > 0) capture_payload(ctx, br, cnt);
    }

    if (sbr) {
        if (sbr_element_index >= kMaxElements) return kErrSbrInFill;
        state.element_has_sbr[sbr_element_index] = 1;
        state.sbr_present = 1;
        skip_bytes(br, cnt);
    } else {
        while (cnt > 0) {
            const uint32_t used = extension_payload(br, state.drc, cnt);
            // A payload that claims more than is left ends the element.
            if (used == 0 || used > cnt) break;
            cnt -= used;
        }
    }
    ctx.flags.fill_captured = true;
    return kErrNone;
}

ErrorCode standalone_fill_element(RunContext& ctx, DecoderState& state, BitReader& br) {
    return fill_element(ctx, state, br, kNoSbrElement);
}

}  // namespace brevane
