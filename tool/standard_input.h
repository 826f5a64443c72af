#pragma once
#include <cstdint>
#include <cstdio>

#include "brevane/error.hpp"

namespace brevane {

// The file name that stands for standard input.
constexpr char kStdinName[] = "-";
// How messages name standard input.
constexpr char kStdinLabel[] = "(stdin)";

// Most bytes of standard input spooled: 2 GiB, about 15 hours of AAC at
// 320 kbit/s. A longer input is refused (give it by name), so that a stream
// without end (cat /dev/zero) cannot fill the temporary folder.
constexpr uint64_t kStdinSpoolLimit = uint64_t(2) << 30;

// Standard input as a file that can seek and be read twice, as a named
// file: itself (a duplicate) when it is a regular file, otherwise read to
// its end into an unnamed temporary (gone when closed), rewound. Null when
// it cannot be read, the temporary cannot be written, or it passes the
// limit; *why (when given) says which, naming "(stdin)". A failure is
// final: later calls fail alike.
std::FILE* spool_stdin(Error* why = nullptr);

// The same from any stream, with its own limit.
std::FILE* spool_stream(std::FILE* in, uint64_t limit, Error* why = nullptr);

}  // namespace brevane
