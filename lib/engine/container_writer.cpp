#include "engine/container_writer.h"

#include <unistd.h>

#include "stage/run_context.h"

namespace brevane {

ContainerWriter::ContainerWriter(std::FILE* out, bool memory, bool verify, const RunOptions& options,
                                 const std::string& name)
    : out_(out), use_memory_(memory), verify_(verify), options_(options), name_(name) {
    discard_ = [](const uint8_t*, size_t) { return true; };
}

ContainerWriter::~ContainerWriter() = default;

void ContainerWriter::put(const uint8_t* data, size_t n) {
    if (n == 0) return;
    size_ += n;
    if (use_memory_) {
        memory_.insert(memory_.end(), data, data + n);
    } else if (!write_failed_ && std::fwrite(data, 1, n, out_) != n) {
        write_failed_ = true;
    }
}

void ContainerWriter::header(const ContainerHeader& h) {
    const std::vector<uint8_t> bytes = serialize_header(h);
    put(bytes.data(), bytes.size());
    original_size_ = h.original_size;
    lossy_ = (h.flags & kFlagLossy) != 0;
    if (!verify_) return;
    verify_ctx_ = std::make_unique<RunContext>();
    verify_ctx_->options = options_;
    verify_ctx_->options.callbacks = nullptr;
    verify_result_ = RebuildResult{};
    verifier_ = std::make_unique<SectionRebuild>(*verify_ctx_, name_, discard_, verify_result_);
    verify_failed_ = static_cast<bool>(verifier_->header(h));
}

void ContainerWriter::section(uint8_t tag, const uint8_t* payload, size_t n) {
    std::vector<uint8_t> head{tag};
    put_u64(head, n);
    put(head.data(), head.size());
    put(payload, n);
    std::vector<uint8_t> tail;
    put_u64(tail, section_checksum(tag, n, payload, n));
    put(tail.data(), tail.size());
    if (verifier_ && !verify_failed_ && tag != kSectionEnd)
        verify_failed_ = static_cast<bool>(verifier_->section(tag, payload, n));
}

bool ContainerWriter::end() {
    section(kSectionEnd, nullptr, 0);
    if (!use_memory_ && (std::fflush(out_) != 0 || std::ferror(out_))) write_failed_ = true;
    if (write_failed_) return false;
    if (!verifier_) return true;
    if (verify_failed_ || verifier_->finish()) return false;
    return lossy_ || uint64_t(verify_result_.bytes) == original_size_;
}

bool ContainerWriter::restart() {
    size_ = 0;
    verifier_.reset();
    verify_failed_ = false;
    if (use_memory_) {
        memory_.clear();
        return true;
    }
    if (std::fflush(out_) != 0 || std::fseek(out_, 0, SEEK_SET) != 0) return false;
    return ::ftruncate(::fileno(out_), 0) == 0;
}

}  // namespace brevane
