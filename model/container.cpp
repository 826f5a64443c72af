#include "model/container.h"

#include "common/run_context.h"

namespace brevane {

// Placeholder until the container writer lands.
int write_container(RunContext&, std::FILE* const*, int) { return 0; }

}  // namespace brevane
