#pragma once
#include <cstdio>

namespace brevane {

// The file name that stands for standard input.
constexpr char kStdinName[] = "-";
// How messages name standard input.
constexpr char kStdinLabel[] = "(stdin)";

// Reads standard input to its end into an unnamed temporary file (gone when
// closed) and returns it rewound, so that runs may seek and read twice as
// in a named file; null when standard input cannot be read or the
// temporary cannot be written.
std::FILE* spool_stdin();

}  // namespace brevane
