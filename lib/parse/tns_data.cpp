#include "parse/tns_data.h"

#include "stage/run_context.h"

namespace brevane {

void tns_data(RunContext& ctx, const IcStream& ics, TnsInfo& tns, BitReader& br, bool push) {
    const bool short_windows = ics.window_sequence == 2;
    const uint32_t n_filt_bits = short_windows ? 1 : 2;
    const uint32_t length_bits = short_windows ? 4 : 6;
    const uint32_t order_bits = short_windows ? 3 : 5;
    auto field = [&](uint32_t bits) {
        const uint32_t v = read_bits(br, bits);
        if (push) push_value(ctx, TNS, int32_t(v));
        return uint8_t(v);
    };
    for (int w = 0; w < ics.num_windows; ++w) {
        tns.n_filt[w] = field(n_filt_bits);
        if (tns.n_filt[w] == 0) continue;
        tns.coef_res[w] = field(1);
        for (int f = 0; f < tns.n_filt[w]; ++f) {
            tns.length[w][f] = field(length_bits);
            tns.order[w][f] = field(order_bits);
            if (tns.order[w][f] == 0) continue;
            tns.direction[w][f] = field(1);
            tns.coef_compress[w][f] = field(1);
            const uint32_t coef_bits = 3u + tns.coef_res[w] - tns.coef_compress[w][f];
            for (int i = 0; i < tns.order[w][f]; ++i) tns.coef[w][f][i] = field(coef_bits);
        }
    }
}

}  // namespace brevane
