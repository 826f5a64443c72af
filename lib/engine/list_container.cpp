#include "engine/list_container.h"

#include <cstdio>
#include <vector>

#include "container/container.h"

namespace brevane {

namespace {

bool read_exact(std::FILE* f, uint8_t* to, size_t n) { return std::fread(to, 1, n, f) == n; }

}  // namespace

Error read_container_header(std::FILE* f, const std::string& name, ContainerListing& listing) {
    listing = ContainerListing{};
    if (std::fseek(f, 0, SEEK_END) != 0) return Error(kErrReadInput, name);
    const long size = std::ftell(f);
    if (size < 0) return Error(kErrReadInput, name);
    listing.container_bytes = uint64_t(size);
    std::rewind(f);

    std::vector<uint8_t> header(kHeaderFixedSize);
    const size_t got = std::fread(header.data(), 1, header.size(), f);
    if (!has_container_magic(header.data(), got)) return {};
    listing.self_describing = true;
    if (got >= 5 && !is_known_version(header[4])) return Error(kErrContainerVersion, name);
    if (got < kHeaderFixedSize) return Error(kErrCorruptInput, name);
    const size_t whole = header_size(header.data());
    header.resize(whole);
    if (!read_exact(f, header.data() + kHeaderFixedSize, whole - kHeaderFixedSize)) return Error(kErrCorruptInput, name);
    return check_header(header.data(), header.size(), name, listing.header);
}

Error list_container(std::FILE* f, const std::string& name, ContainerListing& listing) {
    Error e = read_container_header(f, name, listing);
    if (e) return e;
    const uint64_t size = listing.container_bytes;
    if (!listing.self_describing) {
        // The headerless form has no header: it is told apart from other
        // files by its streams filling the file exactly.
        std::vector<uint8_t> whole(static_cast<size_t>(size));
        std::rewind(f);
        if (!read_exact(f, whole.data(), whole.size())) return Error(kErrReadInput, name);
        ContainerData data;
        return parse_coded_streams(whole.data(), whole.size(), name, data);
    }
    const long header_end = std::ftell(f);
    if (header_end < 0) return Error(kErrReadInput, name);
    uint64_t pos = uint64_t(header_end);
    for (;;) {
        uint8_t head[9 + 8];
        if (!read_exact(f, head, 9)) return Error(kErrCorruptInput, name);
        const SectionHead h = section_head(head);
        if (h.length > kMaxSectionPayload || h.length > uint64_t(size) - pos)
            return Error(kErrCorruptInput, name);
        // With several tracks a segment has a coded-streams section per
        // track and one list of its samples' tracks.
        const bool several = (listing.header.flags & kFlagTracks) != 0;
        if (h.tag == kSectionCodedStreams) {
            if (h.length < 8 || !read_exact(f, head + 9, 8)) return Error(kErrCorruptInput, name);
            if (!several) ++listing.segments;
            listing.frames += get_u64(head + 9);
        } else if (h.tag != kSectionEnd) {
            listing.side_bytes += h.length;
            if (h.tag == kSectionTrackConfig) ++listing.tracks;
            if (h.tag == kSectionSampleTracks) ++listing.segments;
        }
        pos += kSectionOverhead + h.length;
        if (pos > uint64_t(size) || std::fseek(f, long(pos), SEEK_SET) != 0) return Error(kErrCorruptInput, name);
        if (h.tag == kSectionEnd) break;
    }
    listing.complete = pos == uint64_t(size);
    if (!listing.complete) return Error(kErrCorruptInput, name);
    return {};
}

}  // namespace brevane
