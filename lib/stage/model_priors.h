#pragma once
// Warm priors of the second model generation: the state its models start
// from, trained offline (tools/train_priors.sh) and shipped with the build
// (lib/model/priors/gen2.bin, a zstd frame embedded at build time). The table
// belongs to the coded form: a retrained table is a new format version.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brevane {

struct RunContext;

// Largest adaptation count a model keeps from its prior, so that it still
// follows the file at a good pace.
constexpr int kPriorCountCap = 60;

// Makes the models a run of the second generation uses and sets them from
// the shipped priors (or from ctx.prior_override); nothing for the first.
void start_models(RunContext& ctx);

// The models of a run in the priors format (not compressed), for the
// trainer; and the other way round (false when the bytes do not fit the
// models).
std::vector<uint8_t> save_priors(RunContext& ctx);
bool apply_priors(RunContext& ctx, const uint8_t* bytes, size_t n);

// The shipped table, uncompressed (decoded once; empty when the build has
// none).
const std::vector<uint8_t>& shipped_priors();

}  // namespace brevane
