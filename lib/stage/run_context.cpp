#include "stage/run_context.h"


#include <cstring>
#include <mutex>

#include "stage/model_priors.h"

namespace brevane {

struct StreamSet {
    ElementStream at[kNumStreams];
};

namespace {

// Sets kept: as many as a compression's runs hold at once (the run, its
// frame check, the container's check, segments coded side by side).
constexpr size_t kKeptSets = 8;

struct StreamStore {
    std::mutex lock;
    StreamSet* sets[kKeptSets] = {};
    size_t count = 0;
};

StreamStore& stream_store() {
    // Never destroyed: sets may still come back while the process ends.
    static StreamStore* const store = new StreamStore;
    return *store;
}

StreamSet* take_stream_set() {
    StreamStore& store = stream_store();
    StreamSet* set = nullptr;
    {
        const std::lock_guard<std::mutex> hold(store.lock);
        if (store.count > 0) set = store.sets[--store.count];
    }
    if (!set) return new StreamSet;
    for (ElementStream& st : set->at) {
        std::memset(st.values, 0, sizeof st.values);
        std::memset(st.history, 0, sizeof st.history);
        st.count = 0;
        init_encoder(st.coder);
    }
    return set;
}

}  // namespace

void StreamSetRecycler::operator()(StreamSet* set) const noexcept {
    // Only a coder's first output chunk is kept with the set.
    for (ElementStream& st : set->at)
        if (st.coder.chunks.size() > 1) st.coder.chunks.resize(1);
    {
        StreamStore& store = stream_store();
        const std::lock_guard<std::mutex> hold(store.lock);
        if (store.count < kKeptSets) {
            store.sets[store.count++] = set;
            return;
        }
    }
    delete set;
}

RunStreams::RunStreams() : set_(take_stream_set()), at_(set_->at) {}

CodingModels::CodingModels()
    : element_models(fresh_model<ElementModels>()), spectrum_model(fresh_model<SpectrumModel>()) {}

RunContext::RunContext() = default;

RunContext::RunContext(ModelsLater later) : models(later) {}

void restart_models(RunContext& ctx) {
    CodingModels& m = ctx.models;
    // The second generation's models are set from the starting models
    // below (start_models); the first generation's, and those a trainer's
    // priors set, start fresh.
    if (ctx.options.generation < 2 || ctx.prior_override) {
        if (m.element_models) reset_model(*m.element_models);
        if (m.spectrum_model) reset_model(*m.spectrum_model);
    }
    m.lfe_spectrum_model.reset();
    m.lfe_spectrum = false;
    m.strong_spectrum.reset();
    m.strong_scalefactor.reset();
    m.scalefactor_model.reset();
    m.scalefactor_bands = ScalefactorBands{};
    m.section_model.reset();
    m.section_shape = SectionShape{};
    m.flag_model.reset();
    m.sections_in_frame = 0;
    m.channel_in_frame = 0;
    m.coding = CodingState{};
    for (ElementStream& st : ctx.streams) {
        std::memset(st.values, 0, sizeof st.values);
        std::memset(st.history, 0, sizeof st.history);
        st.count = 0;
    }
    for (auto& d : ctx.decoded) d.clear();
    // The second generation's models start from their priors again.
    start_models(ctx);
}

void code_segment_identification(RunContext& ctx) {
    for (const int32_t v : ctx.flags.id_string) push_value(ctx, FAACStr, v);
    flush_stream(ctx, FAACStr);
}

void close_identification(RunContext& ctx) {
    ctx.flags.fill_captured = true;
    const ElementStream& faac = ctx.streams[FAACStr];
    ctx.flags.id_string.assign(faac.values, faac.values + faac.count);
    flush_stream(ctx, FAACStr);
    ctx.flags.fill_flushed = true;
}

void decode_segment_identification(RunContext& ctx) {
    const std::span<const int32_t> values = decode_stream_list(ctx, FAACStr);
    ctx.flags.id_string.assign(values.begin(), values.end());
}

void start_encoding(RunContext& ctx, const RunOptions& options, const std::vector<uint8_t>* prior_override) {
    ctx.options = options;
    ctx.prior_override = prior_override;
    for (int s = 0; s < kNumStreams; ++s) init_encoder(ctx.streams[s].coder);
    start_models(ctx);
    ctx.flags.fill_captured = ctx.options.layout;
}

}  // namespace brevane
