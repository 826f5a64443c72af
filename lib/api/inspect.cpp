#include "api/streams.h"
#include "brevane/brevane.hpp"
#include "container/format.h"
#include "engine/list_container.h"

namespace brevane {

namespace {

void fill_header(const ContainerListing& l, ContainerInfo& info) {
    const ContainerHeader& h = l.header;
    info.format_version = h.version;
    info.stored = (h.flags & kFlagStored) != 0;
    info.lossy = (h.flags & kFlagLossy) != 0;
    info.layout_form = (h.flags & kFlagLayout) != 0;
    info.several_tracks = (h.flags & kFlagTracks) != 0;
    info.independent_segments = (h.flags & kFlagIndependent) != 0;
    info.sealed = (h.flags & kFlagSealed) != 0;
    info.input_kind = h.input_kind == InputKindCode::adts  ? InputKind::adts
                      : h.input_kind == InputKindCode::mp4 ? InputKind::mp4
                      : h.input_kind == InputKindCode::mpeg_ts ? InputKind::mpeg_ts
                      : h.input_kind == InputKindCode::latm    ? InputKind::latm
                                                           : InputKind::unknown;
    info.static_mode = (h.options & kOptionStatic) != 0;
    info.tns_in_static = (h.options & kOptionTns) != 0;
    info.lo_cutoff = h.lo_cutoff;
    info.hi_cutoff = h.hi_cutoff;
    info.original_name = h.original_name;
    info.original_size = h.original_size;
    info.original_checksum = h.original_checksum;
    info.level = h.level;
    if (h.version >= kLevelHeaderFrom)
        info.writer_version = std::to_string(h.writer[0]) + "." + std::to_string(h.writer[1]) + "." +
                              std::to_string(h.writer[2]);
}

// Reads the container with the lister given (the header, or the whole).
template <typename Lister>
Error read_info(const Source& source, ContainerInfo& info, Lister lister) {
    info = ContainerInfo{};
    api::OwnedStream in = api::open_source(source);
    if (!in.get()) return Error(kErrReadInput);
    ContainerListing l;
    const Error e = lister(in.get(), "", l);
    info.self_describing = l.self_describing;
    info.container_bytes = l.container_bytes;
    if (e || !l.self_describing) return e;
    fill_header(l, info);
    info.segments = l.segments;
    info.tracks = l.tracks;
    info.frames = l.frames;
    info.side_bytes = l.side_bytes;
    return {};
}

}  // namespace

Error inspect(const Source& source, ContainerInfo& info) { return read_info(source, info, list_container); }

Error inspect_header(const Source& source, ContainerInfo& info) {
    return read_info(source, info, read_container_header);
}

bool is_container(const void* head, size_t n) { return has_container_magic(static_cast<const uint8_t*>(head), n); }

const char* library_version() { return BREVANE_VERSION; }
int oldest_format_version() { return kFirstFormatVersion; }
int newest_format_version() { return kFormatVersion; }
int default_format_version() { return kDefaultFormatVersion; }

}  // namespace brevane
