#include "tool/list_output.h"

#include <cinttypes>

namespace brevane {

namespace {

const char* kind_name(InputKindCode kind) {
    switch (kind) {
        case InputKindCode::none: return "none (held whole)";
        case InputKindCode::adts: return "ADTS";
        case InputKindCode::mp4: return "MP4 family";
    }
    return "unknown";
}

std::string option_text(const ContainerHeader& h) {
    std::string text;
    char buf[64];
    if (h.options & kOptionStatic) text += " -s";
    if (h.options & kOptionTns) text += " -t";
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

void print_listing(std::FILE* out, const std::string& name, const ContainerListing& l) {
    std::fprintf(out, "%s\n", name.c_str());
    if (!l.self_describing) {
        std::fprintf(out, "  form              headerless (earlier versions): no header to show\n");
        std::fprintf(out, "  container size    %" PRIu64 " bytes\n", l.container_bytes);
        return;
    }
    const ContainerHeader& h = l.header;
    std::string form = (h.flags & kFlagStored) ? "stored whole (general-purpose compressor)" : "coded by the models";
    if (h.flags & kFlagLossy) form += ", lossy: rebuilds other audio than the original";
    if (h.flags & kFlagLayout) form += ", layout form (channel elements named frame by frame)";
    if (h.flags & kFlagTracks) form += ", several tracks (each with its own models)";
    if (h.flags & kFlagIndependent) form += ", independent segments";
    std::fprintf(out, "  format version    %u (%s model generation)\n", unsigned(h.version),
                 h.version >= 2 ? "second" : "first");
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
