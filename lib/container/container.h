#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/error.h"
#include "stage/element_stream.h"

namespace brevane {

struct RunContext;

// Ends the coding of a compression: codes the FAACStr list (unless it was
// coded already) and finishes the ten encoders.
void finish_coded_streams(RunContext& ctx);

// Appends the finished streams in the headerless form (the gain count, then
// each stream's length and bytes), releasing the encoders' output.
void append_coded_streams(RunContext& ctx, std::vector<uint8_t>& out);

// Ends a compression in the headerless form: finishes the streams and
// writes the gain count and the ten streams. outputs holds one file (the
// container) or, with dump_blocks, ten files (one per stream, the gain count
// at the start of the GG file). The files are not closed here.
// Returns 0, or non-zero when a write failed.
int write_container(RunContext& ctx, std::FILE* const* outputs, int num_outputs);

// The coded streams of one compressed file, as read back for decompression.
struct ContainerData {
    int32_t gain_count = 0;
    std::vector<uint8_t> streams[kNumStreams];  // each stream's coded bytes (after its length field)
};

// Reads the headerless form from bytes; kErrCorruptInput (naming name) when
// they are truncated or inconsistent.
Error parse_coded_streams(const uint8_t* bytes, size_t n, const std::string& name, ContainerData& out);

// Reads the coded streams of a container file of either form (of the
// self-describing form, whose checksums are checked: its first segment)
// and checks the stream lengths. Fails with kErrCorruptInput when it is
// truncated or inconsistent (path names it in the message).
Error read_container(const std::vector<uint8_t>& bytes, const std::string& path, ContainerData& out);
inline uint32_t get_u32le(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
// Takes one stream section at pos (32-bit little-endian length, then that
// many coded bytes) and advances pos past it. False when the section does not
// fit in bytes or cannot be a coded stream (shorter than 5 bytes or not
// starting with byte 0).
bool take_stream_section(const std::vector<uint8_t>& bytes, size_t& pos, std::vector<uint8_t>& stream);
bool take_stream_section(const uint8_t* bytes, size_t n, size_t& pos, std::vector<uint8_t>& stream);

}  // namespace brevane
