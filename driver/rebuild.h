#pragma once
// Rebuilding the original file from a container held in memory: the
// decompression run's core, and compression's check of what it wrote.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/error.h"

namespace brevane {

struct RunContext;
struct ContainerData;

// Where the rebuilt bytes go, in order. Returns false when they could not
// be taken (a write error).
using ByteSink = std::function<bool(const uint8_t*, size_t)>;

struct RebuildResult {
    int64_t bytes = 0;   // bytes handed to the sink
    int64_t frames = 0;  // frames rebuilt from the coded streams
    bool self_describing = false;  // the container has a header (else: headerless form)
    bool stored = false;           // the container holds its input whole
    bool exact = false;            // the container promises the very original (checked)
    Error write_error;             // the sink refused bytes
};

// Rebuilds from a container of either form: the self-describing form (its
// header's options replace ctx.options' -s, -t, -l and -h; every checksum is
// checked, the original's after the last byte) or the headerless form (the
// run's own options apply). name is used in messages. On damage the bytes
// handed to the sink so far are the frames before it.
Error rebuild_container(RunContext& ctx, const uint8_t* bytes, size_t n, const std::string& name,
                        const ByteSink& sink, RebuildResult& result);

// Rebuilds from the coded streams alone (the headerless form read from a
// container or the ten -m files); with exact_frames the frames are written
// as coded, without correcting a frame length that differs.
Error rebuild_streams(RunContext& ctx, ContainerData& data, const std::string& name, const ByteSink& sink,
                      RebuildResult& result);

}  // namespace brevane
