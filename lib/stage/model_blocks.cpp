#include "stage/model_blocks.h"

#include <cstddef>
#include <tuple>
#include <type_traits>

#include "model/element_models.h"
#include "model/flag_list_model.h"
#include "model/scalefactor_model.h"
#include "model/section_model.h"
#include "model/spectrum_model.h"

namespace brevane {

namespace {

// Blocks kept per model kind and thread: as many as the runs of one
// compression keep at once (the run, its frame check, the container's
// check and a segment's restart), so that the next compression allocates
// none.
constexpr size_t kKept = 6;

template <typename M>
struct Shelf {
    static_assert(std::is_trivially_copyable_v<M>, "a model block is set by copying");
    M* blocks[kKept] = {};
    size_t count = 0;
};

// Set once the calling thread's shelves are gone (the thread is ending):
// blocks given back then are deleted.
thread_local bool shelves_gone = false;

struct Shelves {
    std::tuple<Shelf<ElementModels>, Shelf<SpectrumModel>, Shelf<ScalefactorModel>, Shelf<SectionModel>,
               Shelf<FlagListModel>>
        kinds;
    Shelves() = default;
    Shelves(const Shelves&) = delete;
    Shelves& operator=(const Shelves&) = delete;
    ~Shelves() {
        shelves_gone = true;
        std::apply([](auto&... shelf) { (empty(shelf), ...); }, kinds);
    }
    template <typename M>
    static void empty(Shelf<M>& shelf) {
        while (shelf.count > 0) delete shelf.blocks[--shelf.count];
    }
};

thread_local Shelves shelves;

template <typename M>
Shelf<M>& shelf() {
    return std::get<Shelf<M>>(shelves.kinds);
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
    if (!shelves_gone) {
        Shelf<M>& s = shelf<M>();
        if (s.count < kKept) {
            s.blocks[s.count++] = m;
            return;
        }
    }
    delete m;
}

template <typename M>
ModelPtr<M> model_copy(const M& m) {
    if (!shelves_gone) {
        Shelf<M>& s = shelf<M>();
        if (s.count > 0) {
            M* block = s.blocks[--s.count];
            *block = m;
            return ModelPtr<M>(block);
        }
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
#undef BREVANE_MODEL_BLOCKS

}  // namespace brevane
