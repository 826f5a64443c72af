#pragma once
#include <cstdio>
#include <string>

#include "engine/list_container.h"

namespace brevane {

// Prints what --list shows of one container (results: stdout).
void print_listing(std::FILE* out, const std::string& name, const ContainerListing& listing);

}  // namespace brevane
