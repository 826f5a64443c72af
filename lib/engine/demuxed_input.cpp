#include "engine/demuxed_input.h"

namespace brevane {

DemuxedInput::~DemuxedInput() {
    if (es_file_) std::fclose(es_file_);
}

void DemuxedInput::open_es() {
    es_size_ = int64_t(es_.size());
    if (!es_.empty()) es_file_ = fmemopen(es_.data(), es_.size(), "rb");
}

}  // namespace brevane
