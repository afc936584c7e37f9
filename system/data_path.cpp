// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the book and the bitbase directory from the executable's own place.
#include "system/data_path.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace {
// A regular file, a FIFO or anything else that is not a directory; a path that the system
// refuses (too long, a component missing or unreadable) does not exist.
bool existsAsFile(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// directory/name with "." components and doubled slashes taken out ("/p/run/./egbb/" becomes
// "/p/run/egbb/"); a trailing slash stays, as the bitbase directory needs it.
std::string joined(const std::string& directory, const std::string& name) {
    return (std::filesystem::path(directory) / name).lexically_normal().string();
}
}  // namespace

std::string executablePath() {
    // The kernel's link names the file itself; resolving it whole also serves an emulator
    // that answers the link with the name the program was started by.
    char* resolved = realpath("/proc/self/exe", nullptr);
    if (!resolved)
        return "";
    std::string path = resolved;
    std::free(resolved);
    return path;
}

std::string findDataPath(const std::string& name, const char* installedDirectory,
                         const char* inside, const std::string& executable) {
    if (name.empty() || name[0] == '/' || existsAsFile(name + inside))
        return name;
    const std::string directory = parentOf(executable);
    if (directory.empty())
        return name;
    const std::string candidates[] = {
        joined(directory, name),
        joined(joined(parentOf(directory), installedDirectory), name),
    };
    for (const std::string& candidate : candidates)
        if (existsAsFile(candidate + inside))
            return candidate;
    return name;
}
