#include "parse/scale_factors.h"

#include "stage/run_context.h"
#include "parse/decoder.h"
#include "syntax/huffman_decode_tables.h"

namespace brevane {

int decode_sf_codeword(RunContext& ctx, BitReader& br) {
    const ScalefactorTree& tree = scalefactor_tree();
    int n = 0;
    while (tree.node[n][1] != 0) {
        const uint32_t bit = read_bit(br);
        push_value(ctx, SCF, int32_t(bit));
        const int next = n + tree.node[n][bit];
        if (next >= kScalefactorTreeNodes) return -1;
        n = next;
    }
    return tree.node[n][0];
}

namespace {

// The second generation stages each codeword's index, not its bits.
int read_sf_index(RunContext& ctx, BitReader& br) {
    const ScalefactorTree& tree = scalefactor_tree();
    int n = 0;
    while (tree.node[n][1] != 0) {
        const int next = n + tree.node[n][read_bit(br)];
        if (next >= kScalefactorTreeNodes) return -1;
        n = next;
    }
    push_value(ctx, SCF, tree.node[n][0]);
    return tree.node[n][0];
}

}  // namespace

ErrorCode decode_scale_factors(RunContext& ctx, IcStream& ics, BitReader& br) {
    const bool as_values = ctx.options.generation >= 2;
    if (as_values)
        set_scalefactor_bands(ctx.models.scalefactor_bands, ics.sfb_cb, ics.num_window_groups, ics.max_sfb,
                              ics.window_sequence == 2, ics.global_gain);
    const auto codeword = [&] { return as_values ? read_sf_index(ctx, br) : decode_sf_codeword(ctx, br); };
    int scale_factor = ics.global_gain;
    int is_position = 0;
    int noise_energy = int(ics.global_gain) - 90;
    bool first_noise = true;
    for (int g = 0; g < ics.num_window_groups; ++g) {
        for (int sfb = 0; sfb < ics.max_sfb; ++sfb) {
            int16_t& out = ics.scalefactors[g][sfb];
            switch (ics.sfb_cb[g][sfb]) {
                case 0:
                    out = 0;
                    break;
                case 14:
                case 15: {
                    const int index = codeword();
                    if (index < 0) return kErrScalefactorCodeword;
                    is_position += index - 60;
                    out = int16_t(is_position);
                    break;
                }
                case 13: {
                    if (first_noise) {
                        const uint32_t energy = read_bits(br, 9);
                        if (as_values)
                            push_value(ctx, SCF, int32_t(energy));
                        else
                            for (int b = 8; b >= 0; --b) push_value(ctx, SCF, int32_t((energy >> b) & 1));
                        noise_energy += int(energy) - 256;
                        first_noise = false;
                    } else {
                        const int index = codeword();
                        if (index < 0) return kErrScalefactorCodeword;
                        noise_energy += index - 60;
                    }
                    out = int16_t(noise_energy);
                    break;
                }
                default: {
                    const int index = codeword();
                    if (index < 0) return kErrScalefactorCodeword;
                    scale_factor += index - 60;
                    if (scale_factor < 0 || scale_factor > 255) return kErrNegativeScalefactor;
                    out = int16_t(scale_factor);
                    break;
                }
            }
        }
    }
    return kErrNone;
}

}  // namespace brevane
