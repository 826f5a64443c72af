#include "engine/ts_weave.h"

#include <algorithm>

#include "container/sample_map.h"
#include "syntax/ts_packet.h"

namespace brevane {

bool TsWeave::layout(const uint8_t* bytes, size_t n) {
    if (have_layout_ || !decode_ts_layout(bytes, n, layout_, tracks_form_, kMaxCodedTracks)) return false;
    have_layout_ = true;
    unit_.reserve(size_t(layout_.unit));
    if (tracks_form_) {
        streams_.resize(layout_.pids.size());
        track_used_.assign(layout_.pids.size(), 0);
    } else {
        layout_.pids.assign(1, uint16_t(layout_.pid));
    }
    return true;
}

bool TsWeave::track_stream(size_t track, const uint8_t* bytes, size_t n) {
    if (!tracks_form_) return track == 0 && stream(bytes, n);
    if (!have_layout_ || joined_ || track >= streams_.size() || n > layout_.size - held_) return false;
    streams_[track].insert(streams_[track].end(), bytes, bytes + n);
    held_ += n;
    return true;
}

bool TsWeave::runs(const uint8_t* bytes, size_t n) {
    if (!tracks_form_ || !have_layout_ || joined_) return false;
    std::vector<TsStreamRun> more;
    size_t at = 0;
    if (!decode_stream_runs(bytes, n, streams_.size(), more, at) || n - at > layout_.size - held_) return false;
    // Track by track, each track's runs in order and apart.
    for (const TsStreamRun& r : more) {
        if (!runs_.empty()) {
            const TsStreamRun& last = runs_.back();
            if (r.track < last.track || (r.track == last.track && r.offset < last.offset + last.length)) return false;
        }
        runs_.push_back(r);
    }
    run_bytes_.insert(run_bytes_.end(), bytes + at, bytes + n);
    held_ += n - at;
    return true;
}

bool TsWeave::join_tracks() {
    joined_ = true;
    size_t next_run = 0;
    uint64_t run_at = 0;  // the next run's bytes in run_bytes_
    for (size_t t = 0; t < streams_.size(); ++t) {
        std::vector<uint8_t> frames = std::move(streams_[t]);
        std::vector<uint8_t>& joined = streams_[t];
        joined.clear();
        size_t taken = 0;  // of the frames' bytes
        for (; next_run < runs_.size() && runs_[next_run].track == t; ++next_run) {
            const TsStreamRun& r = runs_[next_run];
            // The frames in front of the run.
            const uint64_t before = r.offset - joined.size();
            if (before > frames.size() - taken) return false;
            joined.insert(joined.end(), frames.begin() + std::ptrdiff_t(taken),
                          frames.begin() + std::ptrdiff_t(taken + before));
            taken += size_t(before);
            joined.insert(joined.end(), run_bytes_.begin() + std::ptrdiff_t(run_at),
                          run_bytes_.begin() + std::ptrdiff_t(run_at + r.length));
            run_at += r.length;
        }
        joined.insert(joined.end(), frames.begin() + std::ptrdiff_t(taken), frames.end());
    }
    const bool all_placed = next_run == runs_.size();
    runs_.clear();
    run_bytes_.clear();
    run_bytes_.shrink_to_fit();
    return all_placed;
}

bool TsWeave::finished() const {
    if (!have_layout_ || out_ != layout_.size || wanted_ > 0 || skeleton_at_ != skeleton_.size()) return false;
    if (!tracks_form_) return used_ == stream_.size();
    if (!joined_) return false;
    for (size_t t = 0; t < streams_.size(); ++t)
        if (track_used_[t] != streams_[t].size()) return false;
    return true;
}

bool TsWeave::pass(const uint8_t* bytes, size_t n) {
    if (n == 0) return true;
    if (!put_(bytes, n)) return false;
    out_ += n;
    return true;
}

bool TsWeave::skeleton(const uint8_t* bytes, size_t n) {
    if (!have_layout_) return false;
    if (tracks_form_ && !joined_ && !join_tracks()) return false;
    // The placed bytes given back once they are many.
    if (skeleton_at_ == skeleton_.size() || (skeleton_at_ >= (size_t(1) << 16) && 2 * skeleton_at_ >= skeleton_.size())) {
        skeleton_.erase(skeleton_.begin(), skeleton_.begin() + std::ptrdiff_t(skeleton_at_));
        skeleton_at_ = 0;
    }
    skeleton_.insert(skeleton_.end(), bytes, bytes + n);
    return run();
}

bool TsWeave::run() {
    const uint64_t unit = layout_.unit;
    const size_t prefix = size_t(unit) - kTsPacketBytes;
    const uint64_t packets_end = layout_.start + (layout_.size - layout_.start) / unit * unit;
    const uint16_t* pids = layout_.pids.data();
    const size_t count = layout_.pids.size();
    for (;;) {
        if (wanted_ > 0) {
            // The open packet's stream bytes.
            const std::vector<uint8_t>& stream = tracks_form_ ? streams_[wanted_track_] : stream_;
            size_t& used = tracks_form_ ? track_used_[wanted_track_] : used_;
            // Tracks: every stream is in; one PID: the rest comes later.
            if (wanted_ > stream.size() - used) return !tracks_form_;
            unit_.insert(unit_.end(), stream.begin() + std::ptrdiff_t(used),
                         stream.begin() + std::ptrdiff_t(used + wanted_));
            used += wanted_;
            wanted_ = 0;
            if (!pass(unit_.data(), unit_.size())) return false;
            unit_.clear();
            if (!tracks_form_) drop_used();
            continue;
        }
        if (skeleton_at_ == skeleton_.size()) return true;
        const uint8_t* bytes = skeleton_.data() + skeleton_at_;
        const size_t n = skeleton_.size() - skeleton_at_;
        size_t at = 0;
        const uint64_t here = out_ + unit_.size();
        // In front of the first packet, or behind the last whole one: as it is.
        if (here < layout_.start || here >= packets_end) {
            if (!unit_.empty()) return false;
            const uint64_t to = here < layout_.start ? layout_.start : layout_.size;
            const size_t k = size_t(std::min<uint64_t>(n, to - here));
            if (k == 0 || !pass(bytes, k)) return false;
            skeleton_at_ += k;
            continue;
        }
        // A packet: its skeleton bytes up to where its PID's stream starts.
        int start = -1;
        size_t track = 0;
        while (at < n) {
            unit_.push_back(bytes[at++]);
            if (unit_.size() <= prefix) continue;
            start = ts_es_start_of(unit_.data() + prefix, unit_.size() - prefix, pids, count, track);
            if (start >= 0) break;
        }
        if (start < 0) {
            skeleton_at_ += at;
            return true;  // the next section goes on with it
        }
        const size_t keep = prefix + size_t(start);
        const size_t more = std::min(keep - unit_.size(), n - at);
        unit_.insert(unit_.end(), bytes + at, bytes + at + more);
        at += more;
        skeleton_at_ += at;
        if (unit_.size() < keep) return true;
        deltas_.back(unit_.data(), keep, prefix);
        wanted_ = size_t(unit) - keep;
        wanted_track_ = track;
        if (wanted_ == 0) {
            if (!pass(unit_.data(), unit_.size())) return false;
            unit_.clear();
        }
    }
}

}  // namespace brevane
