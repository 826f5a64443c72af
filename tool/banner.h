#pragma once
#include <cstdio>

namespace brevane {

// The program's version and the date it was built.
const char* version_string();
const char* build_date();

// The banner: name, version and build date (--help, --verbose).
void print_banner(std::FILE* out);
// The usage text; program is printed in its second line.
void print_usage(std::FILE* out, const char* program);
// One line: name, version, build date (--version).
void print_version(std::FILE* out);

}  // namespace brevane
