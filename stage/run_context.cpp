#include "stage/run_context.h"

namespace brevane {

RunContext::RunContext()
    : streams(kNumStreams),
      element_models(std::make_unique<ElementModels>()),
      spectrum_model(std::make_unique<SpectrumModel>()) {
    for (auto& d : decoded) d.reserve(4096);
}

}  // namespace brevane
