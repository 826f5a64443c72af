#pragma once
// The self-describing container: a header that says what the container
// holds and how it was made, then tagged sections, each with its own
// checksum. The headerless form of the first version (ten coded streams
// behind a global gain count) is the payload of the coded-streams section.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/run_options.h"

namespace brevane {

// The first four bytes. Read as a little-endian 32-bit number they are
// negative, which the headerless form's first field (a global gain count)
// never is, so the two forms cannot be mistaken for each other.
inline constexpr uint8_t kContainerMagic[4] = {'B', 'R', 'V', 0xB1};
// Version 1: the first model generation. Version 2: the second (the same
// sections; the coded streams use the second generation's models). Version
// 3: the header also names the program that wrote the container and the
// coding level, which picks the models. Version 4: version 3's header; the
// strong level starts every segment's strong models from trained priors
// (its default level codes as version 3's). Version 5: version 4's header;
// the strong level's spectral model also reads each list's shape and
// running loudness (its other levels code as version 4's). A stored
// container is written as version 1, which every reader takes.
constexpr uint8_t kFirstFormatVersion = 1;
constexpr uint8_t kFormatVersion = 5;
// The version written when neither a level nor a generation is asked for.
constexpr uint8_t kDefaultFormatVersion = 3;
// The first version whose header names the writer and the level.
constexpr uint8_t kLevelHeaderFrom = 3;
// The versions the strong level and the middle one are written in when no
// generation is asked for (common/run_options.h).
constexpr uint8_t kStrongFormatVersion = kStrongShapedFrom;
constexpr uint8_t kMiddleFormatVersion = kStrongWarmFrom;
// Coding levels a version 3 or 4 header may name (common/run_options.h): the
// default (the second generation's models) and the strong level; version 4
// also the middle one.
constexpr bool is_known_level(uint8_t version, uint8_t level) {
    return level == kLevelDefault || level == kLevelStrong || (level == kLevelMiddle && version >= kStrongWarmFrom);
}
constexpr bool is_known_version(uint8_t v) { return v >= kFirstFormatVersion && v <= kFormatVersion; }

// Header flags.
constexpr uint8_t kFlagStored = 1;  // the input is held whole by the general-purpose compressor
constexpr uint8_t kFlagLossy = 2;   // made with a lossy option: the rebuild is not the original
constexpr uint8_t kFlagLayout = 4;  // the layout form: every element of a frame named in the STC list
// Independent segments (version 2 only): every model, history and coding
// state restarts at the start of each segment, so segments decode in any
// order and side by side.
constexpr uint8_t kFlagIndependent = 8;
// Tracks: MP4, several coded tracks, each with its own models and streams;
// a transport stream, its coded PIDs as tracks (one or more) of ADTS frames.
constexpr uint8_t kFlagTracks = 16;
// Sealed: every section's checksum is seeded with its place in the
// container (1 for the first section behind the header), so that a section
// moved, dropped or repeated fails its checksum where it stands; an exact
// container follows every coded-streams section with the checksum of the
// frames it rebuilds (kSectionSegmentCheck), a lossy one ends with the
// checksum of the whole file it rebuilds (kSectionRebuiltCheck).
constexpr uint8_t kFlagSealed = 128;
// Woven (LOAS input, a transport stream of one PID): the skeleton comes in pieces with the segments of the
// frames it lies around, not behind all of them, so that a reader holds a
// segment's share of the stream, not the whole.
constexpr uint8_t kFlagWoven = 32;
constexpr uint8_t kKnownFlags =
    kFlagStored | kFlagLossy | kFlagLayout | kFlagIndependent | kFlagTracks | kFlagWoven | kFlagSealed;
// Option bits: the options that shape the coded form.
constexpr uint8_t kOptionStatic = 1;  // -s
constexpr uint8_t kOptionTns = 2;     // -t
constexpr uint8_t kKnownOptions = kOptionStatic | kOptionTns;

// What the container rebuilds.
// mpeg_ts: a transport stream whose AAC PIDs' ADTS frames are coded (one
// PID, or with kFlagTracks each coded PID a track).
// latm: LOAS frames, their payloads coded as ADTS frames.
enum class InputKindCode : uint8_t { none = 0, adts = 1, mp4 = 2, mpeg_ts = 3, latm = 4 };

constexpr size_t kMaxOriginalName = 4096;

struct ContainerHeader {
    uint8_t version = kDefaultFormatVersion;
    uint8_t flags = 0;
    InputKindCode input_kind = InputKindCode::adts;
    uint8_t options = 0;
    double lo_cutoff = 0.0;  // -l, Hz
    double hi_cutoff = 0.0;  // -h, Hz
    uint64_t original_size = 0;
    uint64_t original_checksum = 0;  // checksum64 of the whole original file
    std::string original_name;       // without its folder
    // Version 3 on: the version (major, minor, patch) of the program that
    // wrote the container, so that a reader can tell a known writer's fault,
    // and the coding level (kLevelDefault or kLevelStrong). Earlier versions
    // are of the default level.
    uint8_t writer[3] = {0, 0, 0};
    uint8_t level = kLevelDefault;
};

// This program's version, as the header records it.
void set_writer_version(ContainerHeader& h);

// Section tags. A reader refuses a tag it does not know.
enum SectionTag : uint8_t {
    kSectionEnd = 0,           // the last section, empty
    kSectionCodedStreams = 1,  // a segment: its frame count and ten coded streams, headerless form
    kSectionLeading = 2,       // bytes before the first frame (compressed)
    kSectionTrailing = 3,      // bytes after the last frame (compressed)
    kSectionFramePatches = 4,  // frames the model does not rebuild exactly (compressed)
    kSectionStored = 5,        // the whole input (compressed), stored form
    kSectionIdRepeats = 6,     // frames that repeat the identification element first (compressed)
    kSectionTrackConfig = 7,   // MP4: the coded track's configuration
    kSectionSkeleton = 8,      // MP4: the next bytes of the file that are not coded samples; TS, LOAS: those not in the coded stream (compressed)
    kSectionSampleGaps = 9,    // MP4: per sample of the next segment, the skeleton bytes in front of it (compressed)
    kSectionSizeTable = 10,    // MP4: where the skeleton behind the samples holds their sizes, blanked
    kSectionSampleTracks = 11, // MP4, several tracks: per sample of the next segment, its track (compressed)
    kSectionSizeTableAhead = 12,  // MP4: where the skeleton in front of the samples holds their sizes, blanked
    kSectionSizeRuns = 13,        // MP4: where the skeleton's fragment runs hold a track's sample sizes, blanked
    kSectionSegmentCheck = 14,    // sealed, exact: the place and checksum of the frames (samples) the coded segment before it rebuilds
    kSectionRebuiltCheck = 15,    // sealed, lossy: size and checksum64 of the whole rebuilt file, in front of the end
    kSectionTsLayout = 16,        // TS: where the packets start, their size, the coded PID, the file's size
    kSectionLatmLayout = 17,      // LOAS: where the frames start, how many are coded, the file's size
    kSectionStreamRuns = 18,      // TS, several tracks: stream bytes of the coded PIDs that are not coded frames (compressed)
};
constexpr uint8_t kLastSectionTag = kSectionStreamRuns;

// Bytes of a section around its payload: tag, 64-bit length, checksum.
constexpr size_t kSectionOverhead = 1 + 8 + 8;

// The header in its stored form, ending with its own checksum.
std::vector<uint8_t> serialize_header(const ContainerHeader& h);

// A section: tag, length, payload, and the checksum of the three. place:
// the section's place in a sealed container (1 for the first), 0 in any
// other.
void append_section(std::vector<uint8_t>& out, uint8_t tag, const uint8_t* payload, size_t n, uint64_t place = 0);

// The checksum that closes a section, from its tag, length and payload
// (and in a sealed container its place, as the checksum's seed); for
// writers that send the payload out piece by piece.
uint64_t section_checksum(uint8_t tag, uint64_t length, const uint8_t* payload, size_t n, uint64_t place = 0);

// True when the bytes start with the magic of this container form.
bool has_container_magic(const uint8_t* bytes, size_t n);

struct SectionView {
    uint8_t tag = 0;
    const uint8_t* payload = nullptr;
    size_t size = 0;
};

// Checks and reads a container of this form held whole in memory: the
// header, then every section's checksum and tag, up to the end section,
// which must close the file. Sections point into bytes. name is used in the
// messages.
Error parse_container(const uint8_t* bytes, size_t n, const std::string& name, ContainerHeader& header,
                      std::vector<SectionView>& sections);

// The header alone, for readers that take the sections one by one. The
// fixed part comes first (kHeaderFixedSize bytes, ending with the name's
// length), then the name, from version 3 on the writer's version (three
// bytes) and the level (one), and the header checksum: header_size() of the
// fixed part tells the whole size. check_header takes the whole header:
// the version first (an unknown one is refused with its own message), then
// the checksum, flags and option bits.
constexpr size_t kHeaderFixedSize = 4 + 1 + 1 + 1 + 1 + 8 + 8 + 8 + 8 + 2;
size_t header_size(const uint8_t* fixed);
Error check_header(const uint8_t* bytes, size_t n, const std::string& name, ContainerHeader& header);

// A section's tag and payload length, from its first nine bytes.
struct SectionHead {
    uint8_t tag = 0;
    uint64_t length = 0;
};
SectionHead section_head(const uint8_t* nine);
// Checks a section whole (its nine head bytes, payload and checksum): the
// checksum, then the tag. kErrNone, kErrContainerChecksum or
// kErrContainerSection. place: as for section_checksum.
ErrorCode check_section(const uint8_t* section, size_t n, uint64_t place = 0);

// The payload of a segment check: the checksum of the segment's place
// among the container's coded segments (1 for the first; with several
// tracks each track's share counts) and of the checksum of its frames.
uint64_t segment_check_value(uint64_t ordinal, uint64_t frames_checksum);

// The place a reader gives the section it reads as the `index`th (1 for
// the first) of a container with these header flags.
constexpr uint64_t section_place(uint8_t flags, uint64_t index) { return (flags & kFlagSealed) ? index : 0; }

// Segments hold at most this many bytes; a reader refuses a longer section.
constexpr uint64_t kMaxSectionPayload = uint64_t(64) << 20;
// The raw bytes of a leading, trailing, stored or skeleton section: writers
// cut longer runs into sections of this size; a reader of a sealed
// container takes no more from one.
constexpr uint64_t kMaxRawChunk = uint64_t(4) << 20;

// Little-endian fields.
void put_u16(std::vector<uint8_t>& out, uint16_t v);
void put_u64(std::vector<uint8_t>& out, uint64_t v);
uint64_t get_u64(const uint8_t* p);

}  // namespace brevane
