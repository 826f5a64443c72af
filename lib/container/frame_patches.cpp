#include "container/frame_patches.h"

#include <algorithm>

#include "container/varint.h"

namespace brevane {

bool make_patch(const uint8_t* rebuilt, size_t r, const uint8_t* original, size_t o, FramePatch& patch) {
    if (r == o && (r == 0 || std::equal(rebuilt, rebuilt + r, original))) return false;
    const size_t limit = r < o ? r : o;
    size_t prefix = 0;
    while (prefix < limit && rebuilt[prefix] == original[prefix]) ++prefix;
    size_t suffix = 0;
    while (suffix < limit - prefix && rebuilt[r - 1 - suffix] == original[o - 1 - suffix]) ++suffix;
    patch.prefix = static_cast<uint32_t>(prefix);
    patch.suffix = static_cast<uint32_t>(suffix);
    patch.middle.assign(original + prefix, original + (o - suffix));
    return true;
}

bool apply_patch(const FramePatch& patch, const uint8_t* rebuilt, size_t r, std::vector<uint8_t>& out) {
    if (size_t(patch.prefix) + patch.suffix > r) return false;
    out.insert(out.end(), rebuilt, rebuilt + patch.prefix);
    out.insert(out.end(), patch.middle.begin(), patch.middle.end());
    out.insert(out.end(), rebuilt + (r - patch.suffix), rebuilt + r);
    return true;
}

std::vector<uint8_t> encode_patches(const std::vector<FramePatch>& patches) {
    std::vector<uint8_t> out;
    put_varint(out, patches.size());
    uint64_t previous = 0;
    for (const FramePatch& p : patches) {
        put_varint(out, p.frame - previous);
        previous = p.frame;
        put_varint(out, p.prefix);
        put_varint(out, p.suffix);
        put_varint(out, p.middle.size());
        out.insert(out.end(), p.middle.begin(), p.middle.end());
    }
    return out;
}

bool decode_patches(const uint8_t* bytes, size_t n, std::vector<FramePatch>& patches) {
    patches.clear();
    size_t pos = 0;
    uint64_t count = 0;
    if (!get_varint(bytes, n, pos, count) || count > n) return false;  // each patch takes at least 4 bytes
    uint64_t frame = 0;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t delta, prefix, suffix, size;
        if (!get_varint(bytes, n, pos, delta) || !get_varint(bytes, n, pos, prefix) ||
            !get_varint(bytes, n, pos, suffix) || !get_varint(bytes, n, pos, size))
            return false;
        if ((i > 0 && delta == 0) || prefix > UINT32_MAX || suffix > UINT32_MAX || size > n - pos) return false;
        frame += delta;
        FramePatch p;
        p.frame = frame;
        p.prefix = static_cast<uint32_t>(prefix);
        p.suffix = static_cast<uint32_t>(suffix);
        p.middle.assign(bytes + pos, bytes + pos + size);
        pos += size;
        patches.push_back(std::move(p));
    }
    return pos == n;
}

std::vector<uint8_t> encode_frame_list(const std::vector<uint64_t>& frames) {
    std::vector<uint8_t> out;
    put_varint(out, frames.size());
    uint64_t previous = 0;
    for (uint64_t f : frames) {
        put_varint(out, f - previous);
        previous = f;
    }
    return out;
}

bool decode_frame_list(const uint8_t* bytes, size_t n, std::vector<uint64_t>& frames) {
    frames.clear();
    size_t pos = 0;
    uint64_t count = 0;
    if (!get_varint(bytes, n, pos, count) || count > n) return false;
    uint64_t frame = 0;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t delta;
        if (!get_varint(bytes, n, pos, delta) || (i > 0 && delta == 0)) return false;
        frame += delta;
        frames.push_back(frame);
    }
    return pos == n;
}

}  // namespace brevane
