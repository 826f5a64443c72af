#pragma once
// Helpers for tests of the element coding procedures and the container: a
// compressing run that pushes and flushes lists as the parser does, and a
// decompressing run that decodes them again as the writer does.
#include <cstdint>
#include <vector>

#include "stage/element_stream.h"
#include "stage/run_context.h"
#include "model/range_coder.h"

namespace brevane::test {

// The bytes an encoder has produced so far, oldest chunk first.
inline std::vector<uint8_t> coder_bytes(const RangeCoder& rc) {
    std::vector<uint8_t> out;
    for (const auto& c : rc.chunks) out.insert(out.end(), c->data, c->data + c->used);
    return out;
}

struct CodingLoop {
    RunContext enc;
    RunContext dec;
    std::vector<uint8_t> bytes[kNumStreams];

    CodingLoop() {
        for (auto& st : enc.streams) init_encoder(st.coder);
    }

    void send(int stream, const std::vector<int32_t>& list) {
        for (int32_t v : list) push_value(enc, stream, v);
        flush_stream(enc, stream);
    }

    // Finishes the encoders of streams 0..7 and primes the decoders on them.
    void finish() {
        for (int s = 0; s < QMDCT_0; ++s) {
            finish_encoder(enc.streams[s].coder);
            bytes[s] = coder_bytes(enc.streams[s].coder);
            init_decoder(dec.streams[s].coder, bytes[s].data(), bytes[s].size());
        }
    }

    std::vector<int32_t> receive(int stream) {
        const auto list = decode_stream_list(dec, stream);
        return {list.begin(), list.end()};
    }
};

}  // namespace brevane::test
