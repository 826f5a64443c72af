#include "tool/file_names.h"

#include <cstring>

#include "brevane/brevane.hpp"

namespace brevane {

std::string file_stem(const std::string& name) {
    const size_t dot = name.rfind('.');
    const size_t slash = name.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
    return name.substr(0, dot);
}

std::string folder_of(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

bool has_suffix(const std::string& name, const char* suffix) {
    const size_t n = std::strlen(suffix);
    const size_t base = name.size() - folder_of(name).size();
    return base > n && name.compare(name.size() - n, n, suffix) == 0;
}

bool usable_recorded_name(const std::string& recorded) {
    if (recorded.empty() || recorded == "." || recorded == ".." || recorded == "(stdin)") return false;
    for (const char c : recorded)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

std::string rebuilt_name_for(const std::string& container, const std::string& recorded) {
    if (usable_recorded_name(recorded)) return folder_of(container) + recorded;
    if (has_suffix(container, kContainerSuffix))
        return container.substr(0, container.size() - std::strlen(kContainerSuffix));
    return file_stem(container) + "_rec.aac";
}

std::string stream_file(const std::string& stem, int stream) {
    return stem + "_" + stream_name(stream) + ".csv";
}

}  // namespace brevane
