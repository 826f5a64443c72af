#pragma once
#include <cstdio>
#include <string>

#include "brevane/brevane.hpp"

namespace brevane {

// --list: what a container's header and the heads of its sections say.
void print_listing(std::FILE* out, const std::string& name, const ContainerInfo& info);

}  // namespace brevane
