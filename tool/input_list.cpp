#include "tool/input_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tool/file_names.h"
#include "tool/report.h"
#include "tool/standard_input.h"

namespace brevane {

namespace {

namespace fs = std::filesystem;

struct Descent {
    Action action;
    bool list;
    const ToolOptions& options;
    std::vector<std::string>& files;
    bool& failed;

    // Whether a file found below a folder is one this call handles.
    bool wanted(const std::string& name) const {
        if (action == Action::automatic && !list) return true;
        const bool container = has_suffix(name, kContainerSuffix) || starts_with_magic(name);
        return action == Action::compress ? !container : container;
    }

    void folder(const std::string& dir) {
        std::error_code ec;
        std::vector<std::string> names;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        if (ec) {
            report(options, dir, Error(kErrOpenInput, dir + ": " + ec.message()));
            failed = true;
            return;
        }
        std::sort(names.begin(), names.end());
        const std::string lead = dir.back() == '/' ? dir : dir + "/";
        for (const std::string& n : names) {
            const std::string path = lead + n;
            struct stat st;
            if (::lstat(path.c_str(), &st) != 0) continue;  // gone meanwhile
            if (S_ISDIR(st.st_mode)) folder(path);
            else if (S_ISREG(st.st_mode) && wanted(path)) files.push_back(path);
        }
    }
};

}  // namespace

std::vector<std::string> expand_folders(const std::vector<std::string>& args, Action action, bool list,
                                        bool recursive, const ToolOptions& options, bool& failed) {
    std::vector<std::string> files;
    Descent d{action, list, options, files, failed};
    for (const std::string& a : args) {
        std::error_code ec;
        if (recursive && a != kStdinName && fs::is_directory(a, ec)) d.folder(a);
        else files.push_back(a);
    }
    return files;
}

}  // namespace brevane
