#include "parse/spectral_data.h"

#include "parse/decoder.h"
#include "parse/huffman_decode_tables.h"

namespace brevane {

namespace {


inline const SpectralEntry* walk_two_step(const TwoStepTable& t, BitReader& br) {
    const FirstStepEntry& f = t.first[peek_bits(br, t.first_bits)];
    uint32_t index = f.offset;
    if (f.extra_bits != 0) index += peek_bits(br, t.first_bits + f.extra_bits) & kBitMask[f.extra_bits];
    if (index >= t.second.size()) return nullptr;
    const SpectralEntry* e = &t.second[index];
    if (e->length == 0) return nullptr;
    skip_bits(br, e->length);
    return e;
}

}  // namespace

uint8_t decode_escape(BitReader& br, int32_t& value) {
    const int32_t magnitude = value < 0 ? -value : value;
    if (magnitude != 16) return 0;
    uint32_t ones = 0;
    while (read_bit(br) == 1) {
        if (++ones > 8) return kErrEscapeRange;
    }
    const uint32_t n = 4 + ones;
    const int32_t escaped = int32_t((1u << n) + read_bits(br, n));
    value = value < 0 ? -escaped : escaped;
    return 0;
}

namespace {

// decode_spectral_codeword with the tables in hand (fetched once per list).
inline uint8_t decode_codeword(const SpectralDecodeTables& tables, int codebook, BitReader& br, int32_t* values) {
    int cb = codebook;
    if (cb >= 16 && cb <= 31) cb = 11;  // virtual codebooks share codebook 11
    const SpectralEntry* e = nullptr;
    switch (cb) {
        case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11:
            e = walk_two_step(tables.two_step[cb], br);
            break;
        case 12:
            // Reserved codebook: no valid stream carries it, and nothing
            // could rebuild it.
            return kErrInvalidCodebook;
        default:
            return kErrNoSuchCodebook;
    }
    if (e == nullptr) return kErrHuffmanCodeword;
    const int dim = codebook_dimension(cb);
    for (int k = 0; k < dim; ++k) values[k] = e->values[k];
    if (!codebook_unsigned(cb)) return 0;
    for (int k = 0; k < dim; ++k)
        if (values[k] != 0 && read_bit(br)) values[k] = -values[k];
    if (cb == 11) {
        for (int k = 0; k < dim; ++k) {
            const uint8_t err = decode_escape(br, values[k]);
            if (err) return err;
        }
    }
    return 0;
}

}  // namespace

uint8_t decode_spectral_codeword(int codebook, BitReader& br, int32_t* values) {
    return decode_codeword(spectral_decode_tables(), codebook, br, values);
}

uint8_t spectral_data(const DecoderState& state, const IcStream& ics, BitReader& br, QuantSpec& quant_spec) {
    const SpectralDecodeTables& tables = spectral_decode_tables();
    const uint32_t window_lines = state.frame_length / 8;
    uint32_t windows_before = 0;
    int32_t values[4];
    for (int g = 0; g < ics.num_window_groups; ++g) {
        const uint32_t base = window_lines * windows_before;
        for (int i = 0; i < ics.num_sec[g]; ++i) {
            const int cb = ics.sect_cb[g][i];
            if (cb == 0 || cb == 13 || cb == 14 || cb == 15) continue;
            uint32_t pos = base + ics.sect_sfb_offset[g][ics.sect_start[g][i]];
            const uint32_t end = base + ics.sect_sfb_offset[g][ics.sect_end[g][i]];
            const uint32_t dim = uint32_t(codebook_dimension(cb));
            if (end > kFrameLines) return 15;
            while (pos < end) {
                const uint8_t err = decode_codeword(tables, cb, br, values);
                if (err) return err;
                for (uint32_t k = 0; k < dim && pos + k < end; ++k) quant_spec[pos + k] = int16_t(values[k]);
                pos += dim;
            }
        }
        windows_before += ics.window_group_length[g];
    }
    return 0;
}

}  // namespace brevane
