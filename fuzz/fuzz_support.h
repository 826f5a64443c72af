#pragma once
// Shared by the fuzz targets: running compression and decompression over
// bytes in memory, and checks of what they produce.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "stage/run_context.h"
#include "common/run_options.h"

namespace brevane::fuzz {

using Bytes = std::vector<uint8_t>;

// Sends the drivers' console output to /dev/null (once per process); the
// fuzz targets call it at start-up.
void quiet_console();

// Options for one compression or decompression, chosen from the input's size so that every
// mode is reached while an input always runs the same way:
// size % 4 == 0 default (size % 8 == 4: level 9), 1 static mode, 2 static
// mode with TNS, 3 cut-off band 1000..8000 Hz.
RunOptions options_for_input(size_t size);

struct Compressed {
    int status = 0;
    bool written = false;  // the container was produced
    Bytes container;
};
// Compresses the bytes in memory through the library into one container.
// With log set, every element stream push and flush of the run is recorded
// into it (the run goes through temporary files then).
Compressed compress_bytes(const uint8_t* data, size_t size, const RunOptions& options,
                          std::vector<StreamEvent>* log = nullptr);

// The compression target's check with the options of options_for_input:
// "" when the run ended properly, else what went wrong (a container reported
// as written must be well-formed; success needs a container).
std::string compress_problem(const uint8_t* data, size_t size);

// True when the bytes are a well-formed container: a self-describing one
// whose checksums and sections check out, or the headerless form (the
// count, then ten stream sections that fill the file exactly).
bool container_is_well_formed(const Bytes& container);

struct Rebuilt {
    int status = 0;
    bool written = false;  // a rebuilt file exists
    Bytes aac;
};
// Decompresses container bytes in memory through the library.
Rebuilt decompress_bytes(const uint8_t* data, size_t size, const RunOptions& options);

// The decompression targets' check: "" when the run ended properly, else
// what went wrong (a self-describing container never rebuilds more than
// its header allows: the original's size, twice it and 64 KiB when lossy).
std::string decompress_problem(const uint8_t* data, size_t size, const RunOptions& options);

// The bytes with the checksums of the header and of every section
// written anew (a section's length cut to what is left of the bytes), so
// that a mutation of a container reaches the decoders behind the checks:
// the side sections', the models', the layout form's and the MP4 kind's.
// Bytes that do not start with the container's magic come back as they are.
Bytes resealed(const uint8_t* data, size_t size);

// True when the bytes start with an MP4 "ftyp" box.
bool looks_like_mp4(const uint8_t* data, size_t size);

// The round-trip property: an input that compresses (status 0, or 2 when
// it was stored whole) is rebuilt from its container byte for byte. Its
// segments are of 8 frames, coded and rebuilt on two threads for odd sizes;
// compression skips its own check of the container (decompression checks it,
// so a fault there is not hidden by the input being stored whole).
// Returns "" when the property holds or does not apply, else what differs.
std::string round_trip_difference(const uint8_t* data, size_t size);

}  // namespace brevane::fuzz
