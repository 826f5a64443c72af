#pragma once
// An input whose frames were taken out of another stream, on the way back:
// the frames' ADTS stream (rebuilt frames and the bytes carried around them)
// is held until the skeleton comes, which then puts it back in its place
// (a transport stream's packets: engine/ts_weave; LOAS frames:
// engine/latm_weave). Calls are per section, never per coded value.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace brevane {

class StreamWeave {
public:
    using Put = std::function<bool(const uint8_t*, size_t)>;
    virtual ~StreamWeave() = default;

    // The layout, once, before anything else.
    virtual bool layout(const uint8_t* bytes, size_t n) = 0;
    // The stream's next bytes; false when there is no layout yet or the
    // stream would outgrow the file.
    bool stream(const uint8_t* bytes, size_t n) {
        if (!have_layout() || n > size_limit() - (dropped_ + stream_.size())) return false;
        stream_.insert(stream_.end(), bytes, bytes + n);
        return fed();
    }
    // The next bytes of a coded track's stream (several tracks; the one
    // stream is track 0); false as for stream, or when there is no such track.
    virtual bool track_stream(size_t track, const uint8_t* bytes, size_t n) {
        return track == 0 && stream(bytes, n);
    }
    // The stream bytes that are not coded frames, as runs (a stream-run
    // section's payload), before the skeleton; false when the weave takes
    // none or they do not fit.
    virtual bool runs(const uint8_t*, size_t) { return false; }
    // The skeleton's next bytes; false when they do not fit (damage: the
    // stream runs short, the file would outgrow its size) or the output
    // refused them.
    virtual bool skeleton(const uint8_t* bytes, size_t n) = 0;
    // Every byte of the file out, every stream byte used.
    virtual bool finished() const = 0;

protected:
    virtual bool have_layout() const = 0;
    // Stream bytes came: a weave that places them as they come (skeleton
    // sections with the segments) goes on; false on damage.
    virtual bool fed() { return true; }
    // Gives back the placed stream bytes once they are many.
    void drop_used() {
        if (used_ < (size_t(1) << 20) || 2 * used_ < stream_.size()) return;
        stream_.erase(stream_.begin(), stream_.begin() + std::ptrdiff_t(used_));
        dropped_ += used_;
        used_ = 0;
    }
    // Most stream bytes the file can hold.
    virtual uint64_t size_limit() const = 0;

    std::vector<uint8_t> stream_;
    size_t used_ = 0;      // stream bytes placed (of those held)
    uint64_t dropped_ = 0; // stream bytes placed and given back
};

}  // namespace brevane
