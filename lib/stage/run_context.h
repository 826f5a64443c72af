#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "common/run_options.h"
#include "model/element_models.h"
#include "model/flag_list_model.h"
#include "model/scalefactor_model.h"
#include "model/section_model.h"
#include "model/spectrum_model.h"
#include "model/strong_spectrum.h"
#include "stage/element_stream.h"
#include "stage/model_blocks.h"

namespace brevane {

// One recorded step of an element stream: a value pushed, or the list
// flushed (value then holds the number of values flushed).
struct StreamEvent {
    int8_t stream = 0;
    bool flush = false;
    int32_t value = 0;
};

// Asks for coding models (a run context) without the element and spectral
// models, made later.
struct ModelsLater {};
inline constexpr ModelsLater kModelsLater{};

// Coding state: everything the coding of the streams depends on besides
// the streams themselves (element and spectral models, coding counters, a
// channel stream's section shape and band map). A segment restart
// (restart_models) puts all of it back to how a run starts.
struct CodingModels {
    CodingState coding;
    ModelPtr<ElementModels> element_models;
    ModelPtr<SpectrumModel> spectrum_model;
    // The layout form: LFE channels' spectra are coded with a model of their
    // own (made when the first one comes), so that the shared per-position
    // state links each full-band channel to the one before it. Set while an
    // LFE channel's spectrum is coded.
    ModelPtr<SpectrumModel> lfe_spectrum_model;
    bool lfe_spectrum = false;
    // The strong level: the strong spectral model's own state, beside
    // spectrum_model (which it reads and adapts as the default level does).
    // Taken afresh (take_model) when the run or a segment starts; LFE
    // spectra keep the default.
    ModelPtr<StrongSpectrumModel> strong_spectrum;
    // From version 5 on, the shape of the list the strong model codes next,
    // set by both sides before it (strong_list_shapes).
    StrongListShape strong_shape;
    // The same for the scalefactors, beside scalefactor_model.
    ModelPtr<StrongScalefactorModel> strong_scalefactor;

    // The second model generation: element flags coded with mixed
    // predictions, section data coded as sections and scalefactors as
    // values. The models are made when the run takes that
    // generation; both sides set a channel stream's shape before its
    // section list is coded and its band map before its scalefactor list.
    // The lists of each kind coded in the frame so far give a channel
    // stream's place in it (both reset when a block starts).
    ModelPtr<FlagListModel> flag_model;
    ModelPtr<SectionModel> section_model;
    SectionShape section_shape;
    ModelPtr<ScalefactorModel> scalefactor_model;
    ScalefactorBands scalefactor_bands;
    int sections_in_frame = 0;
    int channel_in_frame = 0;
    // Set by start_models: nothing was decoded since, so a segment that
    // starts now needs no restart (cleared when decoders are primed).
    bool as_started = false;
    // Set by start_models in the second generation (shipped priors): each of
    // the five models above is set from the starting models when the run
    // first codes with it (run_model), so a run that stops early, or never
    // codes a kind, does not pay for its copy.
    bool from_priors = false;

    // With fresh element and spectral models.
    CodingModels();
    // Without them: each is set when the run starts (start_models) or made
    // fresh when first used.
    explicit CodingModels(ModelsLater) {}
};


// What the frames seen so far decide, for the parser and the writers alike:
// the first-use flags (cleared only in static mode, except fill_captured)
// and the identification fill element. A segment restart keeps them.
struct FrameFlags {
    bool first_header_pending = true;
    bool first_element_pending = true;
    bool first_block_pending = true;
    bool fill_captured = false;
    // The identification fill element is taken from the first frame only
    // and coded at its end (the self-describing form); otherwise the first
    // fill element of the run, coded when the run ends.
    bool fill_from_first_frame = false;
    bool fill_flushed = false;
    // The identification element's list, kept from the first frame (by
    // both directions: segments after the first code it again), and, when
    // rebuilding, whether the frame being written repeats it first.
    std::vector<int32_t> id_string;
    bool repeat_id = false;
};

// The check link: rebuilding during compression. A compression run with
// sink set hands every list it codes, as the decoding side will see it, to
// that run; a run with active set takes its lists from lists instead of
// decoding them, so its writers rebuild each frame as decompression will.
struct RunContext;
struct ReplayLink {
    RunContext* sink = nullptr;
    bool active = false;
    std::deque<std::vector<int32_t>> lists[kNumStreams];
};

// The ten element streams of a run (about 83 KB, and a coder's output takes
// 16 KiB chunks). Like the model blocks, the set comes from a small store of
// the process and goes back to it when the run ends, so that many short runs
// one after another do not each allocate and clear fresh memory. A set is
// handed out as a new one is: every list and history zero, every count 0,
// every coder unused (a set that was used before is handed out with each
// coder started as an encoder, its first output chunk kept).
struct StreamSet;
struct StreamSetRecycler {
    void operator()(StreamSet* set) const noexcept;
};
class RunStreams {
public:
    RunStreams();
    ElementStream& operator[](size_t s) { return at_[s]; }
    const ElementStream& operator[](size_t s) const { return at_[s]; }
    ElementStream* begin() { return at_; }
    ElementStream* end() { return at_ + kNumStreams; }
    static constexpr size_t size() { return kNumStreams; }

private:
    std::unique_ptr<StreamSet, StreamSetRecycler> set_;
    ElementStream* at_ = nullptr;
};

// Everything one compression or decompression run keeps: options, the ten
// element streams, the coding state, the frame flags, the check link.
// One process may run many of these, one after another or side by side.
struct RunContext {
    RunOptions options;
    RunStreams streams;  // indexed by StreamId
    CodingModels models;
    FrameFlags flags;
    ReplayLink replay;
    // The trainer's priors (uncompressed), used instead of the shipped ones.
    const std::vector<uint8_t>* prior_override = nullptr;
    // The strong model's, likewise (format version 4 on; the trainer's
    // --strong mode, which takes the other models' shipped priors).
    const std::vector<uint8_t>* strong_prior_override = nullptr;

    // Decompression: the decoded lists of the list streams handed to the writers.
    std::vector<int32_t> decoded[kNumListStreams];
    // Set when a decoded list cannot be valid (corrupt input).
    bool stream_corrupt = false;

    // Test seam: when set, every push_value and flush_stream of the run is
    // recorded here in order (used by the round-trip checks).
    std::vector<StreamEvent>* stream_log = nullptr;

    // Parsing in the layout form: the run that takes the staging of
    // coupling elements' channel streams, which travel whole (made when
    // the first one comes).
    std::unique_ptr<RunContext> coupling_scratch;

    // Fresh models at once (tests that look into them before any coding).
    RunContext();
    // The engine's runs: models set when the run starts (start_encoding,
    // start_models) or made when first used, so that a run never copies
    // fresh models only to overwrite them with the starting ones (the fixed
    // cost of every short call).
    explicit RunContext(ModelsLater);
};

// The one place a coding run starts: the options and priors given, every
// stream's encoder bound, the models made, and (the layout form) every fill
// element captured whole.
void start_encoding(RunContext& ctx, const RunOptions& options, const std::vector<uint8_t>* prior_override);

// Independent segments: the coding state (ctx.models) and the streams'
// lists and histories go back to how a run starts. The rest stays: options,
// frame flags, the check link and the coders (each direction starts those
// per segment).
void restart_models(RunContext& ctx);

// A segment after the first opens its FAACStr stream with the first frame's
// identification list (ctx.flags.id_string, empty when there was none), so that
// its repeats can be rebuilt without the first segment. Compression codes
// it; rebuilding decodes it into ctx.flags.id_string.
void code_segment_identification(RunContext& ctx);
void decode_segment_identification(RunContext& ctx);

// Compression, after a run's first frame: the identification list captured
// from it is coded as the FAACStr list and kept in ctx.flags.id_string; no later
// fill element is captured.
void close_identification(RunContext& ctx);

}  // namespace brevane
