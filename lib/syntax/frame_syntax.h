#pragma once
#include <cstdint>

namespace brevane {

// Syntax element ids of a raw data block (3 bits each).
enum ElementId : uint32_t {
    kIdSce = 0,  // single channel element
    kIdCpe = 1,  // channel pair element
    kIdCce = 2,  // coupling channel element
    kIdLfe = 3,  // low-frequency effects channel element
    kIdDse = 4,  // data stream element
    kIdPce = 5,  // program config element
    kIdFil = 6,  // fill element
    kIdEnd = 7,  // end of the block
};

// Parser records of one channel element. All start zero-filled per element.

struct PulseInfo {
    uint8_t number_pulse;  // 0..3, meaning 1..4 pulses
    uint8_t pulse_start_sfb;
    uint8_t pulse_offset[4];
    uint8_t pulse_amp[4];
};

struct TnsInfo {
    uint8_t n_filt[8];
    uint8_t coef_res[8];
    uint8_t length[8][4];
    uint8_t order[8][4];
    uint8_t direction[8][4];
    uint8_t coef_compress[8][4];
    uint8_t coef[8][4][32];  // raw coefficient codes
};

struct PredictorInfo {
    uint8_t limit;
    uint8_t predictor_reset;
    uint8_t predictor_reset_group_number;
    uint8_t prediction_used[51];
};

struct LtpInfo {
    uint8_t last_band;
    uint8_t data_present;
    uint16_t lag;
    uint8_t lag_update;
    uint8_t coef;
    uint8_t long_used[51];
    uint8_t short_used[8];
    uint8_t short_lag_present[8];
    uint8_t short_lag[8];
};

struct IcStream {
    uint8_t max_sfb;
    uint8_t num_swb;
    uint8_t num_window_groups;
    uint8_t num_windows;
    uint8_t window_sequence;  // 0 ONLY_LONG, 1 LONG_START, 2 EIGHT_SHORT, 3 LONG_STOP
    uint8_t window_group_length[8];
    uint8_t window_shape;
    uint8_t scale_factor_grouping;
    uint16_t sect_sfb_offset[8][120];
    uint16_t swb_offset[52];
    uint8_t sect_cb[8][120];
    uint16_t sect_start[8][120];
    uint16_t sect_end[8][120];
    uint8_t sfb_cb[8][120];
    uint8_t num_sec[8];
    uint8_t global_gain;
    int16_t scalefactors[8][51];
    uint8_t ms_mask_present;
    uint8_t ms_used[8][51];
    uint8_t noise_band_present;
    uint8_t pulse_data_present;
    uint8_t tns_data_present;
    uint8_t gain_control_data_present;
    uint8_t predictor_data_present;
    PulseInfo pulse;
    TnsInfo tns;
    PredictorInfo pred;
    LtpInfo ltp;
    LtpInfo ltp2;
};

struct ChannelElement {
    uint8_t element_instance_tag;
    uint8_t common_window;
    IcStream ics1;
    IcStream ics2;
};

constexpr int kFrameLines = 1024;
// Largest spectral magnitude the syntax can carry: an escape sequence with a
// prefix of eight ones (codebook 11).
constexpr int kMaxEscapeMagnitude = 8191;
// Quantised spectrum of one channel, in bitstream order (short windows
// grouped and interleaved per band), pulses already added in.
using QuantSpec = int16_t[kFrameLines];

}  // namespace brevane
