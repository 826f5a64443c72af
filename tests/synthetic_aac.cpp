#include "tests/synthetic_aac.h"

#include <memory>
#include <random>

#include "syntax/standard_tables.h"
#include "write/adts_writer.h"
#include "write/bit_writer.h"
#include "write/channel_writers.h"
#include "write/frame_record.h"
#include "write/spectral_writer.h"

namespace brevane::test {

namespace {

int random_value(std::mt19937& rng, int cb) {
    const int max = codebook_max_magnitude(cb);
    int m = static_cast<int>(rng() % (max + 1));
    if (rng() % 3 == 0) m = 0;
    if (cb == 11 && rng() % 8 == 0) m = 16 + static_cast<int>(rng() % 300);
    return (rng() & 1) ? -m : m;
}

}  // namespace

std::vector<uint8_t> make_synthetic_aac(const SyntheticAacOptions& o) {
    std::mt19937 rng(o.seed);
    std::vector<uint8_t> file;
    std::vector<uint8_t> frame(8191);
    auto rec = std::make_unique<FrameRecord>();
    rec->adts.syncword = 0xFFF;
    rec->adts.protection_absent = 1;
    rec->adts.profile = 1;
    rec->adts.sf_index = 4;
    rec->adts.channel_configuration = 1;
    rec->adts.adts_buffer_fullness = 0x7FF;
    rec->window_sequence = 0;
    rec->max_sfb = o.max_sfb;
    static const int kBooks[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

    for (int f = 0; f < o.frames; ++f) {
        compute_window_grouping(*rec);
        // Sections of 1..4 bands with random codebooks, values in range.
        int band = 0, k = 0;
        while (band < rec->max_sfb) {
            int len = 1 + static_cast<int>(rng() % 4);
            if (band + len > rec->max_sfb) len = rec->max_sfb - band;
            const int cb = kBooks[rng() % 11];
            rec->sect_cb[0][k] = cb;
            rec->sect_start[0][k] = band;
            rec->sect_end[0][k] = band + len;
            for (int b = band; b < band + len; ++b) rec->sfb_cb[0][b] = cb;
            band += len;
            ++k;
        }
        rec->num_sec[0] = k;
        for (int i = 0; i < 1024; ++i) rec->spectrum[i] = 0;
        for (int b = 0; b < rec->max_sfb; ++b)
            for (int i = rec->swb_offset[b]; i < rec->swb_offset[b + 1]; ++i)
                rec->spectrum[i] = random_value(rng, rec->sfb_cb[0][b]);

        BitWriter bw = make_bit_writer(frame.data(), static_cast<int32_t>(frame.size()));
        rewrite_adts_header(bw, *rec);
        put_bits(bw, 0, 3);  // SCE
        put_bits(bw, 0, 4);  // tag
        put_bits(bw, static_cast<uint32_t>(o.global_gain), 8);
        put_bits(bw, 0, 1);  // ics_reserved_bit
        put_bits(bw, 0, 2);  // ONLY_LONG
        put_bits(bw, 0, 1);  // window_shape
        put_bits(bw, static_cast<uint32_t>(rec->max_sfb), 6);
        put_bits(bw, 0, 1);  // predictor_data_present
        write_section_data(bw, *rec);
        for (int b = 0; b < rec->max_sfb; ++b)  // every scalefactor difference 0
            put_bits(bw, kScalefactorCodebook.codes[60], kScalefactorCodebook.lengths[60]);
        const bool pulse = o.pulses && f % 4 != 3;
        put_bits(bw, pulse ? 1 : 0, 1);
        if (pulse) {
            const int number_pulse = static_cast<int>(rng() % 4);
            const int start_sfb = static_cast<int>(rng() % (rec->max_sfb - 8));
            put_bits(bw, static_cast<uint32_t>(number_pulse), 2);
            put_bits(bw, static_cast<uint32_t>(start_sfb), 6);
            for (int p = 0; p <= number_pulse; ++p) {
                put_bits(bw, rng() % 8, 5);                          // pulse_offset
                const int amp = o.pulses_overflow ? 1 + static_cast<int>(rng() % 15) : 1;
                put_bits(bw, static_cast<uint32_t>(amp), 4);         // pulse_amp
            }
        }
        put_bits(bw, 0, 1);  // tns_data_present
        put_bits(bw, 0, 1);  // gain_control_data_present
        write_spectral_data(bw, *rec);
        put_bits(bw, 7, 3);  // ID_END
        align_writer(bw);
        rec->adts.aac_frame_length = bw.bit_pos / 8;
        BitWriter header = make_bit_writer(frame.data(), 7);
        rewrite_adts_header(header, *rec);
        file.insert(file.end(), frame.begin(), frame.begin() + rec->adts.aac_frame_length);
    }
    return file;
}

}  // namespace brevane::test
