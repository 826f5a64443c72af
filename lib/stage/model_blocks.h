#pragma once
// Storage of a run's models, kept for reuse. The models of one run take
// about 1.6 MB; a process that runs many short runs one after another (a
// program embedding the library, the fuzz targets, the check that rebuilds
// what compression wrote) would otherwise allocate and clear that much for
// every run and every segment. A block given back goes to a small store of
// the process (a few blocks of each kind), and the next run takes it from
// there, on whichever thread; a block is always set to the state asked for
// before it is handed out, so a run never sees what the last one left.
#include <memory>

namespace brevane {

struct ElementModels;
struct SpectrumModel;
struct StrongSpectrumModel;
struct StrongScalefactorModel;
struct ScalefactorModel;
struct SectionModel;
struct FlagListModel;

// Gives a block back to the store (deletes it when the store has enough).
template <typename M>
struct ModelRecycler {
    void operator()(M* m) const noexcept;
};

template <typename M>
using ModelPtr = std::unique_ptr<M, ModelRecycler<M>>;

// A block holding a copy of m.
template <typename M>
ModelPtr<M> model_copy(const M& m);

// A block holding a fresh model (as M{} is).
template <typename M>
ModelPtr<M> fresh_model();

// Sets a block to a fresh model.
template <typename M>
void reset_model(M& m);

}  // namespace brevane
