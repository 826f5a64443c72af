#include "model/container.h"

#include "common/run_context.h"

namespace brevane {

// Placeholders until the container writer and reader land.
int write_container(RunContext&, std::FILE* const*, int) { return 0; }

bool read_container(const std::string& path, ContainerData&, std::string& error) {
    error = "Couldn't open input file " + path;
    return false;
}

}  // namespace brevane
