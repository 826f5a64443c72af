#pragma once
#include <sys/types.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace brevane {

class CleanupList;

// One output file written safely: the bytes go to a temporary file beside
// the final file, which is renamed to it only once everything was written,
// so an interrupted or failed run never leaves a partial file under the
// final name.
//
// What the final file is depends on what the name is:
// - a new name or an existing regular file: the file of that name, replaced
//   by the rename;
// - a symbolic link: the file at the end of its chain of links, so the link
//   stays a link and its target gets the bytes (the temporary goes beside
//   the target). A chain that leads nowhere (dangling, a loop, a folder that
//   cannot be searched) is refused;
// - an existing file that is not a regular file once links are followed (a
//   device such as /dev/null, a FIFO, a terminal, /dev/stdout on a pipe):
//   written in place, never replaced or renamed over. Opening a FIFO waits
//   for a reader, as opening it anywhere else does; a socket cannot be
//   opened and is refused;
// - a folder: refused.
struct OutputFile {
    std::string name;       // final name, as given
    std::string path;       // the file that gets the bytes: name, or the target of its links
    std::string temp_name;  // temporary beside path; empty when written in place
    bool in_place = false;  // path is an existing non-regular file written directly
    bool exists = false;    // refused because a regular file of that name exists
    std::FILE* file = nullptr;
    // Permission bits and modification time the output takes at commit
    // (set by keep_attributes_of); not for outputs written in place.
    bool keep_attributes = false;
    mode_t mode = 0;
    struct timespec mtime = {};
    CleanupList* cleanup = nullptr;  // lists the temporary while it exists
};

// How open_output treats what is already there.
struct OutputPolicy {
    // An existing regular file of the name (or at the end of its links) is
    // replaced; when false it is refused (out.exists tells) and left alone.
    // Devices and FIFOs are written in place either way.
    bool replace_existing = true;
    // Temporaries are listed here while they exist, for removal on a signal.
    CleanupList* cleanup = nullptr;
};

// Creates the temporary (or opens an output written in place) for binary
// writing. The temporary's name is unique, also among runs writing the same
// output at once; its last component is shortened when the final one is too
// long to take the suffix. False when the output cannot be created or the
// name is refused; nothing is left behind then.
bool open_output(OutputFile& out, const std::string& name, const OutputPolicy& policy = {});

// Gives the output, at commit, the permission bits and modification time
// of the file named source (as compressors do). False when source cannot be
// read; the output is written with the usual mode then.
bool keep_attributes_of(OutputFile& out, const std::string& source);

// Closes the file and, after a write without error, moves the temporary to
// out.path (replacing an existing file). False when a write, the close or
// the rename failed; the temporary is removed then. out.path and
// out.in_place stay set, so a caller can remove a committed output again
// (only one that was not written in place).
bool commit_output(OutputFile& out);

// Closes the file and removes the temporary: nothing of the output stays.
void discard_output(OutputFile& out);

// True when both names exist and are the same file (any spelling, links).
bool same_existing_file(const std::string& a, const std::string& b);

}  // namespace brevane
