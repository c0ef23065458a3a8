// Executable path and per-user settings directory on Linux.
#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string executableOverride;

int CopyOut(const std::string& text, char* buf, size_t size) {
    if (!buf || size == 0) return -1;
    if (text.size() + 1 > size) {
        buf[0] = '\0';
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return 0;
}

int MakeDirectory(const std::string& dir) {
    if (mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return 0;
    return -1;
}
} // namespace

int PathExecutable(char* buf, size_t size) {
    if (!executableOverride.empty()) return CopyOut(executableOverride, buf, size);
    char local[4096];
    ssize_t n = readlink("/proc/self/exe", local, sizeof local - 1);
    if (n <= 0) {
        if (buf && size) buf[0] = '\0';
        return -1;
    }
    local[n] = '\0';
    return CopyOut(local, buf, size);
}

int PathDirectoryWritable(const char* dir) {
    if (!dir || !*dir) return 0;
    return access(dir, W_OK | X_OK) == 0 ? 1 : 0;
}

int PathUserConfigDirectory(char* buf, size_t size) {
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            errno = ENOENT;
            return -1;
        }
        base = std::string(home) + "/.config";
        if (MakeDirectory(base) != 0) return -1;
    }
    if (MakeDirectory(base) != 0) return -1;
    std::string dir = base + "/sorvane";
    if (MakeDirectory(dir) != 0) return -1;
    return CopyOut(dir, buf, size);
}

void PathOverrideExecutable(const char* path) {
    executableOverride = path ? path : "";
}
