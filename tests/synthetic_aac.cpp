#include "tests/synthetic_aac.h"

#include <algorithm>
#include <memory>
#include <random>

#include "syntax/frame_syntax.h"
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

// A data stream element of count (0..510) random bytes, with a random
// instance tag and, at random, byte alignment before the bytes.
void put_data_stream_element(BitWriter& bw, std::mt19937& rng, int count) {
    put_bits(bw, kIdDse, 3);
    put_bits(bw, rng() % 16, 4);  // element_instance_tag
    const bool align = rng() & 1;
    put_bits(bw, align ? 1 : 0, 1);  // data_byte_align_flag
    put_bits(bw, static_cast<uint32_t>(std::min(count, 255)), 8);
    if (count >= 255) put_bits(bw, static_cast<uint32_t>(count - 255), 8);  // esc_count
    if (align) align_writer(bw);
    for (int i = 0; i < count; ++i) put_bits(bw, rng() & 0xFF, 8);
}

// A fill element with the given payload (0..269 bytes; the first begins
// with the extension type): the count, escaped from 15 bytes on.
void put_fill_element(BitWriter& bw, const std::vector<uint8_t>& payload) {
    const int cnt = static_cast<int>(payload.size());
    put_bits(bw, kIdFil, 3);
    put_bits(bw, static_cast<uint32_t>(std::min(cnt, 15)), 4);
    if (cnt >= 15) put_bits(bw, static_cast<uint32_t>(cnt - 14), 8);  // esc_count
    for (uint8_t b : payload) put_bits(bw, b, 8);
}

// The payload of an SBR fill element: EXT_SBR_DATA, then random bytes. The
// bit after the type is bs_header_flag; it is clear, so a decoder that has
// seen no SBR header steps over the payload rather than reading the random
// bytes as SBR data.
std::vector<uint8_t> sbr_payload(std::mt19937& rng) {
    std::vector<uint8_t> payload(8 + rng() % 50);
    for (auto& b : payload) b = static_cast<uint8_t>(rng());
    payload[0] = static_cast<uint8_t>(13 << 4 | (payload[0] & 7));
    return payload;
}

// Padding: empty, short or with an escape count; EXT_FILL_DATA (a zero fill
// nibble, then 10100101 bytes) or EXT_FILL (zero bits throughout).
std::vector<uint8_t> padding_payload(std::mt19937& rng, bool fill_data) {
    const int kind = static_cast<int>(rng() % 3);
    const size_t cnt = kind == 0 ? 0 : kind == 1 ? 1 + rng() % 14 : 15 + rng() % 255;
    std::vector<uint8_t> payload(cnt, fill_data ? 0xA5 : 0);
    if (cnt > 0 && fill_data) payload[0] = 1 << 4;
    return payload;
}

// Sections of 1..4 bands with random codebooks and a spectrum of values in
// their range, for the record's long-window bands.
void random_channel(FrameRecord& rec, std::mt19937& rng) {
    static const int kBooks[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    compute_window_grouping(rec);
    int band = 0, k = 0;
    while (band < rec.max_sfb) {
        int len = 1 + static_cast<int>(rng() % 4);
        if (band + len > rec.max_sfb) len = rec.max_sfb - band;
        const int cb = kBooks[rng() % 11];
        rec.sect_cb[0][k] = cb;
        rec.sect_start[0][k] = band;
        rec.sect_end[0][k] = band + len;
        for (int b = band; b < band + len; ++b) rec.sfb_cb[0][b] = cb;
        band += len;
        ++k;
    }
    rec.num_sec[0] = k;
    for (int i = 0; i < 1024; ++i) rec.spectrum[i] = 0;
    for (int b = 0; b < rec.max_sfb; ++b)
        for (int i = rec.swb_offset[b]; i < rec.swb_offset[b + 1]; ++i)
            rec.spectrum[i] = random_value(rng, rec.sfb_cb[0][b]);
}

// One individual channel stream of long windows from the record, every
// scalefactor difference 0, with pulse data when asked.
void put_channel_stream(BitWriter& bw, FrameRecord& rec, std::mt19937& rng, const SyntheticAacOptions& o,
                        bool pulse) {
    put_bits(bw, static_cast<uint32_t>(o.global_gain), 8);
    put_bits(bw, 0, 1);  // ics_reserved_bit
    put_bits(bw, 0, 2);  // ONLY_LONG
    put_bits(bw, 0, 1);  // window_shape
    put_bits(bw, static_cast<uint32_t>(rec.max_sfb), 6);
    put_bits(bw, 0, 1);  // predictor_data_present
    write_section_data(bw, rec);
    for (int b = 0; b < rec.max_sfb; ++b)
        put_bits(bw, kScalefactorCodebook.codes[60], kScalefactorCodebook.lengths[60]);
    put_bits(bw, pulse ? 1 : 0, 1);
    if (pulse) {
        const int number_pulse = static_cast<int>(rng() % 4);
        const int start_sfb = static_cast<int>(rng() % (rec.max_sfb - 8));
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
    write_spectral_data(bw, rec);
}

// A coupling channel element onto a single channel (tag 0) and both
// channels of a pair (tag 0): three gain element lists, the first implied,
// then one common gain and one list per band.
void put_coupling_element(BitWriter& bw, FrameRecord& rec, std::mt19937& rng, const SyntheticAacOptions& o) {
    put_bits(bw, kIdCce, 3);
    put_bits(bw, 0, 4);  // element_instance_tag
    put_bits(bw, 0, 1);  // ind_sw_cce_flag
    put_bits(bw, 1, 3);  // num_coupled_elements: two targets
    put_bits(bw, 0, 1);  // cc_target_is_cpe
    put_bits(bw, 0, 4);  // cc_target_tag_select
    put_bits(bw, 1, 1);  // cc_target_is_cpe
    put_bits(bw, 0, 4);  // cc_target_tag_select
    put_bits(bw, 1, 1);  // cc_l
    put_bits(bw, 1, 1);  // cc_r
    put_bits(bw, 0, 1);  // cc_domain
    put_bits(bw, 0, 1);  // gain_element_sign
    put_bits(bw, 1, 2);  // gain_element_scale
    random_channel(rec, rng);
    put_channel_stream(bw, rec, rng, o, false);
    put_bits(bw, 1, 1);  // common_gain_element_present
    put_bits(bw, kScalefactorCodebook.codes[61], kScalefactorCodebook.lengths[61]);
    put_bits(bw, 0, 1);  // common_gain_element_present
    for (int b = 0; b < rec.max_sfb; ++b)
        put_bits(bw, kScalefactorCodebook.codes[59 + b % 3], kScalefactorCodebook.lengths[59 + b % 3]);
}

}  // namespace

std::vector<uint8_t> make_synthetic_aac(const SyntheticAacOptions& o) {
    std::mt19937 rng(o.seed);
    std::mt19937 extra(o.seed + 0x9E3779B9u);
    int paddings = 0;
    std::vector<uint8_t> file;
    std::vector<uint8_t> frame(8191);
    auto rec = std::make_unique<FrameRecord>();
    rec->adts.syncword = 0xFFF;
    rec->adts.protection_absent = 1;
    rec->adts.profile = 1;
    rec->adts.sf_index = o.sf_index;
    rec->adts.channel_configuration = o.channel_configuration;
    rec->adts.adts_buffer_fullness = 0x7FF;
    rec->window_sequence = 0;
    rec->max_sfb = o.max_sfb;

    for (int f = 0; f < o.frames; ++f) {
        random_channel(*rec, rng);

        BitWriter bw = make_bit_writer(frame.data(), static_cast<int32_t>(frame.size()));
        rewrite_adts_header(bw, *rec);
        auto every = [f](int n) { return n > 0 && f % n == 0; };
        // Mostly short data stream elements; one in four needs the escape count.
        auto dse_size = [&extra] { return int(extra() % 4 == 0 ? 255 + extra() % 256 : extra() % 40); };
        if (every(o.dse_before_every)) put_data_stream_element(bw, extra, dse_size());
        for (size_t e = 0; e < o.elements.size(); ++e) {
            const int id = o.elements[e];
            put_bits(bw, static_cast<uint32_t>(id), 3);
            put_bits(bw, static_cast<uint32_t>(e % 16), 4);  // tag
            if (id == kIdCpe) put_bits(bw, 0, 1);            // common_window
            for (int ch = 0; ch < (id == kIdCpe ? 2 : 1); ++ch) {
                if (e > 0 || ch > 0) random_channel(*rec, rng);
                put_channel_stream(bw, *rec, rng, o, e == 0 && ch == 0 && o.pulses && f % 4 != 3);
            }
            if (e == 0 && o.sbr) put_fill_element(bw, sbr_payload(extra));
        }
        if (every(o.cce_every)) put_coupling_element(bw, *rec, rng, o);
        if (every(o.dse_after_every)) put_data_stream_element(bw, extra, dse_size());
        if (every(o.fill_every)) put_fill_element(bw, padding_payload(extra, paddings++ % 2 == 0));
        put_bits(bw, kIdEnd, 3);
        align_writer(bw);
        rec->adts.aac_frame_length = bw.bit_pos / 8;
        BitWriter header = make_bit_writer(frame.data(), 7);
        rewrite_adts_header(header, *rec);
        file.insert(file.end(), frame.begin(), frame.begin() + rec->adts.aac_frame_length);
    }
    return file;
}

}  // namespace brevane::test
