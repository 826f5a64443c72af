#include "container/checksum.h"

#include <xxhash.h>

#include <new>

namespace brevane {

uint64_t checksum64(const void* data, size_t n) { return XXH64(data, n, 0); }

Checksum64::Checksum64(uint64_t seed) : state_(XXH64_createState()), seed_(seed) {
    if (!state_) throw std::bad_alloc();
    reset();
}

void Checksum64::reset() {
    XXH64_reset(static_cast<XXH64_state_t*>(state_), seed_);
    bytes_ = 0;
}

Checksum64::~Checksum64() { XXH64_freeState(static_cast<XXH64_state_t*>(state_)); }

void Checksum64::update(const void* data, size_t n) {
    XXH64_update(static_cast<XXH64_state_t*>(state_), data, n);
    bytes_ += n;
}

uint64_t Checksum64::digest() const { return XXH64_digest(static_cast<const XXH64_state_t*>(state_)); }

}  // namespace brevane
