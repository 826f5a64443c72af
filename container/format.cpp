/*
 * Converts between container headers and sections and their byte form. Integers are stored low
 * byte first, and doubles travel as their 64-bit patterns. Writing builds the header and then
 * appends sections, each closed by a checksum; parse_container walks the same layout and checks
 * sizes before it reads. A change to the field order has to be made in serialize_header, the fixed
 * size and the parser's offsets together.
 */
#include "container/format.h"

#include <cstring>

#include "container/checksum.h"

namespace brevane {

namespace {

// Fixed part of the header, before the name: magic, version, flags, input
// kind, options, -l, -h, original size, original checksum, frame count,
// name length.
constexpr size_t kFixedHeader = 4 + 1 + 1 + 1 + 1 + 8 + 8 + 8 + 8 + 8 + 2;

// Copying the bits keeps the cut-off exact, with no rounding through text.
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

// Low byte first: 0x1234 is stored as 34 12.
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
    put_u64(out, h.frame_count);
    // A longer name is cut, since parse_container refuses a header whose name exceeds this limit.
    const size_t name_size = h.original_name.size() < kMaxOriginalName ? h.original_name.size() : kMaxOriginalName;
    put_u16(out, static_cast<uint16_t>(name_size));
    out.insert(out.end(), h.original_name.begin(), h.original_name.begin() + static_cast<std::ptrdiff_t>(name_size));
    // Must stay last: the checksum covers every header byte before it, the name included.
    put_u64(out, checksum64(out.data(), out.size()));
    return out;
}

// The tag and length are summed with the payload, so damage to either shows up as a checksum
// mismatch too.
uint64_t section_checksum(uint8_t tag, uint64_t length, const uint8_t* payload, size_t n) {
    Checksum64 sum;
    std::vector<uint8_t> head{tag};
    put_u64(head, length);
    sum.update(head.data(), head.size());
    sum.update(payload, n);
    return sum.digest();
}

// Adds 17 bytes around the payload: 1 for the tag, 8 for the length and 8 for the checksum.
void append_section(std::vector<uint8_t>& out, uint8_t tag, const uint8_t* payload, size_t n) {
    out.push_back(tag);
    put_u64(out, n);
    out.insert(out.end(), payload, payload + n);
    put_u64(out, section_checksum(tag, n, payload, n));
}

bool has_container_magic(const uint8_t* bytes, size_t n) {
    return n >= 4 && std::memcmp(bytes, kContainerMagic, 4) == 0;
}

Error parse_container(const uint8_t* bytes, size_t n, const std::string& name, ContainerHeader& h,
                      std::vector<SectionView>& sections) {
    sections.clear();
    // The version comes first: a newer form may change everything after it.
    if (!has_container_magic(bytes, n) || n < 5) return Error(kErrCorruptInput, name);
    h.version = bytes[4];
    if (h.version != kFormatVersion) return Error(kErrContainerVersion, name);
    if (n < kFixedHeader) return Error(kErrCorruptInput, name);
    // The fixed part is 50 bytes with the name length in its last two, so a 10-byte name gives a
    // header of 50 + 10 + 8 = 68 bytes.
    const size_t name_size = size_t(bytes[kFixedHeader - 2]) | size_t(bytes[kFixedHeader - 1]) << 8;
    const size_t header_size = kFixedHeader + name_size + 8;
    if (name_size > kMaxOriginalName || n < header_size) return Error(kErrCorruptInput, name);
    if (checksum64(bytes, header_size - 8) != get_u64(bytes + header_size - 8))
        return Error(kErrContainerChecksum, name + ": header");
    h.flags = bytes[5];
    h.input_kind = static_cast<InputKindCode>(bytes[6]);
    h.options = bytes[7];
    if ((h.flags & ~kKnownFlags) != 0 || (h.options & ~kKnownOptions) != 0 ||
        (h.input_kind != InputKindCode::none && h.input_kind != InputKindCode::adts))
        return Error(kErrContainerFlags, name);
    h.lo_cutoff = bits_double(get_u64(bytes + 8));
    h.hi_cutoff = bits_double(get_u64(bytes + 16));
    h.original_size = get_u64(bytes + 24);
    h.original_checksum = get_u64(bytes + 32);
    h.frame_count = get_u64(bytes + 40);
    h.original_name.assign(reinterpret_cast<const char*>(bytes + kFixedHeader), name_size);

    size_t pos = header_size;
    for (;;) {
        // pos never passes n here, so the unsigned subtraction cannot wrap.
        if (n - pos < kSectionOverhead) return Error(kErrCorruptInput, name);
        const uint8_t tag = bytes[pos];
        const uint64_t length = get_u64(bytes + pos + 1);
        // Compared by subtraction because adding a huge stored length to pos could overflow and
        // pass the test.
        if (length > n - pos - kSectionOverhead) return Error(kErrCorruptInput, name);
        const uint8_t* payload = bytes + pos + 9;
        const size_t size = static_cast<size_t>(length);
        // Checked before the tag's range, so a damaged tag is reported as a checksum error and
        // only an intact but unknown one as a section error.
        if (section_checksum(tag, length, payload, size) != get_u64(payload + size))
            return Error(kErrContainerChecksum, name + ": section " + std::to_string(sections.size() + 1));
        if (tag > kLastSectionTag) return Error(kErrContainerSection, name);
        pos += kSectionOverhead + size;
        if (tag == kSectionEnd) {
            // The end section must be empty and reach exactly the last byte; anything behind it
            // makes the container corrupt.
            if (size != 0 || pos != n) return Error(kErrCorruptInput, name);
            return {};
        }
        sections.push_back({tag, payload, size});
    }
}

}  // namespace brevane
