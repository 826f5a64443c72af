#include "model/spectrum_model.h"

#include "common/run_context.h"

namespace brevane {

// Placeholder until the spectral model lands: codes nothing.
void code_spectrum(RunContext&, RangeCoder&, int32_t*, int, int) {}

}  // namespace brevane
