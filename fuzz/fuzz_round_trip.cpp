// Round-trip property: an input that compresses without error (and is not
// refused) is rebuilt from its container, and the rebuilt file, parsed
// again, must give the same syntax values as the original, list by list in
// the order the parser produced them. Left out, as the format drops or
// rewrites them by design: each header's aac_frame_length and CRC word, the
// pulse and gain-control flags (pulses are folded into the spectrum and
// written as none) and the element id seen after a single channel element
// (later fill elements and data stream elements are not rebuilt). The
// global gains, ics_info, section data, scalefactors, TNS data, M/S masks,
// spectra and the identification string are compared whole.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_support.h"

using namespace brevane;
using namespace brevane::fuzz;

namespace {

using List = std::vector<int32_t>;
constexpr int kAdtsFrameLengthIndex = 12;  // in a header list of the default (non-static) mode
constexpr int kAdtsCrcIndex = 15;
constexpr int32_t kIdSce = 0;
constexpr int32_t kIdCpe = 1;

// The lists each stream flushed, in order.
std::vector<std::vector<List>> lists_by_stream(const std::vector<StreamEvent>& log) {
    std::vector<std::vector<List>> lists(kNumStreams);
    std::vector<List> pending(kNumStreams);
    for (const StreamEvent& e : log) {
        if (e.flush) {
            lists[e.stream].push_back(pending[e.stream]);
            pending[e.stream].clear();
        } else {
            pending[e.stream].push_back(e.value);
        }
    }
    return lists;
}

List comparable_adts(const List& l) {
    List out;
    for (size_t i = 0; i < l.size(); ++i)
        if (i != kAdtsFrameLengthIndex && i != kAdtsCrcIndex) out.push_back(l[i]);
    return out;
}

// A block's element list: a single channel element gives id, tag, pulse
// flag, gain-control flag and the id of the next element; a channel pair
// gives id, tag, common_window, the M/S values and then the two flags of
// each channel.
List comparable_stc(const List& l) {
    List out;
    size_t i = 0;
    while (i < l.size()) {
        if (l[i] == kIdSce && i + 1 < l.size()) {
            out.insert(out.end(), l.begin() + long(i), l.begin() + long(i) + 2);
            i += 5;
        } else if (l[i] == kIdCpe && l.size() - i >= 7) {
            out.insert(out.end(), l.begin() + long(i), l.end() - 4);
            i = l.size();
        } else {
            out.push_back(l[i]);
            ++i;
        }
    }
    return out;
}

[[noreturn]] void report(const char* what, int stream, size_t list, const List& a, const List& b) {
    std::fprintf(stderr, "round trip: %s in stream %s, list %zu (%zu vs %zu values)\n", what, kStreamNames[stream],
                 list, a.size(), b.size());
    for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
        const bool same = i < a.size() && i < b.size() && a[i] == b[i];
        if (same) continue;
        std::fprintf(stderr, "  first difference at value %zu: original %d, rebuilt %d\n", i,
                     i < a.size() ? a[i] : -99999, i < b.size() ? b[i] : -99999);
        break;
    }
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const RunOptions options{};
    std::vector<StreamEvent> original_log;
    const Compressed original = compress_bytes(data, size, options, &original_log);
    if (original.status != 0) return 0;  // refused, or stopped on a frame error
    if (!original.written || !container_is_well_formed(original.container)) std::abort();

    const Rebuilt rebuilt = decompress_bytes(original.container.data(), original.container.size(), options);
    if (rebuilt.status != 0 || !rebuilt.written) {
        std::fprintf(stderr, "round trip: the container of a clean compression does not decompress (status %d)\n",
                     rebuilt.status);
        std::abort();
    }
    std::vector<StreamEvent> rebuilt_log;
    const Compressed again = compress_bytes(rebuilt.aac.data(), rebuilt.aac.size(), options, &rebuilt_log);
    if (again.status != 0) {
        std::fprintf(stderr, "round trip: the rebuilt file does not compress cleanly (status %d)\n", again.status);
        std::abort();
    }

    const auto a = lists_by_stream(original_log);
    const auto b = lists_by_stream(rebuilt_log);
    for (int s = 0; s < kNumStreams; ++s) {
        if (a[s].size() != b[s].size()) report("list count differs", s, std::min(a[s].size(), b[s].size()), {}, {});
        for (size_t i = 0; i < a[s].size(); ++i) {
            List x = a[s][i], y = b[s][i];
            if (s == ADTS) {
                x = comparable_adts(x);
                y = comparable_adts(y);
            } else if (s == STC) {
                x = comparable_stc(x);
                y = comparable_stc(y);
            }
            if (x != y) report("values differ", s, i, x, y);
        }
    }
    return 0;
}
