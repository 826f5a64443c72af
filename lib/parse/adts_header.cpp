#include "parse/adts_header.h"

#include "stage/run_context.h"

namespace brevane {

namespace {
constexpr int kSyncSearchSteps = 768;
}  // namespace

ErrorCode read_adts_header(BitReader& br, AdtsHeader& h) {
    int steps = 0;
    for (; steps < kSyncSearchSteps; ++steps) {
        if (peek_bits(br, 12) == 0xFFF) break;
        skip_bits(br, 8);
    }
    if (steps == kSyncSearchSteps) return kErrNoSyncword;
    for (const AdtsField& f : kAdtsFields) h.*f.member = static_cast<int32_t>(read_bits(br, f.bits));
    if (h.protection_absent == 0) h.crc_check = static_cast<int32_t>(read_bits(br, kAdtsCrcBits));
    return kErrNone;
}

void push_adts_header(RunContext& ctx, const AdtsHeader& h) {
    const bool static_mode = ctx.options.static_mode;
    const bool first = ctx.flags.first_header_pending;
    for (const AdtsField& f : kAdtsFields) {
        if (!adts_field_coded(f, static_mode, first)) continue;
        push_value(ctx, ADTS, f.member == &AdtsHeader::syncword ? kCodedSyncword : h.*f.member);
    }
    if (h.protection_absent == 0) push_value(ctx, ADTS, h.crc_check);
}

}  // namespace brevane
