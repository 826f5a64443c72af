#pragma once
#include <string>
#include <vector>

#include "tool/run_batch.h"
#include "tool/tool_options.h"

namespace brevane {

// The files of a call: the arguments in their order, each folder replaced
// (with -r) by the files under it, depth first in name order, each output
// to go beside its file. Below a folder only regular files are taken (no
// links, which are neither followed nor handled), and only those the action
// can handle: compression leaves containers (.brv, or the magic) alone;
// decompression, --test and --list take only containers (the magic or
// .brv); without -c or -d every file is taken, its direction from itself.
// Without -r a folder stays in the list (its run says it is skipped). A
// folder that cannot be read is reported (the options' verbosity) and sets
// failed.
std::vector<std::string> expand_folders(const std::vector<std::string>& args, Action action, bool list,
                                        bool recursive, const ToolOptions& options, bool& failed);

}  // namespace brevane
