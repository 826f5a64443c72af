#include "model/element_coding.h"

#include "common/run_context.h"

namespace brevane {

// Placeholder until the coding procedures land: codes nothing.
int code_stream_list(RunContext&, RangeCoder&, int32_t*, int count, const int32_t*, int) { return count; }

}  // namespace brevane
