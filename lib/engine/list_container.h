#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/error.h"
#include "container/format.h"

namespace brevane {

// What --list shows of a container: its header and what the heads of its
// sections tell, read without decoding anything.
struct ContainerListing {
    bool self_describing = false;  // false: the headerless form, which has no header to show
    ContainerHeader header;
    uint64_t container_bytes = 0;
    uint64_t segments = 0;     // coded segments
    uint64_t tracks = 0;       // MP4: coded tracks
    uint64_t frames = 0;       // frames in them
    uint64_t side_bytes = 0;   // payload of the side-data sections
    bool complete = false;     // the end section was found where the file ends
};

// Reads the header of the container in f (from its start) and checks its
// checksum; leaves f just behind it. A file without the magic is no error:
// listing.self_describing tells (nothing more is read of it then).
Error read_container_header(std::FILE* f, const std::string& name, ContainerListing& listing);

// Reads the header of the container in f (from its start; it is seeked
// in) and walks the heads of its sections. Checks the header's checksum; the
// sections' checksums are a test's work. name is used in messages.
Error list_container(std::FILE* f, const std::string& name, ContainerListing& listing);

}  // namespace brevane
