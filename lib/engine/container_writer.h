#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "container/format.h"
#include "engine/rebuild.h"

namespace brevane {

struct RunContext;
struct RunOptions;

// Writes a self-describing container section by section, straight to its
// output, and (when asked) rebuilds from each section as it is written, so
// that the check of the whole container needs no second pass and no more
// memory than one segment.
class ContainerWriter {
public:
    // out: the output file; memory: collect the bytes instead (written by the
    // caller). verify: rebuild as the sections go.
    ContainerWriter(std::FILE* out, bool memory, bool verify, const RunOptions& options, const std::string& name);
    ~ContainerWriter();
    ContainerWriter(const ContainerWriter&) = delete;
    ContainerWriter& operator=(const ContainerWriter&) = delete;

    void header(const ContainerHeader& h);
    void section(uint8_t tag, const uint8_t* payload, size_t n);
    // A segment's coded-streams section; in a sealed exact container
    // followed by the checksum of the frames it rebuilds (the original's
    // frames, checked as they were coded).
    void coded_segment(const uint8_t* payload, size_t n, uint64_t frames_checksum, uint64_t frames_bytes);
    // Writes the end section; true when every write went through and the
    // check (if any) rebuilt the original (for a lossy container: rebuilt
    // without damage).
    bool end();

    // Starts again from nothing (to write the stored form instead): false
    // when the output cannot be rewound (written in place).
    bool restart();

    bool write_failed() const { return write_failed_; }
    uint64_t size() const { return size_; }
    std::vector<uint8_t>& memory() { return memory_; }

private:
    void put(const uint8_t* data, size_t n);

    std::FILE* out_;
    bool use_memory_;
    bool verify_;
    const RunOptions& options_;
    std::string name_;
    std::vector<uint8_t> memory_;
    uint64_t size_ = 0;
    bool write_failed_ = false;
    bool verify_failed_ = false;
    uint64_t original_size_ = 0;
    bool lossy_ = false;
    bool sealed_ = false;
    uint64_t places_ = 0;  // sections written
    uint64_t coded_ = 0;   // coded segments written
    std::unique_ptr<RunContext> verify_ctx_;
    ByteSink discard_;
    RebuildResult verify_result_;
    std::unique_ptr<SectionRebuild> verifier_;
};

}  // namespace brevane
