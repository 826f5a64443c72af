#include "model/element_coding.h"

namespace brevane {

// Each of the streams 0..7 has its own coding procedure; the plain predicted
// lists differ only in the number of bits a changed value takes.
int code_stream_list(ElementModels& em, CodingState& cs, RangeCoder& rc, int32_t* values, int count,
                     const int32_t* history, int stream) {
    switch (stream) {
        case ADTS:
            return code_predicted_list(em, cs, rc, values, count, history, 16, stream);
        case FAACStr:
            return code_predicted_list(em, cs, rc, values, count, history, 8, stream);
        case STC:
            // Four bits, so that an element_instance_tag (up to 15) and an
            // ms_mask_present of 2 or 3 are carried whole.
            return code_predicted_list(em, cs, rc, values, count, history, 4, stream);
        case GG:
            return code_global_gain(em, cs, rc, values, count);
        case ICSI:
            return code_ics_info(em, cs, rc, values, count, history);
        case SBN:
            return code_section_list(em, rc, values, count);
        case SCF:
            return code_bit_string(em, rc, values, count);
        case TNS:
            return code_predicted_list(em, cs, rc, values, count, history, 8, stream);
        default:
            return 0;
    }
}

}  // namespace brevane
