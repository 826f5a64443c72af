#include "parse/adif_header.h"

#include "parse/raw_data_block.h"

namespace brevane {

void get_adif_header(AdifHeader& adif, BitReader& br) {
    skip_bits(br, 32);  // "ADIF"
    adif.copyright_id_present = static_cast<uint8_t>(read_bit(br));
    if (adif.copyright_id_present) {
        for (int i = 0; i < 9; ++i) adif.copyright_id[i] = static_cast<char>(read_bits8(br));
        adif.copyright_id[9] = '\0';
    }
    adif.original_copy = static_cast<uint8_t>(read_bit(br));
    adif.home = static_cast<uint8_t>(read_bit(br));
    adif.bitstream_type = static_cast<uint8_t>(read_bit(br));
    adif.bitrate = read_bits(br, 23);
    adif.num_program_config_elements = static_cast<uint8_t>(read_bits4(br));
    for (int i = 0; i <= adif.num_program_config_elements; ++i) {
        if (adif.bitstream_type == 0) adif.adif_buffer_fullness = read_bits(br, 20);
        program_config_element(adif.pce[i], br);
    }
}

}  // namespace brevane
