#pragma once
#include <cstddef>
#include <cstdint>

namespace brevane {

// Peeks at the fields of an ADTS header in its bytes, for walking a stream
// by its frame lengths before it is parsed.
// Whether the bytes start with an ADTS syncword (0xFFF, layer 0).
inline bool at_adts_sync(const uint8_t* b, size_t n) { return n >= 2 && b[0] == 0xFF && (b[1] & 0xF6) == 0xF0; }
// The aac_frame_length of the ADTS header at b (at least 6 bytes).
inline int32_t adts_frame_length(const uint8_t* b) { return ((b[3] & 0x03) << 11) | (b[4] << 3) | (b[5] >> 5); }
// The header's own length: 7 bytes, 9 with a CRC (protection_absent 0).
inline int32_t adts_header_length(const uint8_t* b) { return (b[1] & 0x01) ? 7 : 9; }
// The sampling frequency index and channel configuration (at least 4 bytes).
inline int adts_sf_index(const uint8_t* b) { return (b[2] & 0x3C) >> 2; }
inline int adts_channel_configuration(const uint8_t* b) { return ((b[2] & 1) << 2) | (b[3] >> 6); }

// The fields of an ADTS header, fixed and variable part, and the CRC word
// that follows the header when protection_absent is 0.
struct AdtsHeader {
    int32_t syncword = 0;
    int32_t id = 0;
    int32_t layer = 0;
    int32_t protection_absent = 0;
    int32_t profile = 0;  // audio object type - 1
    int32_t sf_index = 0;
    int32_t private_bit = 0;
    int32_t channel_configuration = 0;
    int32_t original_copy = 0;
    int32_t home = 0;
    int32_t copyright_identification_bit = 0;
    int32_t copyright_identification_start = 0;
    int32_t aac_frame_length = 0;
    int32_t adts_buffer_fullness = 0;
    int32_t number_of_raw_data_blocks_in_frame = 0;
    int32_t crc_check = 0;
};

// How a header field goes into the ADTS stream. Outside static mode every
// field of every header is coded. Static mode codes the fields it takes to
// be constant once (first_header: the rebuild keeps the first header's
// value) or not at all (not_static: the rebuild writes static_value).
enum class AdtsCoding : uint8_t { every_header, first_header, not_static };

struct AdtsField {
    int32_t AdtsHeader::*member;
    uint8_t bits;
    AdtsCoding coding;
    int32_t static_value;  // written in static mode for not_static fields
};

// The header fields in bitstream order; the parser reads them, codes them
// and the writer rebuilds them from this one list.
constexpr int kAdtsFieldCount = 15;
inline constexpr AdtsField kAdtsFields[kAdtsFieldCount] = {
    {&AdtsHeader::syncword, 12, AdtsCoding::not_static, 0xFFFF},
    {&AdtsHeader::id, 1, AdtsCoding::first_header, 0},
    {&AdtsHeader::layer, 2, AdtsCoding::not_static, 0},
    {&AdtsHeader::protection_absent, 1, AdtsCoding::not_static, 1},
    {&AdtsHeader::profile, 2, AdtsCoding::first_header, 0},
    {&AdtsHeader::sf_index, 4, AdtsCoding::first_header, 0},
    {&AdtsHeader::private_bit, 1, AdtsCoding::not_static, 0},
    {&AdtsHeader::channel_configuration, 3, AdtsCoding::first_header, 0},
    {&AdtsHeader::original_copy, 1, AdtsCoding::not_static, 0},
    {&AdtsHeader::home, 1, AdtsCoding::not_static, 0},
    {&AdtsHeader::copyright_identification_bit, 1, AdtsCoding::not_static, 0},
    {&AdtsHeader::copyright_identification_start, 1, AdtsCoding::not_static, 0},
    {&AdtsHeader::aac_frame_length, 13, AdtsCoding::every_header, 0},
    {&AdtsHeader::adts_buffer_fullness, 11, AdtsCoding::not_static, 2047},
    {&AdtsHeader::number_of_raw_data_blocks_in_frame, 2, AdtsCoding::not_static, 0},
};
// The syncword is coded as this constant (its low 12 bits are the syncword).
constexpr int32_t kCodedSyncword = 0xFFFF;

constexpr int kAdtsHeaderBits = 56;
constexpr int kAdtsCrcBits = 16;
// The longest ADTS frame, header included: aac_frame_length is 13 bits.
constexpr int kMaxAdtsFrameBytes = 8191;

// True when the field is coded in the ADTS stream for this header.
constexpr bool adts_field_coded(const AdtsField& f, bool static_mode, bool first_header) {
    switch (f.coding) {
        case AdtsCoding::every_header: return true;
        case AdtsCoding::first_header: return !static_mode || first_header;
        case AdtsCoding::not_static: return !static_mode;
    }
    return true;
}

// Position of a field in the ADTS list of a header outside static mode
// (every field coded, in order; the CRC word, when present, comes last at
// kAdtsFieldCount).
constexpr int adts_list_position(int32_t AdtsHeader::*member) {
    for (int i = 0; i < kAdtsFieldCount; ++i)
        if (kAdtsFields[i].member == member) return i;
    return -1;
}

}  // namespace brevane
