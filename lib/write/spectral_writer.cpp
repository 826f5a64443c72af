#include "write/spectral_writer.h"

#include <cstdlib>

#include "stage/element_stream.h"
#include "syntax/frame_syntax.h"
#include "stage/run_context.h"
#include "syntax/cutoff_band.h"
#include "syntax/sample_rates.h"
#include "syntax/standard_tables.h"

namespace brevane {

namespace {

inline void append(CodewordList& list, uint32_t code, int length) {
    if (list.count < CodewordList::kCapacity) {
        list.code[list.count] = code;
        list.length[list.count] = static_cast<uint8_t>(length);
        ++list.count;
    }
}

inline int magnitude(int32_t v, int limit) {
    const int m = v < 0 ? -v : v;
    return m < limit ? m : limit;
}

inline int clamp_signed(int32_t v, int limit) { return v < -limit ? -limit : (v > limit ? limit : v); }

inline int append_codeword(CodewordList& list, int cb, int index) {
    const HuffmanCodebook& book = kSpectralCodebooks[cb];
    const int length = book.lengths[index];
    append(list, book.codes[index], length);
    return length;
}

// A codeword followed by its tuple's sign bits (one per non-zero value, 1
// for negative) as one entry; returns the bits appended.
inline int append_codeword_with_signs(CodewordList& list, int cb, int index, const int32_t* x, int n) {
    const HuffmanCodebook& book = kSpectralCodebooks[cb];
    uint32_t bits = book.codes[index];
    int length = book.lengths[index];
    for (int i = 0; i < n; ++i) {
        const uint32_t nz = x[i] != 0;
        bits = (bits << nz) | (nz & (static_cast<uint32_t>(x[i]) >> 31));
        length += static_cast<int>(nz);
    }
    append(list, bits, length);
    return length;
}

// Escape sequence of a magnitude 16..8191: N one bits, a zero bit and
// m - 2^(N+4) in N + 4 bits, where N = floor(log2 m) - 4.
inline int append_escape(CodewordList& list, int m) {
    if (m > kMaxEscapeMagnitude) m = kMaxEscapeMagnitude;
    int n = 0;
    while ((m >> (n + 5)) != 0) ++n;
    const uint32_t code = ((((1u << n) - 1u) << (n + 5))) | static_cast<uint32_t>(m - (1 << (n + 4)));
    append(list, code, 2 * n + 5);
    return 2 * n + 5;
}

}  // namespace

int codebook_max_magnitude(int cb) {
    static constexpr int kMax[12] = {0, 1, 1, 2, 2, 4, 4, 7, 7, 12, 12, kMaxEscapeMagnitude};
    return cb >= 1 && cb <= 11 ? kMax[cb] : 0;
}

void decode_channel_spectrum(RunContext& ctx, FrameRecord& rec, int stream) {
    const int lo = cutoff_lines(sample_rate_of(rec.adts.sf_index), ctx.options.lo_cutoff, ctx.options.hi_cutoff).lo_line;
    if (strong_list_shapes(ctx.options))
        set_strong_list_shape(ctx.models.strong_shape, rec.window_sequence, rec.global_gain, rec.ms_mask_present,
                              rec.ms_used, rec.sect_sfb_offset, rec.num_window_groups, rec.max_sfb, rec.num_swb, lo);
    const std::span<const int32_t> values = decode_spectrum_list(ctx, stream);
    // The carried lines go back where the compression side took them.
    const int lines = kFrameLines;
    for (int i = 0; i < lo; ++i) rec.spectrum[i] = 0;
    for (int i = lo; i < lines; ++i) rec.spectrum[i] = values[static_cast<size_t>(i - lo)];
}

int fit_section_codebooks(FrameRecord& rec) {
    int raised = 0;
    int group_offset = 0;
    for (int g = 0; g < rec.num_window_groups; ++g) {
        for (int k = 0; k < rec.num_sec[g]; ++k) {
            const int cb = rec.sect_cb[g][k];
            if (cb < 1 || cb > 11) continue;
            const int b0 = rec.sect_start[g][k] < rec.num_swb ? rec.sect_start[g][k] : rec.num_swb;
            const int b1 = rec.sect_end[g][k] < rec.num_swb ? rec.sect_end[g][k] : rec.num_swb;
            int first = group_offset + rec.sect_sfb_offset[g][b0];
            int last = group_offset + rec.sect_sfb_offset[g][b1];
            if (last > kFrameLines) last = kFrameLines;
            int m = 0;
            for (int i = first; i < last; ++i) {
                const int a = std::abs(rec.spectrum[i]);
                if (a > m) m = a;
            }
            if (m <= codebook_max_magnitude(cb)) continue;
            if (m > kMaxEscapeMagnitude) {
                fail_frame(rec, kErrSpectrumRange);
                continue;
            }
            int raised_cb = cb + 1;
            while (codebook_max_magnitude(raised_cb) < m) ++raised_cb;
            rec.sect_cb[g][k] = raised_cb;
            for (int b = rec.sect_start[g][k]; b < rec.sect_end[g][k]; ++b) rec.sfb_cb[g][b] = raised_cb;
            ++raised;
        }
        group_offset += rec.sect_sfb_offset[g][rec.num_swb];
    }
    return raised;
}

int encode_band(const FrameRecord& rec, int cb, int first_line, int num_lines, CodewordList& list) {
    if (cb < 1 || cb > 11 || num_lines <= 0) return 0;  // zero, noise, intensity and reserved books
    if (first_line < 0 || first_line + num_lines > kFrameLines) return 0;
    const int32_t* x = rec.spectrum + first_line;
    int bits = 0;
    switch (cb) {
        case 1:
        case 2:
            for (int i = 0; i + 4 <= num_lines; i += 4) {
                const int index = 27 * (clamp_signed(x[i], 1) + 1) + 9 * (clamp_signed(x[i + 1], 1) + 1) +
                                  3 * (clamp_signed(x[i + 2], 1) + 1) + (clamp_signed(x[i + 3], 1) + 1);
                bits += append_codeword(list, cb, index);
            }
            break;
        case 3:
        case 4:
            for (int i = 0; i + 4 <= num_lines; i += 4) {
                const int index =
                    27 * magnitude(x[i], 2) + 9 * magnitude(x[i + 1], 2) + 3 * magnitude(x[i + 2], 2) + magnitude(x[i + 3], 2);
                bits += append_codeword_with_signs(list, cb, index, x + i, 4);
            }
            break;
        case 5:
        case 6:
            for (int i = 0; i + 2 <= num_lines; i += 2) {
                const int index = 9 * (clamp_signed(x[i], 4) + 4) + (clamp_signed(x[i + 1], 4) + 4);
                bits += append_codeword(list, cb, index);
            }
            break;
        case 7:
        case 8:
            for (int i = 0; i + 2 <= num_lines; i += 2) {
                bits += append_codeword_with_signs(list, cb, 8 * magnitude(x[i], 7) + magnitude(x[i + 1], 7), x + i, 2);
            }
            break;
        case 9:
        case 10:
            for (int i = 0; i + 2 <= num_lines; i += 2) {
                bits += append_codeword_with_signs(list, cb, 13 * magnitude(x[i], 12) + magnitude(x[i + 1], 12), x + i, 2);
            }
            break;
        default:  // 11, with escapes
            for (int i = 0; i + 2 <= num_lines; i += 2) {
                const int m0 = magnitude(x[i], 1 << 30);
                const int m1 = magnitude(x[i + 1], 1 << 30);
                bits += append_codeword_with_signs(list, cb, 17 * (m0 < 16 ? m0 : 16) + (m1 < 16 ? m1 : 16), x + i, 2);
                if (m0 >= 16) bits += append_escape(list, m0);
                if (m1 >= 16) bits += append_escape(list, m1);
            }
            break;
    }
    return bits;
}

int write_spectral_data(BitWriter& bw, FrameRecord& rec) {
    CodewordList& list = rec.codewords;
    list.count = 0;
    int bits = 0;
    int group_offset = 0;
    for (int g = 0; g < rec.num_window_groups; ++g) {
        uint8_t band_cb[128] = {};
        for (int k = 0; k < rec.num_sec[g]; ++k)
            for (int b = rec.sect_start[g][k]; b < rec.sect_end[g][k] && b < 128; ++b)
                band_cb[b] = static_cast<uint8_t>(rec.sect_cb[g][k]);
        for (int b = 0; b < rec.num_swb; ++b) {
            const int first = rec.sect_sfb_offset[g][b];
            bits += encode_band(rec, band_cb[b], group_offset + first, rec.sect_sfb_offset[g][b + 1] - first, list);
        }
        group_offset += rec.sect_sfb_offset[g][rec.num_swb];
    }
    put_bit_fields(bw, list.code, list.length, list.count);
    return bits;
}

}  // namespace brevane
