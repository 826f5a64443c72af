#pragma once
#include "brevane/brevane.hpp"

namespace brevane {

// Coding levels: the default, coded with the second generation's models,
// and the strong level, whose spectral lists are coded with the strong
// models (lib/model/strong_spectrum.h). Levels 2 to 4 of the tool and the
// interface are coded as the default, 6 to 8 as the middle one below.
inline constexpr int kLevelDefault = 1;
inline constexpr int kLevelStrong = 9;
// Between them (format version 4 on): the default models for the spectral
// lists, the strong level's for the scalefactors. Levels 5 to 8 code so.
inline constexpr int kLevelMiddle = 5;
// The first format version whose strong level starts each segment from
// trained priors (before it, from neutral ones) and codes a channel's
// scalefactors after its spectrum (before it, the default way).
inline constexpr int kStrongWarmFrom = 4;
// The first format version whose strong level reads the list's shape (mid
// and side bands, short windows, the global gain) and its running
// loudness, with priors of its own.
inline constexpr int kStrongShapedFrom = 5;

// What one run of the engine codes and how: the coded form asked for (and,
// for the fields marked so, what the run decided), and the run's settings.
// Names, output files, verbosity and exit statuses are the tool's; the
// engine only calls the callbacks.
struct RunOptions {
    // The coded form.
    bool dump_blocks = false;      // the ten stream files instead of the container (-m)
    bool headerless = false;       // the headerless form of the first version
    bool static_mode = false;      // -s
    bool tns_in_static = false;    // -t
    double hi_cutoff = 0.0;        // -h, Hz; 0 (or below) means half the sampling rate
    double lo_cutoff = 0.0;        // -l, Hz
    // Set by the run: the layout form (any sequence of elements per frame,
    // named in the STC list), which the container's header records.
    bool layout = false;
    // The model generation of the coded form: 1 as the first containers
    // were made, 2 the second. 0 leaves the choice to the form: compression
    // of the container takes 2, the -m and headerless forms and static mode
    // always take 1; decompression takes what the container says.
    int generation = 0;
    // The coding level (format version 3): kLevelDefault (1), the second
    // generation's models, or kLevelStrong (9), the strong spectral models.
    // Compression at the strong level writes version 3 when no generation is
    // asked for; decompression takes what the header says.
    int level = 1;

    // The run's settings.
    // Compression: check the container by rebuilding from it before it is
    // kept.
    bool verify = true;
    // Set by the priors trainer only: the run codes the whole input on its
    // own context with dependent segments, so that the models it ends with
    // have seen all of it.
    bool train_models = false;
    // Independent segments coded or rebuilt at once. The output is the same
    // whatever the count.
    int threads = 1;
    // Frames of one segment of the self-describing form; 0 leaves it to the
    // coded form (segment_frames_for).
    int segment_frames = 0;
    // Where messages and progress go (none: the run is silent).
    const Callbacks* callbacks = nullptr;
};

// The strong level from version 5 on: both sides set a channel's list
// shape before its spectrum.
inline bool strong_list_shapes(const RunOptions& o) {
    return o.generation >= kStrongShapedFrom && o.level == kLevelStrong;
}

// Frames of a segment when the caller names none: 4096, and four times as
// many at the strong level from version 5 on, whose segments each start
// its models afresh (longer segments lose less to those starts, at the
// price of coarser random access and fewer segments to share among
// threads). Every count is valid in every version.
inline constexpr int kSegmentFrames = 4096;
inline constexpr int kStrongSegmentFrames = 4 * kSegmentFrames;
inline int segment_frames_for(const RunOptions& o) {
    return o.level == kLevelStrong && o.generation >= kStrongShapedFrom ? kStrongSegmentFrames : kSegmentFrames;
}

// Version 4's strong and middle levels code a channel's scalefactors after
// its spectrum, so that they are predicted from the band levels the
// spectrum gives. Both directions ask here.
inline bool scalefactors_after_spectrum(const RunOptions& o) {
    return o.generation >= kStrongWarmFrom && (o.level == kLevelStrong || o.level == kLevelMiddle);
}

}  // namespace brevane
