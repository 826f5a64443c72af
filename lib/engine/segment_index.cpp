#include "engine/segment_index.h"

#include <algorithm>

#include "container/checksum.h"
#include "container/frame_patches.h"
#include "container/general_compressor.h"
#include "engine/rebuild.h"

namespace brevane {

namespace {

// Follows the order of sections of ADTS input (leading, then per segment
// its patches and repeats and the coded segment, then trailing) or of a
// stored container; false when the sections take another shape, which
// leaves the container to the rebuild from the start (and its checks).
bool add_section(SegmentIndex& index, const SectionPlace& place, int& stage, IndexPiece& open, bool& check_due) {
    if (check_due && place.tag != kSectionSegmentCheck) return false;
    const bool stored = (index.header.flags & kFlagStored) != 0;
    const auto raw = [&] {
        IndexPiece p;
        p.main = place;
        index.pieces.push_back(p);
    };
    if (stored) {
        if (place.tag != kSectionStored) return false;
        raw();
        return true;
    }
    switch (place.tag) {
        case kSectionLeading:
            if (stage != 0) return false;
            raw();
            return true;
        case kSectionFramePatches:
        case kSectionIdRepeats: {
            SectionPlace& slot = place.tag == kSectionFramePatches ? open.patches : open.repeats;
            if (stage > 1 || slot.length != 0) return false;
            slot = place;
            stage = 1;
            return true;
        }
        case kSectionCodedStreams: {
            if (stage > 1 || check_due) return false;
            stage = 1;
            open.main = place;
            open.segment = true;
            open.ordinal = uint64_t(std::count_if(index.pieces.begin(), index.pieces.end(),
                                                  [](const IndexPiece& p) { return p.segment; })) + 1;
            open.first_segment = open.ordinal == 1;
            index.pieces.push_back(open);
            open = IndexPiece{};
            check_due = (index.header.flags & kFlagSealed) != 0;
            return true;
        }
        case kSectionSegmentCheck:
            // Right behind its coded segment, in a sealed container.
            if (!check_due || index.pieces.empty()) return false;
            index.pieces.back().check = place;
            check_due = false;
            return true;
        case kSectionTrailing:
            if (stage > 2 || open.patches.length != 0 || open.repeats.length != 0) return false;
            stage = 2;
            raw();
            return true;
        default:
            return false;
    }
}

// A section read whole and checked; its payload in payload.
Error read_section(const ContainerReadAt& read, const SectionPlace& place, const std::string& name,
                   std::vector<uint8_t>& section) {
    section.resize(size_t(place.length));
    if (!read(place.offset, section.data(), section.size())) return Error(kErrReadInput, name);
    const ErrorCode c = check_section(section.data(), section.size(), place.place);
    if (c) return Error(c, name);
    return {};
}

// Each piece's size from the container alone: a side or stored section's
// from its frame head, a sealed segment's from its check (read whole and
// checked). Where one cannot be told, places are learnt by rebuilding.
Error learn_sizes(const ContainerReadAt& read, const std::string& name, SegmentIndex& index) {
    uint64_t total = 0;
    std::vector<uint8_t> bytes;
    for (IndexPiece& p : index.pieces) {
        if (p.segment && p.check.length == 0) return {};
        if (p.segment) {
            const Error e = read_section(read, p.check, name, bytes);
            if (e) return e;
            if (bytes.size() != kSectionOverhead + 16) return Error(kErrCorruptInput, name);
            p.original_bytes = get_u64(bytes.data() + 9);
        } else {
            bytes.resize(size_t(std::min<uint64_t>(kFrameHeadBytes, p.main.length - kSectionOverhead)));
            if (!read(p.main.offset + 9, bytes.data(), bytes.size())) return Error(kErrReadInput, name);
            if (!gp_content_size(bytes.data(), bytes.size(), p.original_bytes)) return {};
        }
        p.bytes_known = true;
        total += p.original_bytes;
    }
    // Sizes that do not add up to the original's are damage, found when
    // the pieces are rebuilt; until then places are learnt as before.
    index.places_known = total == index.header.original_size;
    return {};
}

}  // namespace

Error scan_container(const ContainerReadAt& read, uint64_t size, const std::string& name, SegmentIndex& index) {
    index = SegmentIndex{};
    std::vector<uint8_t> head(kHeaderFixedSize);
    if (size < 4) return {};
    if (!read(0, head.data(), 4)) return Error(kErrReadInput, name);
    if (!has_container_magic(head.data(), 4)) return {};
    index.self_describing = true;
    if (size >= 5 && !read(4, head.data() + 4, 1)) return Error(kErrReadInput, name);
    if (size >= 5 && !is_known_version(head[4])) return Error(kErrContainerVersion, name);
    if (size < kHeaderFixedSize || !read(0, head.data(), kHeaderFixedSize)) return Error(kErrCorruptInput, name);
    head.resize(header_size(head.data()));
    if (head.size() > size || !read(kHeaderFixedSize, head.data() + kHeaderFixedSize, head.size() - kHeaderFixedSize))
        return Error(kErrCorruptInput, name);
    Error e = check_header(head.data(), head.size(), name, index.header);
    if (e) return e;
    const ContainerHeader& h = index.header;
    const bool stored = (h.flags & kFlagStored) != 0;
    const bool exact = (h.flags & kFlagLossy) == 0;
    index.random_access =
        stored || (exact && h.input_kind == InputKindCode::adts && (h.flags & kFlagIndependent) != 0);
    if (!index.random_access) return {};
    uint64_t pos = head.size();
    int stage = 0;
    bool check_due = false;
    uint64_t number = 0;
    IndexPiece open;
    for (;;) {
        uint8_t nine[9];
        if (size - pos < kSectionOverhead || !read(pos, nine, 9)) return Error(kErrCorruptInput, name);
        const SectionHead sh = section_head(nine);
        if (sh.length > kMaxSectionPayload || sh.length + kSectionOverhead > size - pos)
            return Error(kErrCorruptInput, name);
        const SectionPlace place{pos, sh.length + kSectionOverhead, sh.tag, section_place(h.flags, ++number)};
        pos += place.length;
        if (sh.tag == kSectionEnd) {
            if (sh.length != 0 || pos != size || open.patches.length != 0 || open.repeats.length != 0 || check_due)
                return Error(kErrCorruptInput, name);
            return learn_sizes(read, name, index);
        }
        if (!add_section(index, place, stage, open, check_due)) {
            // Not a shape read piece by piece: rebuilt from the start.
            index.random_access = false;
            index.pieces.clear();
            return {};
        }
    }
}

Error rebuild_piece(const ContainerReadAt& read, const SegmentIndex& index, size_t k, const std::string& name,
                    const ByteSink& sink) {
    const ContainerHeader& h = index.header;
    const IndexPiece& piece = index.pieces.at(k);
    // A side section holds at most one chunk of the original.
    const size_t limit = h.original_size < kMaxSectionPayload ? size_t(h.original_size) : size_t(kMaxSectionPayload);
    std::vector<uint8_t> section;
    Error e = read_section(read, piece.main, name, section);
    if (e) return e;
    const uint8_t* payload = section.data() + 9;
    const size_t n = section.size() - kSectionOverhead;
    std::vector<uint8_t> side, raw;
    if (!piece.segment) {
        if (!gp_decompress(payload, n, limit, raw)) return Error(kErrCorruptInput, name);
        return sink(raw.data(), raw.size()) ? Error() : Error(kErrWriteOutput, name);
    }
    std::vector<FramePatch> patches;
    std::vector<uint64_t> repeats;
    if (piece.patches.length != 0) {
        e = read_section(read, piece.patches, name, side);
        if (e) return e;
        if (!gp_decompress(side.data() + 9, side.size() - kSectionOverhead, limit * 2 + 4096, raw) ||
            !decode_patches(raw.data(), raw.size(), patches))
            return Error(kErrCorruptInput, name);
    }
    if (piece.repeats.length != 0) {
        e = read_section(read, piece.repeats, name, side);
        if (e) return e;
        if (!gp_decompress(side.data() + 9, side.size() - kSectionOverhead, limit + 4096, raw) ||
            !decode_frame_list(raw.data(), raw.size(), repeats))
            return Error(kErrCorruptInput, name);
    }
    RunOptions options;
    take_header_options(h, options);
    if (piece.check.length == 0)
        return rebuild_segment_alone(options, name, payload, n, patches, repeats, piece.first_segment, true,
                                     h.original_size, sink);
    // A sealed container: the segment's frames against its check. The
    // bytes go on as they are made; a mismatch fails the piece.
    e = read_section(read, piece.check, name, side);
    if (e) return e;
    if (side.size() != kSectionOverhead + 16) return Error(kErrCorruptInput, name);
    const uint64_t expected_bytes = get_u64(side.data() + 9);
    const uint64_t expected = get_u64(side.data() + 17);
    Checksum64 frames;
    const ByteSink summed = [&](const uint8_t* d, size_t k) {
        frames.update(d, k);
        return sink(d, k);
    };
    e = rebuild_segment_alone(options, name, payload, n, patches, repeats, piece.first_segment, true,
                              h.original_size, summed);
    if (e) return e;
    if (segment_check_value(piece.ordinal, frames.digest()) != expected || frames.bytes() != expected_bytes)
        return Error(kErrOriginalChecksum, name + ": a segment's frames");
    return {};
}

}  // namespace brevane
