#pragma once
#include "parse/bit_reader.h"

namespace brevane {

// True once the reader has reached the end of its data or read beyond it
// (reads past the end yield zero bits without always raising a flag: the
// words after the data are zero padding).
inline bool reader_ran_out(const BitReader& br) {
    return br.exhausted || br.overrun || bits_consumed(br) > 8 * br.byte_count;
}

}  // namespace brevane
