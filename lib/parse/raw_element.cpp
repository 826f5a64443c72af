#include "parse/raw_element.h"

#include "stage/run_context.h"
#include "syntax/channel_layout.h"

namespace brevane {

namespace {

// The bit at an absolute position of the reader's data (zero past it).
uint32_t bit_at(const BitReader& br, uint32_t pos) {
    const size_t byte = pos / 8;
    return byte < br.data.size() ? (br.data[byte] >> (7 - pos % 8)) & 1u : 0u;
}

}  // namespace

bool push_raw_element(RunContext& ctx, const BitReader& br, uint32_t id, uint32_t start, uint32_t end) {
    const uint32_t n = end > start ? end - start : 0;
    if (n > kMaxRawElementBits) return false;
    push_value(ctx, STC, int32_t(id));
    for (int i = kRawLengthValues - 1; i >= 0; --i)
        push_value(ctx, STC, int32_t((n >> (kRawValueBits * i)) & ((1u << kRawValueBits) - 1u)));
    for (uint32_t pos = start; pos < end; pos += kRawValueBits) {
        uint32_t v = 0;
        for (int b = 0; b < kRawValueBits; ++b) v = (v << 1) | (pos + uint32_t(b) < end ? bit_at(br, pos + uint32_t(b)) : 0u);
        push_value(ctx, STC, int32_t(v));
    }
    return true;
}

}  // namespace brevane
