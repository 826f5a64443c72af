#include "write/channel_writers.h"

#include <algorithm>
#include <iterator>

#include "stage/element_stream.h"
#include "stage/run_context.h"
#include "syntax/huffman_decode_tables.h"
#include "syntax/standard_tables.h"
#include "syntax/window_grouping.h"
#include "write/spectral_writer.h"

namespace brevane {

namespace {

// Takes the next list value, keeps its low n bits, writes them and returns them.
inline int32_t put_next(BitWriter& bw, ListCursor& list, int n) {
    const int32_t v = next_value(list) & static_cast<int32_t>((1u << n) - 1u);
    put_bits(bw, static_cast<uint32_t>(v), n);
    return v;
}

inline void check_list(FrameRecord& rec, const ListCursor& list) {
    if (list.overrun) fail_frame(rec, kErrListExhausted);
}

}  // namespace

int write_sce_start_from_list(RunContext& ctx, BitWriter& bw, FrameRecord& rec, ListCursor& list) {
    if (ctx.flags.first_block_pending) {
        // id, tag; the input's pulse and gain-control flags and the id of the
        // element after this one follow and are not needed.
        rec.element_id = next_value(list) & 7;
        rec.element_instance_tag = next_value(list) & 15;
        check_list(rec, list);
        if (rec.element_id != 0) fail_frame(rec, kErrBadElement);
    }
    put_bits(bw, static_cast<uint32_t>(rec.element_id), 3);
    put_bits(bw, static_cast<uint32_t>(rec.element_instance_tag), 4);
    if (ctx.options.static_mode) ctx.flags.first_block_pending = false;
    return 7;
}

int write_sce_start(RunContext& ctx, BitWriter& bw, FrameRecord& rec) {
    ListCursor list;
    if (ctx.flags.first_block_pending) list = make_cursor(decode_stream_list(ctx, STC));
    return write_sce_start_from_list(ctx, bw, rec, list);
}

int write_global_gain_from_list(BitWriter& bw, FrameRecord& rec, ListCursor& list) {
    rec.global_gain = put_next(bw, list, 8);
    check_list(rec, list);
    return 8;
}

int write_global_gain(RunContext& ctx, BitWriter& bw, FrameRecord& rec) {
    ListCursor list = make_cursor(decode_stream_list(ctx, GG));
    return write_global_gain_from_list(bw, rec, list);
}

bool compute_window_grouping(FrameRecord& rec) {
    WindowGrouping g;
    if (!window_grouping(rec.adts.sf_index, rec.window_sequence, rec.scale_factor_grouping, g)) {
        fail_frame(rec, kErrBadHeader);
        rec.num_swb = 0;
        rec.num_windows = rec.num_window_groups = 1;
        rec.window_group_length[0] = 1;
        return false;
    }
    rec.num_windows = g.num_windows;
    rec.num_window_groups = g.num_window_groups;
    std::copy(g.window_group_length, g.window_group_length + g.num_window_groups, rec.window_group_length);
    rec.num_swb = g.num_swb;
    std::copy(g.swb_offset, g.swb_offset + g.num_swb + 1, rec.swb_offset);
    for (int w = 0; w < g.num_window_groups; ++w)
        std::copy(g.sect_sfb_offset[w], g.sect_sfb_offset[w] + g.num_swb + 1, rec.sect_sfb_offset[w]);
    if (rec.max_sfb > rec.num_swb) {
        fail_frame(rec, kErrBandLimit);
        rec.max_sfb = rec.num_swb;
        return false;
    }
    return true;
}

int write_ltp_data(BitWriter& bw, FrameRecord& rec, ListCursor& list) {
    const int start = bw.bit_pos;
    put_next(bw, list, 11);  // ltp_lag
    put_next(bw, list, 3);   // ltp_coef
    if (rec.window_sequence != kEightShortSequence) {
        const int bands = rec.max_sfb < 40 ? rec.max_sfb : 40;
        for (int sfb = 0; sfb < bands; ++sfb) put_next(bw, list, 1);  // ltp_long_used
    }
    return bw.bit_pos - start;
}

int write_ics_info_from_list(RunContext& ctx, BitWriter& bw, FrameRecord& rec, ListCursor& list) {
    const int start = bw.bit_pos;
    if (ctx.options.static_mode)
        put_bits(bw, 0, 1);  // ics_reserved_bit
    else
        put_next(bw, list, 1);
    rec.window_sequence = put_next(bw, list, 2);
    if (ctx.flags.first_element_pending)
        rec.window_shape = put_next(bw, list, 1);
    else
        put_bits(bw, static_cast<uint32_t>(rec.window_shape), 1);
    if (rec.window_sequence == kEightShortSequence) {
        rec.max_sfb = put_next(bw, list, 4);
        rec.scale_factor_grouping = put_next(bw, list, 7);
    } else {
        rec.max_sfb = put_next(bw, list, 6);
    }
    compute_window_grouping(rec);
    rec.predictor_data_present = 0;
    if (rec.window_sequence != kEightShortSequence) {
        rec.predictor_data_present = put_next(bw, list, 1);
        if (rec.predictor_data_present) {
            if (rec.adts.profile == 0) {  // MAIN: prediction
                if (put_next(bw, list, 1)) put_next(bw, list, 5);  // predictor_reset, group number
                const int sf = rec.adts.sf_index;
                const int pred_max = sf >= 0 && sf < kNumSampleRateIndexes ? kPredSfbMax[sf] : 0;
                const int limit = rec.max_sfb < pred_max ? rec.max_sfb : pred_max;
                for (int sfb = 0; sfb < limit; ++sfb) put_next(bw, list, 1);  // prediction_used
            } else {  // long-term prediction
                if (put_next(bw, list, 1)) write_ltp_data(bw, rec, list);
                if (rec.common_window && put_next(bw, list, 1)) write_ltp_data(bw, rec, list);
            }
        }
    }
    check_list(rec, list);
    return bw.bit_pos - start;
}

int write_ics_info(RunContext& ctx, BitWriter& bw, FrameRecord& rec) {
    ListCursor list = make_cursor(decode_stream_list(ctx, ICSI));
    return write_ics_info_from_list(ctx, bw, rec, list);
}

void read_section_list(FrameRecord& rec, ListCursor& list) {
    const int sect_bits = rec.window_sequence == kEightShortSequence ? 3 : 5;
    const int32_t esc = (1 << sect_bits) - 1;
    for (int g = 0; g < rec.num_window_groups; ++g) {
        int band = 0;
        int k = 0;
        while (band < rec.max_sfb) {
            if (k >= 120) {
                fail_frame(rec, kErrSectionLimit);
                break;
            }
            const int32_t cb = next_value(list) & 15;
            int len = 0;
            int32_t inc;
            do {
                inc = next_value(list) & esc;
                len += inc;
            } while (inc == esc && !list.overrun && len < 120);
            if (band + len >= 120) {
                fail_frame(rec, kErrSectionLimit);
                break;
            }
            rec.sect_cb[g][k] = cb;
            rec.sect_start[g][k] = band;
            rec.sect_end[g][k] = band + len;
            for (int b = band; b < band + len; ++b) rec.sfb_cb[g][b] = cb;
            band += len;
            ++k;
        }
        rec.num_sec[g] = k;
    }
    check_list(rec, list);
}

void read_section_data(RunContext& ctx, FrameRecord& rec) {
    if (ctx.options.generation >= 2) {
        // The spectrum is decoded already: its band peaks are known.
        SectionShape& shape = ctx.models.section_shape;
        shape.groups = rec.num_window_groups;
        shape.max_sfb = rec.max_sfb;
        shape.short_windows = rec.window_sequence == kEightShortSequence;
        set_band_peaks(shape, rec.spectrum, rec.sect_sfb_offset, rec.num_swb, 0, int(std::size(rec.spectrum)));
    }
    ListCursor list = make_cursor(decode_stream_list(ctx, SBN));
    read_section_list(rec, list);
}

int write_section_data(BitWriter& bw, const FrameRecord& rec) {
    const int start = bw.bit_pos;
    const int sect_bits = rec.window_sequence == kEightShortSequence ? 3 : 5;
    const int esc = (1 << sect_bits) - 1;
    for (int g = 0; g < rec.num_window_groups; ++g) {
        for (int k = 0; k < rec.num_sec[g]; ++k) {
            put_bits(bw, static_cast<uint32_t>(rec.sect_cb[g][k]), 4);
            int len = rec.sect_end[g][k] - rec.sect_start[g][k];
            while (len >= esc) {
                put_bits(bw, static_cast<uint32_t>(esc), sect_bits);
                len -= esc;
            }
            put_bits(bw, static_cast<uint32_t>(len), sect_bits);
        }
    }
    return bw.bit_pos - start;
}

namespace {

// Copies one scalefactor codeword from the list; returns its index 0..120.
// The codeword bits are copied through while walking the parser's tree.
int copy_sf_codeword(BitWriter& bw, ListCursor& list, const ScalefactorTree& tree) {
    int node = 0;
    uint32_t code = 0;
    int length = 0;  // at most 19: the tree is that deep
    while (tree.node[node][1] != 0) {
        const int bit = next_value(list) & 1;
        code = (code << 1) | static_cast<uint32_t>(bit);
        ++length;
        node += tree.node[node][bit];
    }
    put_bits(bw, code, length);
    return tree.node[node][0];
}

}  // namespace

int write_scale_factor_data_from_list(BitWriter& bw, FrameRecord& rec, ListCursor& list) {
    const ScalefactorTree& tree = scalefactor_tree();
    const int start = bw.bit_pos;
    // Only the scale factor is followed (its range is checked); intensity
    // positions and noise energies are copied through as they come.
    int scale_factor = rec.global_gain;
    bool first_noise = true;
    for (int g = 0; g < rec.num_window_groups; ++g) {
        for (int sfb = 0; sfb < rec.max_sfb; ++sfb) {
            switch (rec.sfb_cb[g][sfb]) {
                case 0:
                    break;
                case 14:
                case 15:
                    copy_sf_codeword(bw, list, tree);
                    break;
                case 13:
                    if (first_noise) {
                        // The first noise energy: nine bits, most significant first.
                        int v = 0;
                        for (int i = 0; i < 9; ++i) v = 2 * v + (next_value(list) & 1);
                        put_bits(bw, static_cast<uint32_t>(v), 9);
                        first_noise = false;
                    } else {
                        copy_sf_codeword(bw, list, tree);
                    }
                    break;
                default:
                    scale_factor += copy_sf_codeword(bw, list, tree) - 60;
                    if (scale_factor < 0 || scale_factor > 255) {
                        fail_frame(rec, kErrScalefactorRange);
                        return bw.bit_pos - start;
                    }
                    break;
            }
        }
    }
    check_list(rec, list);
    return bw.bit_pos - start;
}

// The second generation: the list holds each codeword's index (and the
// first noise energy's value), and the codewords are written from the
// fixed code.
int write_scale_factor_values_from_list(BitWriter& bw, FrameRecord& rec, ListCursor& list) {
    const HuffmanCodebook& code = kScalefactorCodebook;
    const int start = bw.bit_pos;
    int scale_factor = rec.global_gain;
    bool first_noise = true;
    for (int g = 0; g < rec.num_window_groups; ++g) {
        for (int sfb = 0; sfb < rec.max_sfb; ++sfb) {
            const int cb = rec.sfb_cb[g][sfb];
            if (cb == 0) continue;
            const int v = next_value(list);
            if (cb == 13 && first_noise) {
                first_noise = false;
                put_bits(bw, static_cast<uint32_t>(v) & 511u, 9);
                continue;
            }
            if (v < 0 || v >= code.size) {
                fail_frame(rec, kErrScalefactorCodeword);
                return bw.bit_pos - start;
            }
            put_bits(bw, code.codes[v], code.lengths[v]);
            if (cb < 13) {
                scale_factor += v - 60;
                if (scale_factor < 0 || scale_factor > 255) {
                    fail_frame(rec, kErrScalefactorRange);
                    return bw.bit_pos - start;
                }
            }
        }
    }
    check_list(rec, list);
    return bw.bit_pos - start;
}

std::span<const int32_t> read_scale_factor_list(RunContext& ctx, const FrameRecord& rec) {
    if (ctx.options.generation >= 2)
        set_scalefactor_bands(ctx.models.scalefactor_bands, rec.sfb_cb, rec.num_window_groups, rec.max_sfb,
                              rec.window_sequence == kEightShortSequence, rec.global_gain);
    if (scalefactors_after_spectrum(ctx.options)) {
        // The spectrum is decoded already (write_channel_body), zero
        // outside the lines the run carries.
        set_band_levels(ctx.models.scalefactor_bands, rec.spectrum, rec.sect_sfb_offset, rec.num_swb, 0,
                        int(std::size(rec.spectrum)));
    }
    return decode_stream_list(ctx, SCF);
}

int write_tns_data_from_list(BitWriter& bw, FrameRecord& rec, ListCursor& list) {
    const int start = bw.bit_pos;
    const bool short_windows = rec.window_sequence == kEightShortSequence;
    if (put_next(bw, list, 1)) {  // tns_data_present
        for (int w = 0; w < rec.num_windows; ++w) {
            const int n_filt = put_next(bw, list, short_windows ? 1 : 2);
            if (n_filt == 0) continue;
            const int coef_res = put_next(bw, list, 1);
            for (int f = 0; f < n_filt; ++f) {
                put_next(bw, list, short_windows ? 4 : 6);  // length
                const int order = put_next(bw, list, short_windows ? 3 : 5);
                if (order == 0) continue;
                put_next(bw, list, 1);  // direction
                const int coef_compress = put_next(bw, list, 1);
                const int coef_bits = coef_res + 3 - coef_compress;
                for (int i = 0; i < order; ++i) put_next(bw, list, coef_bits);
            }
        }
    }
    check_list(rec, list);
    return bw.bit_pos - start;
}

int write_tns_data(RunContext& ctx, BitWriter& bw, FrameRecord& rec) {
    if (ctx.options.static_mode && !ctx.options.tns_in_static) {
        put_bits(bw, 0, 1);  // tns_data_present; the TNS stream is not read
        return 1;
    }
    ListCursor list = make_cursor(decode_stream_list(ctx, TNS));
    return write_tns_data_from_list(bw, rec, list);
}

int write_channel_body(RunContext& ctx, BitWriter& bw, FrameRecord& rec, int spectral_stream) {
    // The spectrum is decoded before the section data is written: values that
    // the input carried as pulses may need a section's codebook raised.
    // The spectrum first: the second generation codes the section data
    // against its band peaks. The scalefactors are taken before the
    // spectrum may change a section's codebook: the second generation codes
    // them against the band map the section data gave.
    decode_channel_spectrum(ctx, rec, spectral_stream);
    read_section_data(ctx, rec);
    ListCursor scalefactors = make_cursor(read_scale_factor_list(ctx, rec));
    fit_section_codebooks(rec);
    int bits = write_section_data(bw, rec);
    bits += ctx.options.generation >= 2 ? write_scale_factor_values_from_list(bw, rec, scalefactors)
                                        : write_scale_factor_data_from_list(bw, rec, scalefactors);
    put_bits(bw, 0, 1);  // pulse_data_present: pulses are part of the spectrum
    bits += 1;
    bits += write_tns_data(ctx, bw, rec);
    put_bits(bw, 0, 1);  // gain_control_data_present
    bits += 1;
    bits += write_spectral_data(bw, rec);
    return bits;
}

}  // namespace brevane
