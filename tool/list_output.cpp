#include "tool/list_output.h"

#include <cinttypes>

namespace brevane {

namespace {

const char* kind_name(InputKind kind) {
    switch (kind) {
        case InputKind::adts: return "ADTS";
        case InputKind::mp4: return "MP4 family";
        case InputKind::mpeg_ts: return "MPEG transport stream";
        case InputKind::latm: return "LATM/LOAS";
        default: return "none (held whole)";
    }
}

std::string option_text(const ContainerInfo& h) {
    std::string text;
    char buf[64];
    if (h.static_mode) text += " -s";
    if (h.tns_in_static) text += " -t";
    if (h.lo_cutoff > 0) {
        std::snprintf(buf, sizeof buf, " -l%g", h.lo_cutoff);
        text += buf;
    }
    if (h.hi_cutoff > 0) {
        std::snprintf(buf, sizeof buf, " -h%g", h.hi_cutoff);
        text += buf;
    }
    return text.empty() ? "none" : text.substr(1);
}

}  // namespace

void print_listing(std::FILE* out, const std::string& name, const ContainerInfo& l) {
    std::fprintf(out, "%s\n", name.c_str());
    if (!l.self_describing) {
        std::fprintf(out, "  form              headerless (earlier versions): no header to show\n");
        std::fprintf(out, "  container size    %" PRIu64 " bytes\n", l.container_bytes);
        return;
    }
    const ContainerInfo& h = l;
    std::string form = h.stored ? "stored whole (general-purpose compressor)" : "coded by the models";
    if (h.lossy) form += ", lossy: rebuilds other audio than the original";
    if (h.layout_form) form += ", layout form (channel elements named frame by frame)";
    if (h.several_tracks) form += ", coded as tracks (each with its own models)";
    if (h.independent_segments) form += ", independent segments";
    if (h.sealed) form += ", sealed";
    std::fprintf(out, "  format version    %u (%s model generation)\n", unsigned(h.format_version),
                 h.format_version >= 2 ? "second" : "first");
    if (!h.writer_version.empty()) {
        std::fprintf(out, "  written by        brevane %s\n", h.writer_version.c_str());
        std::fprintf(out, "  level             %d (%s)\n", h.level, h.level >= 9 ? "strong models" : h.level >= 5 ? "strong scalefactor models" : "default models");
    }
    std::fprintf(out, "  form              %s\n", form.c_str());
    std::fprintf(out, "  input kind        %s\n", kind_name(h.input_kind));
    std::fprintf(out, "  original name     %s\n", h.original_name.empty() ? "(standard input)" : h.original_name.c_str());
    std::fprintf(out, "  original size     %" PRIu64 " bytes\n", h.original_size);
    const double ratio = h.original_size ? 100.0 * double(l.container_bytes) / double(h.original_size) : 0.0;
    std::fprintf(out, "  container size    %" PRIu64 " bytes (%.2f %% of the original)\n", l.container_bytes, ratio);
    std::fprintf(out, "  options           %s\n", option_text(h).c_str());
    std::fprintf(out, "  frames            %" PRIu64 " in %" PRIu64 " segment%s\n", l.frames, l.segments,
                 l.segments == 1 ? "" : "s");
    if (l.tracks > 0) std::fprintf(out, "  coded tracks      %" PRIu64 "\n", l.tracks);
    std::fprintf(out, "  side data         %" PRIu64 " bytes\n", l.side_bytes);
    std::fprintf(out, "  original XXH64    %016" PRIx64 "\n", h.original_checksum);
}

}  // namespace brevane
