#include "parse/section_data.h"

#include "stage/run_context.h"
#include "parse/decoder.h"
#include "parse/reader_end.h"

namespace brevane {

namespace {
constexpr int kMaxSections = 120;
}  // namespace

ErrorCode section_data(RunContext& ctx, IcStream& ics, BitReader& br) {
    const bool short_windows = ics.window_sequence == 2;
    const uint32_t len_bits = short_windows ? 3 : 5;
    const uint32_t escape = short_windows ? 7 : 31;
    // The second generation stages the sections after the spectrum
    // (hand_sections), from what is read here.
    const bool staged = ctx.options.generation < 2;
    for (int g = 0; g < ics.num_window_groups; ++g) {
        int band = 0;
        int i = 0;
        while (band < ics.max_sfb) {
            if (reader_ran_out(br)) return kErrBufferTooSmall;
            if (i >= kMaxSections) return kErrIndexRange;
            const uint8_t cb = uint8_t(read_bits4(br));
            ics.sect_cb[g][i] = cb;
            if (staged) push_value(ctx, SBN, cb);
            if (cb == 13) ics.noise_band_present = 1;
            int length = 0;
            uint32_t incr = read_bits(br, len_bits);
            if (staged) push_value(ctx, SBN, int32_t(incr));
            while (incr == escape) {
                length += int(incr);
                if (length > ics.max_sfb) return kErrIndexRange;
                incr = read_bits(br, len_bits);
                if (staged) push_value(ctx, SBN, int32_t(incr));
            }
            length += int(incr);
            // A section may not reach past max_sfb.
            if (band + length > ics.max_sfb) return kErrIndexRange;
            ics.sect_start[g][i] = uint16_t(band);
            ics.sect_end[g][i] = uint16_t(band + length);
            for (int b = band; b < band + length; ++b) ics.sfb_cb[g][b] = cb;
            band += length;
            ++i;
        }
        ics.num_sec[g] = uint8_t(i);
    }
    return kErrNone;
}

}  // namespace brevane
