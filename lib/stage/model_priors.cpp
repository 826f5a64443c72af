#include "stage/model_priors.h"

#include <zstd.h>

#include <cstring>
#include <memory>

#include "model/prior_visit.h"
#include "stage/run_context.h"

namespace brevane {

// The embedded table (a zstd frame), made from lib/model/priors/gen2.bin at build
// time.
extern const unsigned char kPriorsTable[];
extern const size_t kPriorsTableSize;
// The strong level's (lib/model/priors/strong.bin for revision 1,
// strong2.bin for revision 2), likewise.
extern const unsigned char kStrongPriorsTable[];
extern const size_t kStrongPriorsTableSize;
extern const unsigned char kStrong2PriorsTable[];
extern const size_t kStrong2PriorsTableSize;

namespace {

constexpr uint8_t kPriorsMagic[4] = {'B', 'R', 'V', 'P'};
constexpr uint8_t kStrongPriorsMagic[4] = {'B', 'R', 'V', 'S'};
constexpr uint8_t kPriorsVersion = 1;

// Each model's part of the table: a bit model as its probability (16 bits)
// and count (8 bits, at most kPriorCountCap); a row's point likewise; a
// strong counter as its two probabilities and its count (at most
// kStrongPriorCountCap); a weight as 32 bits. Little-endian.
struct Writer {
    std::vector<uint8_t>& out;
    void u16(uint32_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    void operator()(BitModel* m, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            u16(m[i].p);
            out.push_back(uint8_t(m[i].n < kPriorCountCap ? m[i].n : kPriorCountCap));
        }
    }
    void operator()(DualCounter* c, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            u16(c[i].fast);
            u16(c[i].slow);
            out.push_back(uint8_t(c[i].n < kStrongPriorCountCap ? c[i].n : kStrongPriorCountCap));
        }
    }
    void operator()(SsePoint* s, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            u16(s[i].point);
            out.push_back(uint8_t(s[i].count < kPriorCountCap ? s[i].count : kPriorCountCap));
        }
    }
    void operator()(int16_t* w, size_t n) {
        for (size_t i = 0; i < n; ++i) u16(uint16_t(w[i]));
    }
    void operator()(int32_t* w, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const uint32_t v = uint32_t(w[i]);
            u16(v & 0xFFFF);
            u16(v >> 16);
        }
    }
};

struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    bool ok = true;
    bool take(size_t n) {
        if (size_t(end - p) < n) ok = false;
        return ok;
    }
    uint32_t u16() {
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        p += 2;
        return v;
    }
    void operator()(BitModel* m, size_t n) {
        if (!take(3 * n)) return;
        for (size_t i = 0; i < n; ++i) {
            m[i].p = uint16_t(u16());
            m[i].n = *p++;
        }
    }
    void operator()(DualCounter* c, size_t n) {
        if (!take(5 * n)) return;
        for (size_t i = 0; i < n; ++i) {
            c[i].fast = uint16_t(u16());
            c[i].slow = uint16_t(u16());
            c[i].n = *p++;
        }
    }
    void operator()(SsePoint* s, size_t n) {
        if (!take(3 * n)) return;
        for (size_t i = 0; i < n; ++i) {
            s[i].point = uint16_t(u16());
            s[i].count = *p++;
        }
    }
    void operator()(int16_t* w, size_t n) {
        if (!take(2 * n)) return;
        for (size_t i = 0; i < n; ++i) w[i] = int16_t(uint16_t(u16()));
    }
    void operator()(int32_t* w, size_t n) {
        if (!take(4 * n)) return;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t lo = u16();
            w[i] = int32_t(lo | u16() << 16);
        }
    }
};

template <typename F>
void visit_run(RunContext& ctx, F& f) {
    visit_priors(*ctx.models.element_models, f);
    visit_priors(*ctx.models.spectrum_model, f);
    visit_priors(*ctx.models.scalefactor_model, f);
    visit_priors(*ctx.models.section_model, f);
    visit_priors(*ctx.models.flag_model, f);
}

void make_models(RunContext& ctx) {
    run_model(ctx, ctx.models.element_models);
    run_model(ctx, ctx.models.spectrum_model);
    run_model(ctx, ctx.models.scalefactor_model);
    run_model(ctx, ctx.models.section_model);
    run_model(ctx, ctx.models.flag_model);
}

}  // namespace

std::vector<uint8_t> save_priors(RunContext& ctx) {
    make_models(ctx);
    std::vector<uint8_t> out(kPriorsMagic, kPriorsMagic + 4);
    out.push_back(kPriorsVersion);
    Writer w{out};
    visit_run(ctx, w);
    return out;
}

bool apply_priors(RunContext& ctx, const uint8_t* bytes, size_t n) {
    if (n < 5 || std::memcmp(bytes, kPriorsMagic, 4) != 0 || bytes[4] != kPriorsVersion) return false;
    make_models(ctx);
    Reader r{bytes + 5, bytes + n};
    visit_run(ctx, r);
    return r.ok && r.p == r.end;
}

namespace {

// An embedded table, uncompressed (empty when the build has none).
std::vector<uint8_t> unpack_table(const unsigned char* packed, size_t packed_size) {
    std::vector<uint8_t> out;
    if (packed_size == 0) return out;
    const unsigned long long size = ZSTD_getFrameContentSize(packed, packed_size);
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > (64u << 20)) return out;
    out.resize(size_t(size));
    const size_t got = ZSTD_decompress(out.data(), out.size(), packed, packed_size);
    if (ZSTD_isError(got) || got != out.size()) out.clear();
    return out;
}

}  // namespace

const std::vector<uint8_t>& shipped_priors() {
    static const std::vector<uint8_t> table = unpack_table(kPriorsTable, kPriorsTableSize);
    return table;
}

const std::vector<uint8_t>& shipped_strong_priors(uint8_t revision) {
    static const std::vector<uint8_t> table = unpack_table(kStrongPriorsTable, kStrongPriorsTableSize);
    static const std::vector<uint8_t> table2 = unpack_table(kStrong2PriorsTable, kStrong2PriorsTableSize);
    return revision == kStrongShaped ? table2 : table;
}

std::vector<uint8_t> save_strong_priors(const StrongSpectrumModel& model) {
    StrongSpectrumModel m = model;
    std::vector<uint8_t> out(kStrongPriorsMagic, kStrongPriorsMagic + 4);
    out.push_back(kPriorsVersion);
    Writer w{out};
    visit_priors(m, w);
    return out;
}

bool apply_strong_priors(StrongSpectrumModel& m, const uint8_t* bytes, size_t n) {
    if (n < 5 || std::memcmp(bytes, kStrongPriorsMagic, 4) != 0 || bytes[4] != kPriorsVersion) return false;
    Reader r{bytes + 5, bytes + n};
    visit_priors(m, r);
    return r.ok && r.p == r.end;
}

namespace {

// The second generation's models as every run starts them: fresh, with the
// shipped priors set. Made once (like the rate tables) and copied into each
// run, which costs a copy instead of a walk of the priors per run.
struct StartingModels {
    ElementModels element;
    SpectrumModel spectrum;
    ScalefactorModel scalefactor;
    SectionModel section;
    FlagListModel flag;
};

const StartingModels& starting_models() {
    static const std::unique_ptr<const StartingModels> models = [] {
        RunContext run;
        make_models(run);
        const std::vector<uint8_t>& table = shipped_priors();
        if (!table.empty()) apply_priors(run, table.data(), table.size());
        auto m = std::make_unique<StartingModels>();
        m->element = *run.models.element_models;
        m->spectrum = *run.models.spectrum_model;
        m->scalefactor = *run.models.scalefactor_model;
        m->section = *run.models.section_model;
        m->flag = *run.models.flag_model;
        return std::unique_ptr<const StartingModels>(std::move(m));
    }();
    return *models;
}

}  // namespace

// Copied only when a run first codes with a model: a short run, or one that
// fails early, copies little or nothing of the 1.6 MB.
void take_model(RunContext& ctx, ModelPtr<ElementModels>& slot) {
    slot = ctx.models.from_priors ? model_copy(starting_models().element) : fresh_model<ElementModels>();
}
void take_model(RunContext& ctx, ModelPtr<SpectrumModel>& slot) {
    slot = ctx.models.from_priors ? model_copy(starting_models().spectrum) : fresh_model<SpectrumModel>();
}
void take_model(RunContext& ctx, ModelPtr<ScalefactorModel>& slot) {
    slot = ctx.models.from_priors ? model_copy(starting_models().scalefactor) : fresh_model<ScalefactorModel>();
}
void take_model(RunContext& ctx, ModelPtr<SectionModel>& slot) {
    slot = ctx.models.from_priors ? model_copy(starting_models().section) : fresh_model<SectionModel>();
}
void take_model(RunContext& ctx, ModelPtr<FlagListModel>& slot) {
    slot = ctx.models.from_priors ? model_copy(starting_models().flag) : fresh_model<FlagListModel>();
}

namespace {

// A strong model of a warm revision as a segment starts it: the shipped
// priors of that revision set (fresh when the build has none).
std::unique_ptr<const StrongSpectrumModel> make_starting_strong_model(uint8_t revision) {
    auto m = std::make_unique<StrongSpectrumModel>();
    m->revision = revision;
    const std::vector<uint8_t>& table = shipped_strong_priors(revision);
    if (!table.empty() && !apply_strong_priors(*m, table.data(), table.size())) {
        *m = StrongSpectrumModel{};
        m->revision = revision;
    }
    return m;
}

const StrongSpectrumModel& starting_strong_model(uint8_t revision) {
    static const std::unique_ptr<const StrongSpectrumModel> warm = make_starting_strong_model(kStrongWarm);
    static const std::unique_ptr<const StrongSpectrumModel> shaped = make_starting_strong_model(kStrongShaped);
    return revision == kStrongShaped ? *shaped : *warm;
}

}  // namespace

uint8_t strong_revision(int generation) {
    return generation >= kStrongShapedFrom ? kStrongShaped : generation >= kStrongWarmFrom ? kStrongWarm : kStrongCold;
}

void take_model(RunContext& ctx, ModelPtr<StrongSpectrumModel>& slot) {
    const uint8_t revision = strong_revision(ctx.options.generation);
    if (revision == kStrongCold) {
        slot = fresh_model<StrongSpectrumModel>();
        return;
    }
    if (!ctx.strong_prior_override) {
        slot = model_copy(starting_strong_model(revision));
        return;
    }
    slot = fresh_model<StrongSpectrumModel>();
    slot->revision = revision;
    const std::vector<uint8_t>& table = *ctx.strong_prior_override;
    if (!table.empty()) apply_strong_priors(*slot, table.data(), table.size());
}

void start_models(RunContext& ctx) {
    CodingModels& m = ctx.models;
    m.as_started = true;
    m.from_priors = false;
    if (ctx.options.generation < 2) return;
    if (ctx.prior_override) {
        make_models(ctx);
        if (!ctx.prior_override->empty()) apply_priors(ctx, ctx.prior_override->data(), ctx.prior_override->size());
        return;
    }
    // The blocks held go back to the store; each model is taken again from
    // the starting ones when the run first codes with it.
    m.element_models.reset();
    m.spectrum_model.reset();
    m.scalefactor_model.reset();
    m.section_model.reset();
    m.flag_model.reset();
    m.from_priors = true;
}

}  // namespace brevane
