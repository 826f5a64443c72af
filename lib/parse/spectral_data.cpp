#include "parse/spectral_data.h"

#include "parse/decoder.h"
#include "syntax/huffman_decode_tables.h"

namespace brevane {

namespace {

inline const SpectralEntry* walk_two_step(const TwoStepTable& t, BitReader& br) {
    const FirstStepEntry& f = t.first[peek_bits(br, t.first_bits)];
    const SpectralEntry* e = &f.direct;
    if (f.extra_bits != 0) {
        const uint32_t index = f.offset + (peek_bits(br, t.first_bits + f.extra_bits) & kBitMask[f.extra_bits]);
        if (index >= t.second.size()) return nullptr;
        e = &t.second[index];
    }
    if (e->length == 0) return nullptr;
    skip_bits(br, e->length);
    return e;
}

}  // namespace

ErrorCode decode_escape(BitReader& br, int32_t& value) {
    const int32_t magnitude = value < 0 ? -value : value;
    if (magnitude != 16) return kErrNone;
    uint32_t ones = 0;
    while (read_bit(br) == 1) {
        if (++ones > 8) return kErrEscapeRange;
    }
    const uint32_t n = 4 + ones;
    const int32_t escaped = int32_t((1u << n) + read_bits(br, n));
    value = value < 0 ? -escaped : escaped;
    return kErrNone;
}

namespace {

// Reads n (0..4) bits as n calls of read_bit would: at once while the reader
// is in the middle of its data, one by one near the end.
inline uint32_t read_sign_bits(BitReader& br, uint32_t n) {
    if (n == 0) return 0;
    if (!br.exhausted) {
        const uint32_t v = peek_bits(br, n);
        skip_bits(br, n);
        return v;
    }
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v = (v << 1) | read_bit(br);
    return v;
}

// One codeword of a codebook whose shape is fixed at compile time: its
// values, then (unsigned books) one sign bit per non-zero magnitude, first
// value first, then (codebook 11) the escapes. The signs are applied without
// branches: they are as unpredictable as the audio.
template <int kDim, bool kUnsigned, bool kEscape>
inline ErrorCode decode_values(const TwoStepTable& t, BitReader& br, int32_t* values) {
    const SpectralEntry* e = walk_two_step(t, br);
    if (e == nullptr) return kErrHuffmanCodeword;
    if constexpr (kUnsigned) {
        const uint32_t signs = read_sign_bits(br, e->nonzero);
        uint32_t left = e->nonzero;
        for (int k = 0; k < kDim; ++k) {
            const int32_t v = e->values[k];
            const uint32_t nz = v != 0;
            left -= nz;
            const int32_t negative = static_cast<int32_t>((signs >> left) & nz);
            values[k] = (v ^ -negative) + negative;
        }
        if constexpr (kEscape) {
            for (int k = 0; k < kDim; ++k) {
                const ErrorCode err = decode_escape(br, values[k]);
                if (err) return err;
            }
        }
    } else {
        for (int k = 0; k < kDim; ++k) values[k] = e->values[k];
    }
    return kErrNone;
}

// The codewords of one section (lines pos..end) with one codebook.
template <int kDim, bool kUnsigned, bool kEscape>
ErrorCode decode_section(const TwoStepTable& t, BitReader& br, QuantSpec& quant_spec, uint32_t pos, uint32_t end) {
    int32_t values[4];
    while (pos < end) {
        const ErrorCode err = decode_values<kDim, kUnsigned, kEscape>(t, br, values);
        if (err) return err;
        if (pos + kDim <= end) {
            for (int k = 0; k < kDim; ++k) quant_spec[pos + k] = int16_t(values[k]);
        } else {
            for (uint32_t k = 0; pos + k < end; ++k) quant_spec[pos + k] = int16_t(values[k]);
        }
        pos += kDim;
    }
    return kErrNone;
}

// Both the single-codeword and the section form dispatch here, once per
// codeword or once per section.
template <typename Decode>
ErrorCode with_codebook_shape(int codebook, Decode&& decode) {
    int cb = codebook;
    if (cb >= 16 && cb <= 31) cb = 11;  // virtual codebooks share codebook 11
    switch (cb) {
        case 1: case 2: return decode.template operator()<4, false, false>(cb);
        case 3: case 4: return decode.template operator()<4, true, false>(cb);
        case 5: case 6: return decode.template operator()<2, false, false>(cb);
        case 7: case 8: case 9: case 10: return decode.template operator()<2, true, false>(cb);
        case 11: return decode.template operator()<2, true, true>(cb);
        case 12:
            // Reserved codebook: no valid stream carries it, and nothing
            // could rebuild it.
            return kErrInvalidCodebook;
        default:
            return kErrNoSuchCodebook;
    }
}

}  // namespace

ErrorCode decode_spectral_codeword(int codebook, BitReader& br, int32_t* values) {
    const SpectralDecodeTables& tables = spectral_decode_tables();
    return with_codebook_shape(codebook, [&]<int kDim, bool kUnsigned, bool kEscape>(int cb) {
        return decode_values<kDim, kUnsigned, kEscape>(tables.two_step[cb], br, values);
    });
}

ErrorCode spectral_data(const IcStream& ics, BitReader& br, QuantSpec& quant_spec) {
    const SpectralDecodeTables& tables = spectral_decode_tables();
    const uint32_t window_lines = kFrameLines / 8;
    uint32_t windows_before = 0;
    for (int g = 0; g < ics.num_window_groups; ++g) {
        const uint32_t base = window_lines * windows_before;
        for (int i = 0; i < ics.num_sec[g]; ++i) {
            const int cb = ics.sect_cb[g][i];
            if (cb == 0 || cb == 13 || cb == 14 || cb == 15) continue;
            const uint32_t pos = base + ics.sect_sfb_offset[g][ics.sect_start[g][i]];
            const uint32_t end = base + ics.sect_sfb_offset[g][ics.sect_end[g][i]];
            if (end > kFrameLines) return kErrIndexRange;
            if (pos >= end) continue;
            const ErrorCode err = with_codebook_shape(cb, [&]<int kDim, bool kUnsigned, bool kEscape>(int book) {
                return decode_section<kDim, kUnsigned, kEscape>(tables.two_step[book], br, quant_spec, pos, end);
            });
            if (err) return err;
        }
        windows_before += ics.window_group_length[g];
    }
    return kErrNone;
}

}  // namespace brevane
