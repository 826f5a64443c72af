#pragma once
// Warm priors of the second model generation: the state its models start
// from, trained offline (tools/train_priors.sh) and shipped with the build
// (lib/model/priors/gen2.bin, a zstd frame embedded at build time). The table
// belongs to the coded form: a retrained table is a new format version.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "stage/model_blocks.h"

namespace brevane {

struct RunContext;

// Largest adaptation count a model keeps from its prior, so that it still
// follows the file at a good pace.
constexpr int kPriorCountCap = 60;
// The same for the strong level's counters.
constexpr int kStrongPriorCountCap = 30;

// Starts the models of a run: in the second generation from the shipped
// priors, each set when the run first codes with it (run_model), or from
// ctx.prior_override at once; nothing for the first.
void start_models(RunContext& ctx);

// Sets a model the run has not taken yet: a copy of the starting model when
// start_models asked for the shipped priors, else a fresh one.
void take_model(RunContext& ctx, ModelPtr<ElementModels>& slot);
void take_model(RunContext& ctx, ModelPtr<SpectrumModel>& slot);
void take_model(RunContext& ctx, ModelPtr<ScalefactorModel>& slot);
void take_model(RunContext& ctx, ModelPtr<SectionModel>& slot);
void take_model(RunContext& ctx, ModelPtr<FlagListModel>& slot);
// The strong model: from format version 4 on, from the shipped strong
// priors of its revision (or ctx.strong_prior_override): kStrongWarm in
// version 4, kStrongShaped from version 5; before, fresh (revision
// kStrongCold). A segment takes it afresh.
uint8_t strong_revision(int generation);
void take_model(RunContext& ctx, ModelPtr<StrongSpectrumModel>& slot);

// The run's model in slot (one of ctx.models'), taken when first asked for.
template <typename M>
M& run_model(RunContext& ctx, ModelPtr<M>& slot) {
    if (!slot) take_model(ctx, slot);
    return *slot;
}

// The models of a run in the priors format (not compressed), for the
// trainer; and the other way round (false when the bytes do not fit the
// models).
std::vector<uint8_t> save_priors(RunContext& ctx);
bool apply_priors(RunContext& ctx, const uint8_t* bytes, size_t n);
// The same for the strong model (a table of its own).
std::vector<uint8_t> save_strong_priors(const StrongSpectrumModel& m);
bool apply_strong_priors(StrongSpectrumModel& m, const uint8_t* bytes, size_t n);

// The shipped table, uncompressed (decoded once; empty when the build has
// none).
const std::vector<uint8_t>& shipped_priors();
// The strong level's of a revision (kStrongWarm or kStrongShaped), likewise.
const std::vector<uint8_t>& shipped_strong_priors(uint8_t revision);

}  // namespace brevane
