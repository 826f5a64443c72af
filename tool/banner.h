#pragma once
#include <cstdio>

namespace brevane {

// The banner: name and version (--help, --verbose).
void print_banner(std::FILE* out);
// The usage text; program is printed in its second line.
void print_usage(std::FILE* out, const char* program);
// Name, version and the container versions read and written (--version).
void print_version(std::FILE* out);

}  // namespace brevane
