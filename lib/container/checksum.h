#pragma once
#include <cstddef>
#include <cstdint>

namespace brevane {

// XXH64 (seed 0) of a byte range: the checksum of the original file and of
// every section of a container.
uint64_t checksum64(const void* data, size_t n);

// The same checksum over data given piece by piece.
class Checksum64 {
public:
    // seed: 0 for the checksum of files and unsealed sections.
    explicit Checksum64(uint64_t seed = 0);
    ~Checksum64();
    Checksum64(const Checksum64&) = delete;
    Checksum64& operator=(const Checksum64&) = delete;
    void update(const void* data, size_t n);
    uint64_t digest() const;
    // Bytes taken since the start.
    uint64_t bytes() const { return bytes_; }
    // Starts again from nothing, with the same seed.
    void reset();

private:
    void* state_;  // XXH64_state_t
    uint64_t seed_;
    uint64_t bytes_ = 0;
};

}  // namespace brevane
