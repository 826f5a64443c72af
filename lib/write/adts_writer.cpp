#include "write/adts_writer.h"

#include "stage/element_stream.h"
#include "stage/run_context.h"

namespace brevane {

namespace {

// Takes the next list value, writes it in n bits and returns it.
int32_t put_next(BitWriter& bw, ListCursor& list, int n) {
    const int32_t v = next_value(list);
    put_bits(bw, static_cast<uint32_t>(v), n);
    return v;
}

}  // namespace

int write_adts_header_from_list(RunContext& ctx, BitWriter& bw, FrameRecord& rec, ListCursor& list) {
    const bool static_mode = ctx.options.static_mode;
    const bool first = ctx.flags.first_header_pending;
    const int start = bw.bit_pos;
    for (const AdtsField& f : kAdtsFields) {
        // A field static mode does not code is its constant, or the first
        // header's value kept in the record.
        if (adts_field_coded(f, static_mode, first))
            rec.adts.*f.member = next_value(list);
        else if (f.coding == AdtsCoding::not_static)
            rec.adts.*f.member = f.static_value;
        // A coded syncword of 0xFFFF is written as its low twelve bits.
        put_bits(bw, static_cast<uint32_t>(rec.adts.*f.member), f.bits);
    }
    // The CRC word is carried as stored, never recomputed.
    if ((rec.adts.protection_absent & 1) == 0) put_next(bw, list, kAdtsCrcBits);

    rec.common_window = 0;
    if (static_mode) ctx.flags.first_header_pending = false;
    if (list.overrun) fail_frame(rec, kErrListExhausted);
    return bw.bit_pos - start;
}

int write_adts_header(RunContext& ctx, BitWriter& bw, FrameRecord& rec) {
    ListCursor list = make_cursor(decode_stream_list(ctx, ADTS));
    return write_adts_header_from_list(ctx, bw, rec, list);
}

int write_id_string_element_from_list(BitWriter& bw, FrameRecord& rec, ListCursor& list) {
    if (list.count == 0) return 0;  // the input had no identification element
    const int start = bw.bit_pos;
    put_next(bw, list, 3);  // element id (ID_FIL)
    int count = put_next(bw, list, 4) & 15;
    if (count == 15) count = (put_next(bw, list, 8) & 255) + 14;
    if (count >= 1) {
        put_next(bw, list, 4);  // extension_type
        put_next(bw, list, 4);  // the next four bits of the first payload byte
        for (int i = 1; i < count; ++i) put_next(bw, list, 8);
    }
    if (list.overrun) fail_frame(rec, kErrListExhausted);
    return bw.bit_pos - start;
}

int write_id_string_element(RunContext& ctx, BitWriter& bw, FrameRecord& rec) {
    const std::span<const int32_t> values = decode_stream_list(ctx, FAACStr);
    ctx.flags.id_string.assign(values.begin(), values.end());
    ListCursor list = make_cursor(ctx.flags.id_string);
    return write_id_string_element_from_list(bw, rec, list);
}

int rewrite_adts_header(BitWriter& bw, const FrameRecord& rec) {
    const int start = bw.bit_pos;
    for (const AdtsField& f : kAdtsFields) put_bits(bw, static_cast<uint32_t>(rec.adts.*f.member), f.bits);
    return bw.bit_pos - start;
}

}  // namespace brevane
