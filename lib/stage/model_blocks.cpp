#include "stage/model_blocks.h"

#include <cstddef>
#include <mutex>
#include <tuple>
#include <type_traits>

#include "model/element_models.h"
#include "model/flag_list_model.h"
#include "model/scalefactor_model.h"
#include "model/section_model.h"
#include "model/spectrum_model.h"
#include "model/strong_spectrum.h"

namespace brevane {

namespace {

// Blocks kept per model kind: as many as a compression's runs keep at once
// (the run, its frame check, the container's check, segments coded side by
// side), so that the next compression allocates none.
constexpr size_t kKept = 8;

template <typename M>
struct Shelf {
    static_assert(std::is_trivially_copyable_v<M>, "a model block is set by copying");
    M* blocks[kKept] = {};
    size_t count = 0;
};

// One store for the process, so that the threads a run starts and ends
// find the blocks of the runs before them.
struct Shelves {
    std::mutex lock;
    std::tuple<Shelf<ElementModels>, Shelf<SpectrumModel>, Shelf<ScalefactorModel>, Shelf<SectionModel>,
               Shelf<FlagListModel>, Shelf<StrongSpectrumModel>, Shelf<StrongScalefactorModel>>
        kinds;
};

Shelves& shelves() {
    // Never destroyed: blocks may still come back while the process ends.
    static Shelves* const store = new Shelves;
    return *store;
}

// Takes a kept block, or nullptr when there is none.
template <typename M>
M* take_block() {
    Shelves& s = shelves();
    const std::lock_guard<std::mutex> hold(s.lock);
    Shelf<M>& shelf = std::get<Shelf<M>>(s.kinds);
    return shelf.count > 0 ? shelf.blocks[--shelf.count] : nullptr;
}

// The fresh model, made once.
template <typename M>
const M& fresh() {
    static const std::unique_ptr<const M> model = std::make_unique<const M>();
    return *model;
}

}  // namespace

template <typename M>
void ModelRecycler<M>::operator()(M* m) const noexcept {
    {
        Shelves& s = shelves();
        const std::lock_guard<std::mutex> hold(s.lock);
        Shelf<M>& shelf = std::get<Shelf<M>>(s.kinds);
        if (shelf.count < kKept) {
            shelf.blocks[shelf.count++] = m;
            return;
        }
    }
    delete m;
}

template <typename M>
ModelPtr<M> model_copy(const M& m) {
    if (M* block = take_block<M>()) {
        *block = m;
        return ModelPtr<M>(block);
    }
    return ModelPtr<M>(new M(m));
}

template <typename M>
ModelPtr<M> fresh_model() {
    return model_copy(fresh<M>());
}

template <typename M>
void reset_model(M& m) {
    m = fresh<M>();
}

#define BREVANE_MODEL_BLOCKS(M)                        \
    template struct ModelRecycler<M>;                  \
    template ModelPtr<M> model_copy<M>(const M&);      \
    template ModelPtr<M> fresh_model<M>();             \
    template void reset_model<M>(M&);
BREVANE_MODEL_BLOCKS(ElementModels)
BREVANE_MODEL_BLOCKS(SpectrumModel)
BREVANE_MODEL_BLOCKS(ScalefactorModel)
BREVANE_MODEL_BLOCKS(SectionModel)
BREVANE_MODEL_BLOCKS(FlagListModel)
BREVANE_MODEL_BLOCKS(StrongSpectrumModel)
BREVANE_MODEL_BLOCKS(StrongScalefactorModel)
#undef BREVANE_MODEL_BLOCKS

}  // namespace brevane
