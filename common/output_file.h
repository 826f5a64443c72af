#pragma once
#include <cstdio>
#include <string>

namespace brevane {

// One output file written safely: the bytes go to a temporary file beside
// the final name, which is renamed to it only once everything was written,
// so an interrupted or failed run never leaves a partial file under the
// final name. An existing output that is not a regular file (a device such
// as /dev/null, a pipe) is written in place instead.
struct OutputFile {
    std::string name;       // final name
    std::string temp_name;  // temporary beside it; empty when written in place
    std::FILE* file = nullptr;
};

// Creates the temporary (or opens a non-regular output) for binary writing.
// False when it cannot be created; nothing is left behind then.
bool open_output(OutputFile& out, const std::string& name);

// Closes the file and, after a write without error, moves the temporary to
// the final name (replacing an existing file). False when a write, the close
// or the rename failed; the temporary is removed then.
bool commit_output(OutputFile& out);

// Closes the file and removes the temporary: nothing of the output stays.
void discard_output(OutputFile& out);

// True when both names exist and are the same file (any spelling, links).
bool same_existing_file(const std::string& a, const std::string& b);

}  // namespace brevane
