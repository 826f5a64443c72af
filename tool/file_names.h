#pragma once
#include <string>

namespace brevane {

// The suffix compression appends to the whole name of its input
// ("song.m4a" gives "song.m4a.brv"), after the container's magic.
constexpr char kContainerSuffix[] = ".brv";
// The suffix of earlier versions' containers, still written by
// --headerless and read by every form of decompression.
constexpr char kOldContainerSuffix[] = ".swp";

// The stem of a file name: the name up to, not including, the last "." of
// its last path component; the whole name when that component has no ".".
// ("dir.v2/song.aac" gives "dir.v2/song", "dir.v2/song" gives itself.)
std::string file_stem(const std::string& name);

// The file of one coded stream in the -m form: stem + "_ADTS.csv" etc.
std::string stream_file(const std::string& stem, int stream);

// The folder part of a name with its last "/" ("a/b/c.brv" gives "a/b/",
// "c.brv" gives "").
std::string folder_of(const std::string& name);

// Whether the last path component of name ends with the suffix and has
// something in front of it.
bool has_suffix(const std::string& name, const char* suffix);

// Whether a name a container's header records may be used as a file name
// beside the container: one path component, not "." or "..", no control
// characters, not the label earlier versions recorded for standard input.
bool usable_recorded_name(const std::string& recorded);

// The name a decompression writes when no -o is given, beside the
// container: the name its header records when that is usable, else the
// container's name without ".brv", else (".swp" and other names, the
// headerless form) the stem with "_rec.aac" as earlier versions did.
std::string rebuilt_name_for(const std::string& container, const std::string& recorded);

}  // namespace brevane
