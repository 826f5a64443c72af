#include "parse/decoder.h"

namespace brevane {

const char* const kErrorMessages[kNumErrorMessages] = {
    "No error",
    "Gain control not yet implemented",
    "Pulse coding not allowed in short blocks",
    "Invalid huffman codebook",
    "Negative scalefactor found, should be impossible",
    "Unable to find ADTS syncword",
    "Channel coupling not yet implemented",
    "Channel configuration not allowed in error resilient frame",
    "Bit error in error resilient scalefactor decoding",
    "Error decoding huffman scalefactor (bitstream error)",
    "Error decoding huffman codeword (bitstream error)",
    "Non existent huffman codebook number found",
    "Invalid number of channels",
    "Maximum number of bitstream elements exceeded",
    "Input data buffer too small",
    "Array index out of range",
    "Maximum number of scalefactor bands exceeded",
    "Quantised value out of range",
    "LTP lag out of range",
    "Invalid SBR parameter decoded",
    "SBR called without being initialised",
    "Unexpected channel configuration change",
    "Error in program_config_element",
    "First SBR frame is not the same as first AAC frame",
    "Unexpected fill element with SBR data",
    "Not all elements were provided with SBR data",
    // Refusals: the input is valid AAC, but its coded form could not rebuild it.
    "Unsupported channel layout: only one single channel or one channel pair element per frame can be rebuilt",
    "ADTS frames holding more than one raw data block cannot be rebuilt",
    "A pulse in a band without spectral lines cannot be rebuilt",
    "A spectral escape value above 8191 cannot be rebuilt",
    "Unsupported sampling frequency index (12 or above): no sampling rate or band table exists for it",
    "Unsupported audio object type (error resilient streams are not handled)",
};

}  // namespace brevane
