#include "container/format.h"

#include <cstring>

#include "container/checksum.h"

namespace brevane {

namespace {

constexpr size_t kFixedHeader = kHeaderFixedSize;

uint64_t double_bits(double d) {
    uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    return v;
}

double bits_double(uint64_t v) {
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
}

}  // namespace

void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_u64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint64_t get_u64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

std::vector<uint8_t> serialize_header(const ContainerHeader& h) {
    std::vector<uint8_t> out(kContainerMagic, kContainerMagic + 4);
    out.push_back(h.version);
    out.push_back(h.flags);
    out.push_back(static_cast<uint8_t>(h.input_kind));
    out.push_back(h.options);
    put_u64(out, double_bits(h.lo_cutoff));
    put_u64(out, double_bits(h.hi_cutoff));
    put_u64(out, h.original_size);
    put_u64(out, h.original_checksum);
    const size_t name_size = h.original_name.size() < kMaxOriginalName ? h.original_name.size() : kMaxOriginalName;
    put_u16(out, static_cast<uint16_t>(name_size));
    out.insert(out.end(), h.original_name.begin(), h.original_name.begin() + static_cast<std::ptrdiff_t>(name_size));
    if (h.version >= kLevelHeaderFrom) {
        out.insert(out.end(), h.writer, h.writer + 3);
        out.push_back(h.level);
    }
    put_u64(out, checksum64(out.data(), out.size()));
    return out;
}

uint64_t section_checksum(uint8_t tag, uint64_t length, const uint8_t* payload, size_t n, uint64_t place) {
    Checksum64 sum(place);
    std::vector<uint8_t> head{tag};
    put_u64(head, length);
    sum.update(head.data(), head.size());
    sum.update(payload, n);
    return sum.digest();
}

uint64_t segment_check_value(uint64_t ordinal, uint64_t frames_checksum) {
    std::vector<uint8_t> both;
    put_u64(both, ordinal);
    put_u64(both, frames_checksum);
    return checksum64(both.data(), both.size());
}

void append_section(std::vector<uint8_t>& out, uint8_t tag, const uint8_t* payload, size_t n, uint64_t place) {
    out.push_back(tag);
    put_u64(out, n);
    out.insert(out.end(), payload, payload + n);
    put_u64(out, section_checksum(tag, n, payload, n, place));
}

bool has_container_magic(const uint8_t* bytes, size_t n) {
    return n >= 4 && std::memcmp(bytes, kContainerMagic, 4) == 0;
}

size_t header_size(const uint8_t* fixed) {
    const size_t writer_and_level = fixed[4] >= kLevelHeaderFrom ? 4 : 0;
    return kFixedHeader + (size_t(fixed[kFixedHeader - 2]) | size_t(fixed[kFixedHeader - 1]) << 8) +
           writer_and_level + 8;
}

void set_writer_version(ContainerHeader& h) {
    // BREVANE_VERSION: "major.minor.patch", each part kept up to 255.
    const char* v = BREVANE_VERSION;
    for (int part = 0; part < 3; ++part) {
        unsigned n = 0;
        while (*v >= '0' && *v <= '9') n = n * 10 + unsigned(*v++ - '0');
        h.writer[part] = static_cast<uint8_t>(n < 255 ? n : 255);
        if (*v == '.') ++v;
    }
}

Error check_header(const uint8_t* bytes, size_t n, const std::string& name, ContainerHeader& h) {
    // The version comes first: a newer form may change everything after it.
    if (!has_container_magic(bytes, n) || n < 5) return Error(kErrCorruptInput, name);
    h.version = bytes[4];
    if (!is_known_version(h.version)) return Error(kErrContainerVersion, name);
    if (n < kFixedHeader) return Error(kErrCorruptInput, name);
    const size_t name_size = size_t(bytes[kFixedHeader - 2]) | size_t(bytes[kFixedHeader - 1]) << 8;
    if (name_size > kMaxOriginalName || n != header_size(bytes)) return Error(kErrCorruptInput, name);
    if (checksum64(bytes, n - 8) != get_u64(bytes + n - 8)) return Error(kErrContainerChecksum, name + ": header");
    h.flags = bytes[5];
    h.input_kind = static_cast<InputKindCode>(bytes[6]);
    h.options = bytes[7];
    if ((h.flags & ~kKnownFlags) != 0 || (h.options & ~kKnownOptions) != 0 ||
        (h.input_kind != InputKindCode::none && h.input_kind != InputKindCode::adts &&
         h.input_kind != InputKindCode::mp4 && h.input_kind != InputKindCode::mpeg_ts &&
         h.input_kind != InputKindCode::latm))
        return Error(kErrContainerFlags, name);
    // The first model generation has no independent segments; a stored
    // container is never sealed (it stays readable by every reader).
    if ((h.flags & kFlagIndependent) != 0 && h.version < 2) return Error(kErrContainerFlags, name);
    if ((h.flags & kFlagSealed) != 0 && (h.flags & kFlagStored) != 0) return Error(kErrContainerFlags, name);
    // A woven skeleton is that of a coded LOAS input or a transport stream
    // in the form of one PID.
    if ((h.flags & kFlagWoven) != 0 &&
        ((h.flags & kFlagStored) != 0 ||
         !(h.input_kind == InputKindCode::latm ||
           (h.input_kind == InputKindCode::mpeg_ts && (h.flags & kFlagTracks) == 0))))
        return Error(kErrContainerFlags, name);
    h.lo_cutoff = bits_double(get_u64(bytes + 8));
    h.hi_cutoff = bits_double(get_u64(bytes + 16));
    h.original_size = get_u64(bytes + 24);
    h.original_checksum = get_u64(bytes + 32);
    h.original_name.assign(reinterpret_cast<const char*>(bytes + kFixedHeader), name_size);
    h.level = kLevelDefault;
    if (h.version >= kLevelHeaderFrom) {
        std::memcpy(h.writer, bytes + kFixedHeader + name_size, 3);
        h.level = bytes[kFixedHeader + name_size + 3];
        // A level this build does not know picks models it does not have.
        if (!is_known_level(h.version, h.level))
            return Error(kErrContainerVersion, name + ": coding level " + std::to_string(h.level));
        // A stored container has no coded form, so no level but the default.
        if ((h.flags & kFlagStored) != 0 && h.level != kLevelDefault) return Error(kErrContainerFlags, name);
    }
    return {};
}

SectionHead section_head(const uint8_t* nine) { return {nine[0], get_u64(nine + 1)}; }

ErrorCode check_section(const uint8_t* section, size_t n, uint64_t place) {
    if (n < kSectionOverhead) return kErrCorruptInput;
    const SectionHead head = section_head(section);
    if (head.length != n - kSectionOverhead) return kErrCorruptInput;
    const size_t size = n - kSectionOverhead;
    if (section_checksum(head.tag, head.length, section + 9, size, place) != get_u64(section + 9 + size))
        return kErrContainerChecksum;
    if (head.tag > kLastSectionTag) return kErrContainerSection;
    return kErrNone;
}

Error parse_container(const uint8_t* bytes, size_t n, const std::string& name, ContainerHeader& h,
                      std::vector<SectionView>& sections) {
    sections.clear();
    if (!has_container_magic(bytes, n) || n < 5) return Error(kErrCorruptInput, name);
    if (!is_known_version(bytes[4])) return Error(kErrContainerVersion, name);
    if (n < kFixedHeader) return Error(kErrCorruptInput, name);
    const size_t hs = header_size(bytes);
    if (n < hs) return Error(kErrCorruptInput, name);
    Error e = check_header(bytes, hs, name, h);
    if (e) return e;
    size_t pos = hs;
    for (;;) {
        if (n - pos < kSectionOverhead) return Error(kErrCorruptInput, name);
        const SectionHead head = section_head(bytes + pos);
        if (head.length > n - pos - kSectionOverhead) return Error(kErrCorruptInput, name);
        const size_t size = static_cast<size_t>(head.length);
        const ErrorCode c =
            check_section(bytes + pos, size + kSectionOverhead, section_place(h.flags, sections.size() + 1));
        if (c == kErrContainerChecksum)
            return Error(c, name + ": section " + std::to_string(sections.size() + 1));
        if (c) return Error(c, name);
        pos += kSectionOverhead + size;
        if (head.tag == kSectionEnd) {
            if (size != 0 || pos != n) return Error(kErrCorruptInput, name);
            return {};
        }
        sections.push_back({head.tag, bytes + pos - 8 - size, size});
    }
}

}  // namespace brevane
