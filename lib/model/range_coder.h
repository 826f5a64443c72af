#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace brevane {

// One block of coded output: 16 KiB in all, of which 16376 bytes are data.
struct OutputChunk {
    static constexpr uint32_t kDataBytes = 16376;
    uint32_t used = 0;
    uint8_t data[kDataBytes];
};

// Binary range coder, one record for both directions. Encoding collects the
// stream's bytes in a chain of chunks held in memory; decoding reads the
// stream's bytes from a span of memory.
struct RangeCoder {
    uint8_t decoding = 0;
    uint32_t low = 0;      // encoding: lower end of the interval
    uint32_t code = 0;     // decoding: code value relative to the lower end
    int32_t pending = 0;   // encoding: 0xFF bytes held back behind cache
    uint32_t carry = 0;    // encoding: bit that overflowed out of low
    uint8_t cache = 0;     // encoding: byte held back
    uint32_t range = 0xFFFFFFFFu;

    // Encoding output, oldest chunk first; chunk points at the newest.
    std::vector<std::unique_ptr<OutputChunk>> chunks;
    OutputChunk* chunk = nullptr;

    // Decoding input: the stream's bytes (after its length field).
    const uint8_t* in = nullptr;
    const uint8_t* in_end = nullptr;
    uint32_t reads_past_end = 0;  // bytes asked for beyond the stream's end
};

void init_encoder(RangeCoder& rc);
// Primes a decoder on one stream's bytes: the first byte is dropped, the next
// four form the code value.
void init_decoder(RangeCoder& rc, const uint8_t* data, size_t size);
// Pushes out the held-back byte, pending 0xFF bytes and the four bytes of low.
void finish_encoder(RangeCoder& rc);
// Total bytes produced by an encoder so far.
size_t encoded_size(const RangeCoder& rc);

void append_new_chunk(RangeCoder& rc);

inline void append_byte(RangeCoder& rc, uint8_t b) {
    OutputChunk* c = rc.chunk;
    if (c->used == OutputChunk::kDataBytes) {
        append_new_chunk(rc);
        c = rc.chunk;
    }
    c->data[c->used++] = b;
}

// Sends out the held-back byte (plus the carry) and the pending 0xFF bytes,
// and holds back the top byte of low. Out of line: it runs about once per
// eight output bits, and its byte stores would otherwise make the compiler
// reload everything around every coded decision.
void release_bytes(RangeCoder& rc);

inline void shift_low(RangeCoder& rc) {
    if (rc.low < 0xFF000000u || rc.carry != 0)
        release_bytes(rc);
    else
        ++rc.pending;
    rc.low <<= 8;
}

inline uint8_t next_input_byte(RangeCoder& rc) {
    if (rc.in < rc.in_end) return *rc.in++;
    ++rc.reads_past_end;
    return 0;
}

// Decoding: shifts in input bytes until range is 2^24 or more again.
inline void refill_decoder(RangeCoder& rc) {
    while (rc.range < 0x01000000u) {
        rc.range <<= 8;
        rc.code = (rc.code << 8) + next_input_byte(rc);
    }
}

inline uint32_t coder_bound(uint32_t range, uint32_t p) {
    return range >= 0x10000000u ? (range >> 15) * p : ((range >> 11) * p) >> 4;
}

// Codes one binary decision in a direction known at compile time, then
// runs after(b) with the decision b (0 or 1). Decoding runs it inside the
// coder's own branch on the decision, with b a compile-time constant
// (std::integral_constant<int, 0 or 1>): the model updates that follow a
// decoded decision then need no select on it. Encoding runs it once, with
// the bit as given (there it measured cheaper than a copy in each branch).
// p (1..32767) is the probability of a 0. When encoding, bit is read
// (non-zero is a 1); when decoding, it is set.
template <bool kDecoding, typename After>
inline void code_bit_then_as(RangeCoder& rc, uint32_t p, int& bit, After&& after) {
    const uint32_t bound = coder_bound(rc.range, p);
    if constexpr (!kDecoding) {
        if (bit) {
            const uint32_t old = rc.low;
            rc.low += bound;
            if (rc.low < old) rc.carry += 1;
            rc.range -= bound;
        } else {
            rc.range = bound;
        }
        while (rc.range < 0x01000000u) {
            rc.range <<= 8;
            shift_low(rc);
        }
        after(bit);
    } else {
        if (rc.code < bound) {
            bit = 0;
            rc.range = bound;
            after(std::integral_constant<int, 0>{});
        } else {
            bit = 1;
            rc.code -= bound;
            rc.range -= bound;
            after(std::integral_constant<int, 1>{});
        }
        refill_decoder(rc);
    }
}

// Codes one binary decision in a direction known at compile time (as
// code_bit_then_as, with nothing after). kEven marks decisions that are
// close to a coin toss (signs): the decoder then selects without a branch,
// which would be mispredicted about every other time.
template <bool kDecoding, bool kEven = false>
inline void code_bit_as(RangeCoder& rc, uint32_t p, int& bit) {
    if constexpr (kDecoding && kEven) {
        const uint32_t bound = coder_bound(rc.range, p);
        const uint32_t one = rc.code >= bound;
        const uint32_t mask = 0u - one;
        rc.code -= bound & mask;
        rc.range = (bound & ~mask) | ((rc.range - bound) & mask);
        bit = static_cast<int>(one);
        refill_decoder(rc);
    } else {
        code_bit_then_as<kDecoding>(rc, p, bit, [](auto) {});
    }
}

// Codes one binary decision in the coder's direction.
inline void code_bit(RangeCoder& rc, uint32_t p, int& bit) {
    if (rc.decoding)
        code_bit_as<true>(rc, p, bit);
    else
        code_bit_as<false>(rc, p, bit);
}

}  // namespace brevane
