#pragma once
// Brevane's C++ interface: AAC files made smaller without touching the audio,
// and given back byte for byte.
//
// The library reads from a byte source and writes to a byte sink; it never
// opens a file by name, never prints and never ends the process. What it has
// to say goes to the message callback, how far it is to the progress
// callback, and what it decided and measured into a report. Errors are
// values (brevane/error.hpp).
//
// Every call is independent: calls may run at once on other threads, each
// with its own sources and sinks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brevane/error.hpp"

namespace brevane {

// ---- Versions -----------------------------------------------------------

// The library's version, "MAJOR.MINOR.PATCH".
BREVANE_API const char* library_version();
// The container format versions this build reads (all of them, oldest to
// newest) and the one compression writes unless asked for another.
BREVANE_API int oldest_format_version();
BREVANE_API int newest_format_version();
BREVANE_API int default_format_version();

// ---- Bytes in and out ----------------------------------------------------

// Where the bytes to compress or decompress come from. The library seeks in
// its input (compression reads it twice), so every source can tell its size
// and be read from any offset.
struct BREVANE_API Source {
    // Bytes in memory, not copied: they must stay until the call returns.
    static Source memory(const void* data, size_t size);
    // An open stream that can seek (a regular file). The caller keeps and
    // closes it; the library reads from offset 0 whatever its position.
    static Source file(std::FILE* stream);
    // The caller's own reader: read(offset, buffer, n) fills up to n bytes
    // from offset and returns how many (0 at the end, -1 on an error).
    using ReadAt = std::function<long(uint64_t offset, void* buffer, size_t n)>;
    static Source callbacks(uint64_t size, ReadAt read_at);

    // Internals of the three kinds (use the makers above).
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
    std::FILE* stream = nullptr;
    ReadAt read_at;
};

// Where the bytes made go, in order.
struct BREVANE_API Sink {
    // Appended to a vector of the caller's.
    static Sink memory(std::vector<uint8_t>& out);
    // An open stream. When it can seek (a regular file), compression writes
    // the container straight into it and may rewind it to write the stored
    // form instead; otherwise the container is made first (in the
    // compression's scratch stream, else in memory) and written once whole.
    // The caller flushes and closes it.
    static Sink file(std::FILE* stream);
    // The caller's own writer: takes n bytes, false on an error.
    using Write = std::function<bool(const void* data, size_t n)>;
    static Sink callbacks(Write write);

    std::vector<uint8_t>* vector = nullptr;
    std::FILE* stream = nullptr;
    Write write;
};

// ---- Messages and progress -------------------------------------------------

enum class MessageLevel {
    warning,  // something the user should know although the call went on
    note,     // what the call found and did (a tool shows these when verbose)
};

// What a call is busy with, for a progress display.
enum class Stage {
    compressing,  // reading, parsing and coding the input (the check runs section by section beside it)
    checking,     // reserved: a check run after the coding
    rebuilding,   // decompression
    testing,      // rebuilding to check, writing nothing
    reading,      // compression's first pass: the input's checksum and what a general-purpose compressor makes of it
};

// Both are called on the thread that made the call, whatever the thread
// count.
struct Callbacks {
    // One message: its level and its text (one or more whole lines, each
    // ending with a line break). Errors are not sent here: they are returned.
    std::function<void(MessageLevel level, const std::string& text)> message;
    // done of total bytes of the input handled; called about every 64 KiB.
    std::function<void(Stage stage, uint64_t done, uint64_t total)> progress;
};

// ---- The coded form ---------------------------------------------------------

// How the input is coded. The defaults make the smallest container that
// rebuilds the very input; everything that shapes the coded form is recorded
// in the container's header, so decompression needs none of it (but for the
// headerless form).
struct CodedForm {
    // The format version: 0 the default (3, which names the writer and the
    // level; 4 at levels 5 to 8, 5 at level 9), 1 or 2 for readers of older
    // builds (the first or the second generation's models, no writer or
    // level), 3 (level 9: the strong models of version 3), 4 (level 9: those
    // of version 4) or 5.
    int generation = 0;
    // The level, as xz and zstd users know it: 0 the default; 1 to 4 the
    // default models; 5 to 8 the strong scalefactor models (format version
    // 4; recorded as level 5); 9 the strong models (format version 5;
    // several times slower each way, for archives).
    int level = 0;
    // The headerless form of the first version: the coded streams only, no
    // header, no checksum, no side data (ADTS input only; lossy for anything
    // the streams do not carry).
    bool headerless = false;
    // Lossy options: the rebuilt file is not the original.
    bool static_mode = false;    // header values and element flags kept once (mono only)
    bool tns_in_static = false;  // with static_mode: keep TNS data
    double lo_cutoff = 0.0;      // Hz: spectral lines below are dropped (0: none)
    double hi_cutoff = 0.0;      // Hz: lines above are dropped (0: none)

    bool lossy() const { return static_mode || lo_cutoff > 0.0 || hi_cutoff > 0.0; }
};

// ---- Compression --------------------------------------------------------------

struct CompressOptions {
    CodedForm form;
    // Rebuild from the container as it is written and compare with the
    // input before it counts as done (lossless forms).
    bool verify = true;
    // Segments coded at once (threads); the container is the same whatever
    // the count.
    int threads = 1;
    // Frames of one segment (what both directions hold at once). Fewer make
    // more segments, for more threads on short inputs. 0: the level's own,
    // 4096, or 16384 at level 9 (format version 5), whose models start
    // afresh in every segment.
    int segment_frames = 0;
    // The input's name: recorded in the header without its folder (the name
    // decompression gives back) and used in messages. May be empty.
    std::string name;
    // A stream of the caller's that can be written, rewound and read back
    // (an unnamed temporary file, say), for a sink that cannot seek: the
    // container is made in it and then copied into the sink, so memory
    // stays bounded at any input size. Without one such a sink's container
    // is gathered in memory. Its bytes are overwritten; the caller closes it.
    std::FILE* scratch = nullptr;
    Callbacks callbacks;
};

// What an input holds, judged from its first bytes.
enum class InputKind {
    unknown,  // not known (yet)
    empty,    // no bytes (after any leading tag)
    adts,     // ADTS frames
    adif,     // an ADIF header
    mp4,      // the MP4 family (an "ftyp" box first)
    mpeg_ts,  // an MPEG transport stream (0x47 every 188 bytes, or every 192 with time codes)
    latm,     // LATM in LOAS frames (the 11-bit sync 0x2B7)
    raw,      // anything else: taken as raw AAC, which is refused
};

struct CompressReport {
    // What the input is.
    InputKind input_kind = InputKind::unknown;
    uint32_t sample_rate = 0;
    uint8_t channels = 0;
    float length_seconds = 0.0f;
    int bitrate_kbps = 0;
    // What was decided: the container's format version and form.
    int format_version = 0;
    bool self_describing = false;   // a header and checked sections (not headerless, not stream files)
    bool stored = false;            // the input is held whole by the general-purpose compressor
    bool check_failed = false;      // the check found the coded form not rebuilding the input: stored instead
    bool layout_form = false;       // frame elements named one by one (layouts beyond plain mono/stereo)
    bool independent_segments = false;
    int tracks = 0;                 // MP4: coded tracks
    bool lossy = false;
    bool sbr_present = false;       // SBR (HE-AAC) data was met
    // What was measured.
    uint64_t frames = 0;            // frames (or MP4 samples) parsed and coded
    uint64_t patched_frames = 0;    // frames carried as patches
    uint64_t side_bytes = 0;        // bytes of side-data sections
    uint64_t bytes_in = 0;          // size of the input
    uint64_t bytes_out = 0;         // bytes written to the sink(s)
    // The output was checked by rebuilding the input from it: the input may
    // be removed once the output is safely stored.
    bool verified = false;
    // A frame error that ended the coded frames early (the output holds the
    // frames before it); the call's Error says the same.
    bool incomplete = false;
};

// Compresses source into sink (the container). A returned error means no
// usable output, except for a frame error of the headerless form
// (report.incomplete): the output then holds the frames before it.
BREVANE_API Error compress(const Source& source, const Sink& sink, const CompressOptions& options,
               CompressReport* report = nullptr);

// The debugging form: the ten coded streams, one sink each (stream order:
// ADTS, FAACStr, STC, GG, ICSI, SBN, SCF, TNS, QMDCT_0, QMDCT_1).
constexpr int kStreamCount = 10;
BREVANE_API const char* stream_name(int stream);
BREVANE_API Error compress_to_streams(const Source& source, const std::vector<Sink>& sinks, const CompressOptions& options,
                          CompressReport* report = nullptr);

// ---- Decompression ---------------------------------------------------------------

struct DecompressOptions {
    // Segments rebuilt at once (independent segments).
    int threads = 1;
    // Used in messages only.
    std::string name;
    // The headerless form and stream files carry no header: the form they
    // were made with (lossy options) must be given again.
    CodedForm form;
    Callbacks callbacks;
};

struct DecompressReport {
    bool self_describing = false;  // header and checksums (else: headerless form or stream files)
    bool stored = false;
    bool verified = false;         // the rebuilt bytes matched the original's size and checksum
    bool lossy = false;            // the container was made with a lossy option
    int format_version = 0;
    std::string original_name;     // the name the header records ("" if none)
    uint64_t original_size = 0;    // the size the header records
    uint64_t bytes_in = 0;         // size of the container
    uint64_t bytes_out = 0;        // bytes handed to the sink
    uint64_t frames = 0;           // frames rebuilt
    // A sealed container (every section checked in its place, every
    // segment's frames against their own checksum): of the bytes handed to
    // the sink, the first proven_bytes are proven to be the original's.
    // A container made before sealing proves nothing short of the whole.
    bool sealed = false;
    uint64_t proven_bytes = 0;
};

// Rebuilds the original from a container into sink. On an error the sink has
// received only the bytes rebuilt before the damage (report.bytes_out,
// report.frames); of those, the first report.proven_bytes are the
// original's, proven: what a salvage may keep.
BREVANE_API Error decompress(const Source& source, const Sink& sink, const DecompressOptions& options,
                 DecompressReport* report = nullptr);

// The same from the ten stream files of the debugging form.
BREVANE_API Error decompress_streams(const std::vector<Source>& sources, const Sink& sink, const DecompressOptions& options,
                         DecompressReport* report = nullptr);

// Rebuilds and checks every checksum, writing nothing.
BREVANE_API Error test_container(const Source& source, const DecompressOptions& options,
                                   DecompressReport* report = nullptr);

// ---- Inspection -------------------------------------------------------------------

struct ContainerInfo {
    bool self_describing = false;  // false: the headerless form, which has no header to show
    int format_version = 0;
    bool stored = false;
    bool lossy = false;
    bool layout_form = false;
    bool several_tracks = false;
    bool independent_segments = false;
    bool sealed = false;  // sections checked in their place, segments against their frames' checksums
    InputKind input_kind = InputKind::unknown;  // adts, mp4, mpeg_ts, latm, or unknown (stored whole)
    bool static_mode = false;
    bool tns_in_static = false;
    double lo_cutoff = 0.0;
    double hi_cutoff = 0.0;
    std::string original_name;
    uint64_t original_size = 0;
    uint64_t original_checksum = 0;  // XXH64 of the original
    std::string writer_version;      // "major.minor.patch" of the writing program (format 3 on), else empty
    int level = 1;                   // the coding level: 1 (default models), 5 (strong scalefactors) or 9 (strong)
    uint64_t container_bytes = 0;
    uint64_t segments = 0;
    uint64_t tracks = 0;
    uint64_t frames = 0;
    uint64_t side_bytes = 0;
};

// Reads a container's header and the heads of its sections, decoding
// nothing (the sections' checksums are test()'s work).
BREVANE_API Error inspect(const Source& source, ContainerInfo& info);

// Reads a container's header only (its checksum checked): the header's
// fields of info, without the counts of the sections. A source without the
// container's magic is no error (info.self_describing is false) and is not
// read further.
BREVANE_API Error inspect_header(const Source& source, ContainerInfo& info);

// True when the bytes start like a self-describing container.
BREVANE_API bool is_container(const void* head, size_t n);

// ---- Reading the original at any offset ------------------------------------------

struct OriginalReadOptions {
    // Most bytes of the rebuilt original held in memory by one reader (at
    // least 64 KiB): the pieces kept, or the window of a container rebuilt
    // from the start.
    uint64_t cache_bytes = uint64_t(16) << 20;
    // While a piece is read, the one behind it is rebuilt on a thread.
    bool read_ahead = true;
    // Segments rebuilt at once when the container is rebuilt from the start.
    int threads = 1;
};

// A container's original, read at any offset (a file system, a player).
// Containers of independent segments (ADTS input) and stored ones are read
// piece by piece: a read costs the rebuilding of the pieces it touches, and
// a piece's place in the original is learnt the first time it is rebuilt
// (the pieces in front of the first read are rebuilt once, in order, for
// that). Other containers (MP4 input, the first generation, several
// tracks) are rebuilt from the start into a window; a read behind the
// window starts the rebuild again. The original's size and checksum are
// checked once every piece was met; the file's last byte is given only
// after that. Reads may come from several threads at once.
class BREVANE_API OriginalReader {
public:
    // Reads the container's header and the heads of its sections. The
    // source stays in use until the reader is gone: Source::callbacks must
    // then allow reads from several threads at once. A lossy container (no
    // original to give) and the headerless form are refused.
    static Error open(const Source& source, const std::string& name, const OriginalReadOptions& options,
                      std::unique_ptr<OriginalReader>& reader);
    ~OriginalReader();
    OriginalReader(const OriginalReader&) = delete;
    OriginalReader& operator=(const OriginalReader&) = delete;

    // The header's fields (ContainerInfo, the counts of sections left 0).
    const ContainerInfo& info() const;
    // The original's size.
    uint64_t size() const;
    // Read piece by piece (else rebuilt from the start).
    bool random_access() const;
    // Up to n bytes from offset into buffer; fewer only at the end of the
    // file. An error for the bytes the container cannot give (damage).
    Error read(uint64_t offset, void* buffer, size_t n, size_t& got);

private:
    struct Impl;
    explicit OriginalReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace brevane
