#pragma once
#include <string>

namespace brevane {

// The stem of a file name: the name up to, not including, the last "." of
// its last path component; the whole name when that component has no ".".
// ("dir.v2/song.aac" gives "dir.v2/song", "dir.v2/song" gives itself.)
std::string file_stem(const std::string& name);

}  // namespace brevane
