#include "stage/element_stream.h"

#include <algorithm>
#include <cstring>

#include "model/element_coding.h"
#include "model/spectrum_model.h"
#include "stage/model_priors.h"
#include "stage/run_context.h"

namespace brevane {

namespace {

// The spectral model the next spectrum is coded with.
SpectrumModel& spectrum_model_of(RunContext& ctx) {
    if (!ctx.models.lfe_spectrum) {
        return run_model(ctx, ctx.models.spectrum_model);
    }
    if (!ctx.models.lfe_spectrum_model) ctx.models.lfe_spectrum_model = fresh_model<SpectrumModel>();
    return *ctx.models.lfe_spectrum_model;
}

// One spectral list, with the model of the run's level.
void code_spectral_list(RunContext& ctx, int stream, int32_t* values, int count) {
    const int first = stream == QMDCT_0 ? 1 : 0;
    if (ctx.options.level == kLevelStrong && !ctx.models.lfe_spectrum) {
        StrongSpectrumModel& strong = run_model(ctx, ctx.models.strong_spectrum);
        code_strong_spectrum(spectrum_model_of(ctx), strong, ctx.streams[stream].coder, values, count, first,
                             ctx.models.channel_in_frame, ctx.models.strong_shape);
        return;
    }
    code_spectrum(spectrum_model_of(ctx), ctx.streams[stream].coder, values, count, first);
}

// The second generation codes section data as sections and scalefactors as
// values, against the shape and band map the parser or writer set; the
// lists' lengths follow from them.
bool coded_by_shape(const RunContext& ctx, int stream) {
    return (stream == SCF || stream == SBN) && ctx.options.generation >= 2;
}

int code_by_shape(RunContext& ctx, int stream, ElementStream& st, int count) {
    if (stream == SBN) {
        SectionModel& model = run_model(ctx, ctx.models.section_model);
        ctx.models.section_shape.slot = ctx.models.sections_in_frame++;
        return code_section_values(model, ctx.models.section_shape, st.coder, st.values, count);
    }
    ScalefactorModel& model = run_model(ctx, ctx.models.scalefactor_model);
    ctx.models.scalefactor_bands.slot = ctx.models.channel_in_frame++;
    if (scalefactors_after_spectrum(ctx.options)) {
        if (!ctx.models.strong_scalefactor) ctx.models.strong_scalefactor = fresh_model<StrongScalefactorModel>();
        return code_strong_scalefactor_list(model, *ctx.models.strong_scalefactor, ctx.models.scalefactor_bands,
                                            st.coder, st.values, count);
    }
    return code_scalefactor_list(model, ctx.models.scalefactor_bands, st.coder, st.values, count);
}

// One list of a list stream that is not coded by shape; the second
// generation codes the element flags (STC) with a model of its own.
int code_list(RunContext& ctx, ElementStream& st, int stream, int count) {
    if (stream == STC && ctx.options.generation >= 2) {
        return code_flag_list(run_model(ctx, ctx.models.flag_model), st.coder, st.values, count, st.history);
    }
    return code_stream_list(run_model(ctx, ctx.models.element_models), ctx.models.coding, st.coder, st.values, count,
                            st.history, stream);
}

}  // namespace

const char* const kStreamNames[kNumStreams] = {"ADTS", "FAACStr", "STC", "GG",      "ICSI",
                                               "SBN",  "SCF",     "TNS", "QMDCT_0", "QMDCT_1"};

namespace {
// An over-long list is carried as lists of kMaxListLength values followed by
// its last part; no valid list needs more than this many parts.
constexpr int kMaxListParts = 16;
}  // namespace

// The history is the stream's previous list as a whole: positions past its
// length keep what longer lists before it left there. Coding writes only the
// positions below the list's length (coded or decoded), so copying that part
// keeps history and values equal everywhere without copying all of it.
void keep_as_history(ElementStream& st, int written) {
    if (written > kListCapacity) written = kListCapacity;
    if (written > 0) std::memcpy(st.history, st.values, sizeof(int32_t) * static_cast<size_t>(written));
}

void push_value(RunContext& ctx, int stream, int32_t value) {
    ElementStream& st = ctx.streams[stream];
    if (ctx.stream_log) ctx.stream_log->push_back({int8_t(stream), false, value});
    st.values[st.count++] = value;
    if (is_list_stream(stream) && st.count == kMaxListLength) flush_stream(ctx, stream);
}

void push_values(RunContext& ctx, int stream, const int16_t* values, int n) {
    if (is_spectral(stream)) {
        // Spectral lists are never flushed early: one plain copy.
        ElementStream& st = ctx.streams[stream];
        if (n > kListCapacity - st.count) n = kListCapacity - st.count;
        for (int i = 0; i < n; ++i) st.values[st.count + i] = values[i];
        if (ctx.stream_log)
            for (int i = 0; i < n; ++i) ctx.stream_log->push_back({int8_t(stream), false, values[i]});
        st.count += n;
        return;
    }
    for (int i = 0; i < n; ++i) push_value(ctx, stream, values[i]);
}

void flush_stream(RunContext& ctx, int stream) {
    ElementStream& st = ctx.streams[stream];
    if (ctx.stream_log) ctx.stream_log->push_back({int8_t(stream), true, st.count});
    int written = st.count;
    if (is_spectral(stream)) {
        code_spectral_list(ctx, stream, st.values, st.count);
    } else if (coded_by_shape(ctx, stream)) {
        written = code_by_shape(ctx, stream, st, st.count);
    } else {
        const int n = code_list(ctx, st, stream, st.count);
        if (n > written) written = n;
    }
    if (ctx.replay.sink) {
        const int n = is_spectral(stream) ? st.count : written;
        ctx.replay.sink->replay.lists[stream].emplace_back(st.values, st.values + n);
    }
    keep_as_history(st, written);
    st.count = 0;
}

std::span<const int32_t> decode_stream_list(RunContext& ctx, int stream) {
    ElementStream& st = ctx.streams[stream];
    std::vector<int32_t>& out = ctx.decoded[stream];
    out.clear();
    // Room for a list of one part, made when a run first decodes (a run
    // that only codes needs none); clear() keeps it, and a longer list
    // makes it grow once.
    if (out.capacity() == 0) out.reserve(kMaxListLength + 1);
    if (ctx.replay.active) {
        // The parts of an over-long list, joined as decoding joins them.
        std::deque<std::vector<int32_t>>& queue = ctx.replay.lists[stream];
        for (;;) {
            if (queue.empty()) {
                // The identification element may be absent; any other list
                // missing means the rebuild went out of step.
                if (stream != FAACStr || !out.empty()) ctx.stream_corrupt = true;
                break;
            }
            const size_t n = queue.front().size();
            out.insert(out.end(), queue.front().begin(), queue.front().end());
            queue.pop_front();
            if (n != size_t(kMaxListLength)) break;
        }
        return out;
    }
    if (coded_by_shape(ctx, stream)) {
        const int n = code_by_shape(ctx, stream, st, 0);
        keep_as_history(st, n);
        out.insert(out.end(), st.values, st.values + n);
        return out;
    }
    for (int part = 0;; ++part) {
        const int n = code_list(ctx, st, stream, 256);
        keep_as_history(st, n);
        out.insert(out.end(), st.values, st.values + n);
        if (n != kMaxListLength) break;
        if (part + 1 >= kMaxListParts) {
            ctx.stream_corrupt = true;
            break;
        }
    }
    return out;
}

std::span<const int32_t> decode_spectrum_list(RunContext& ctx, int stream) {
    ElementStream& st = ctx.streams[stream];
    if (ctx.replay.active) {
        std::deque<std::vector<int32_t>>& queue = ctx.replay.lists[stream];
        size_t n = 0;
        if (queue.empty()) {
            ctx.stream_corrupt = true;
        } else {
            n = std::min(queue.front().size(), size_t(kListCapacity));
            std::copy(queue.front().begin(), queue.front().begin() + std::ptrdiff_t(n), st.values);
            queue.pop_front();
        }
        std::fill(st.values + n, st.values + kListCapacity, 0);
        return {st.values, static_cast<size_t>(kListCapacity)};
    }
    code_spectral_list(ctx, stream, st.values, kListCapacity);
    keep_as_history(st, kListCapacity);
    return {st.values, static_cast<size_t>(kListCapacity)};
}

}  // namespace brevane
