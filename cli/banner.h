#pragma once

namespace brevane {

// The start-up banner, printed on every run.
void print_banner();
// The usage text; program is printed in its second line.
void print_usage(const char* program);

}  // namespace brevane
