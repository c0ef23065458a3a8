// Executable path and per-user settings directory on Linux.
#include "platform/paths.h"
#include "platform/test_hooks.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string executableOverride;
int writableOverride = -1;
int instanceLock = -1; // descriptor holding the instance lock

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
    if (writableOverride >= 0) return writableOverride;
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

int PathFileReadable(const char* path) {
    if (!path || !*path) return 0;
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return access(path, R_OK) == 0 ? 1 : 0;
}

int PathFileExists(const char* path) {
    if (!path || !*path) return 0;
    struct stat st;
    return lstat(path, &st) == 0 ? 1 : 0;
}

void PathOverrideExecutable(const char* path) {
    executableOverride = path ? path : "";
}

void PathOverrideWritable(int writable) {
    writableOverride = writable < 0 ? -1 : (writable ? 1 : 0);
}

int PathInstanceLockFile(char* buf, size_t size) {
    std::string dir;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && access(runtime, W_OK | X_OK) == 0) {
        dir = runtime;
    } else {
        dir = "/tmp/sorvane-" + std::to_string((unsigned long)getuid());
        if (MakeDirectory(dir) != 0) return -1;
    }
    // One instance per display: a second X server or compositor of the same user is another
    // desktop. Characters other than letters, digits, '.', '-' and '_' become '_'.
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (!display || !*display) display = std::getenv("DISPLAY");
    std::string name = display && *display ? display : "none";
    for (char& c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '_'))
            c = '_';
    return CopyOut(dir + "/sorvane-" + name + ".lock", buf, size);
}

int PathLockInstance(const char* path) {
    if (!path || !*path) return -1;
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int busy = errno == EWOULDBLOCK;
        close(fd);
        return busy ? 1 : -1;
    }
    if (instanceLock >= 0) close(instanceLock);
    instanceLock = fd;
    return 0;
}

void PathUnlockInstance() {
    if (instanceLock < 0) return;
    close(instanceLock);
    instanceLock = -1;
}
