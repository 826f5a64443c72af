/*
 * Turns decoded value lists into ADTS header bits and the identification fill element. The
 * functions given a context but no cursor decode the list and pass a cursor to their _from_list
 * form, which consumes values as it writes, so list order and bitstream order must stay in step.
 * Header values are also kept in the FrameRecord, from which rewrite_adts_header can emit the same
 * fields again without a list.
 */
#include "write/adts_writer.h"

#include "stage/element_stream.h"
#include "stage/run_context.h"

namespace brevane {

namespace {

// Takes the next list value, writes it in n bits and returns it.
int32_t put_next(BitWriter& bw, ListCursor& list, int n) {
    const int32_t v = next_value(list);
    // Only the low n bits reach the buffer, but v is returned unmasked, so a caller using it as a
    // count must mask it.
    put_bits(bw, static_cast<uint32_t>(v), n);
    return v;
}

}  // namespace

int write_adts_header_from_list(RunContext& ctx, BitWriter& bw, FrameRecord& rec, ListCursor& list) {
    const bool fixed = ctx.options.static_mode;  // static mode: constants instead of carried values
    const bool first = ctx.first_header_pending;
    const int start = bw.bit_pos;

    // A stored (or constant) syncword of 0xFFFF is written as its low twelve bits.
    rec.syncword = fixed ? 0xFFFF : next_value(list);
    put_bits(bw, static_cast<uint32_t>(rec.syncword), 12);
    // ID, object_type, sf_index and channel_configuration are read only while the first header is
    // pending; otherwise the values already in rec are written, so the record must carry them
    // over.
    if (first) rec.ID = next_value(list);
    put_bits(bw, static_cast<uint32_t>(rec.ID), 1);
    rec.layer = fixed ? 0 : next_value(list);
    put_bits(bw, static_cast<uint32_t>(rec.layer), 2);
    rec.protection_absent = fixed ? 1 : next_value(list);
    put_bits(bw, static_cast<uint32_t>(rec.protection_absent), 1);
    // The list holds the object type less one: a stored 1 becomes object_type 2 and is written
    // back as 1.
    if (first) rec.object_type = next_value(list) + 1;
    put_bits(bw, static_cast<uint32_t>(rec.object_type - 1), 2);
    if (first) rec.sf_index = next_value(list);
    put_bits(bw, static_cast<uint32_t>(rec.sf_index), 4);
    rec.private_bit = fixed ? 0 : next_value(list);
    put_bits(bw, static_cast<uint32_t>(rec.private_bit), 1);
    if (first) rec.channel_configuration = next_value(list);
    put_bits(bw, static_cast<uint32_t>(rec.channel_configuration), 3);
    rec.original_copy = fixed ? 0 : next_value(list);
    put_bits(bw, static_cast<uint32_t>(rec.original_copy), 1);
    rec.home = fixed ? 0 : next_value(list);
    put_bits(bw, static_cast<uint32_t>(rec.home), 1);
    rec.copyright_identification_bit = fixed ? 0 : next_value(list);
    put_bits(bw, static_cast<uint32_t>(rec.copyright_identification_bit), 1);
    rec.copyright_identification_start = fixed ? 0 : next_value(list);
    put_bits(bw, static_cast<uint32_t>(rec.copyright_identification_start), 1);
    // Read from the list in both modes; in static mode, after the first header, it is the only
    // value a header consumes.
    rec.aac_frame_length = next_value(list);
    put_bits(bw, static_cast<uint32_t>(rec.aac_frame_length), 13);
    rec.adts_buffer_fullness = fixed ? 2047 : next_value(list);
    put_bits(bw, static_cast<uint32_t>(rec.adts_buffer_fullness), 11);
    rec.number_of_raw_data_blocks_in_frame = fixed ? 0 : next_value(list);
    put_bits(bw, static_cast<uint32_t>(rec.number_of_raw_data_blocks_in_frame), 2);
    // The CRC word is carried as stored, never recomputed.
    if ((rec.protection_absent & 1) == 0) put_next(bw, list, 16);

    rec.common_window = 0;
    // Outside static mode the flag stays as it was, so while it is set each header reads all its
    // fields from the list.
    if (ctx.options.static_mode) ctx.first_header_pending = false;
    // Checked once at the end: a short list still produces all 56 header bits, or 72 with the CRC,
    // so the returned count does not reveal the failure.
    if (list.overrun) fail_frame(rec, WriteError::list_exhausted);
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
    // An escape byte of 10 gives 10 + 14 = 24 payload bytes: one written as two nibbles, then 23
    // in the loop. The masks keep the count equal to the bits written.
    if (count == 15) count = (put_next(bw, list, 8) & 255) + 14;
    if (count >= 1) {
        put_next(bw, list, 4);  // extension_type
        put_next(bw, list, 4);  // the next four bits of the first payload byte
        for (int i = 1; i < count; ++i) put_next(bw, list, 8);
    }
    if (list.overrun) fail_frame(rec, WriteError::list_exhausted);
    return bw.bit_pos - start;
}

int write_id_string_element(RunContext& ctx, BitWriter& bw, FrameRecord& rec) {
    ListCursor list = make_cursor(decode_stream_list(ctx, FAACStr));
    return write_id_string_element_from_list(bw, rec, list);
}

// Emits the 56 header bits without any CRC word. The writer must stand at the header's first bit;
// from a byte boundary exactly seven bytes are replaced and those after them stay intact.
int rewrite_adts_header(BitWriter& bw, const FrameRecord& rec) {
    const int start = bw.bit_pos;
    put_bits(bw, static_cast<uint32_t>(rec.syncword), 12);
    put_bits(bw, static_cast<uint32_t>(rec.ID), 1);
    put_bits(bw, static_cast<uint32_t>(rec.layer), 2);
    put_bits(bw, static_cast<uint32_t>(rec.protection_absent), 1);
    put_bits(bw, static_cast<uint32_t>(rec.object_type - 1), 2);
    put_bits(bw, static_cast<uint32_t>(rec.sf_index), 4);
    put_bits(bw, static_cast<uint32_t>(rec.private_bit), 1);
    put_bits(bw, static_cast<uint32_t>(rec.channel_configuration), 3);
    put_bits(bw, static_cast<uint32_t>(rec.original_copy), 1);
    put_bits(bw, static_cast<uint32_t>(rec.home), 1);
    put_bits(bw, static_cast<uint32_t>(rec.copyright_identification_bit), 1);
    put_bits(bw, static_cast<uint32_t>(rec.copyright_identification_start), 1);
    put_bits(bw, static_cast<uint32_t>(rec.aac_frame_length), 13);
    put_bits(bw, static_cast<uint32_t>(rec.adts_buffer_fullness), 11);
    put_bits(bw, static_cast<uint32_t>(rec.number_of_raw_data_blocks_in_frame), 2);
    return bw.bit_pos - start;
}

}  // namespace brevane
