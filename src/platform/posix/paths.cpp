// Executable path, the per-user settings folder, the private runtime folder and the instance
// lock on Linux.
#include "platform/paths.h"
#include "platform/test_hooks.h"
#include "platform/trace.h"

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
std::string tempOverride; // tests only: the shared folder of temporary files, /tmp
// -1 asks the file system; 0 or 1 is returned as the answer.
int writableOverride = -1;
int instanceLock = -1; // descriptor holding the instance lock

// Refuses a long text instead of cutting it, since a shortened path would name something else.
// Five characters need a size of 6 for the NUL.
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

// Creates the last component only, so callers make the parent first.
int MakeDirectory(const std::string& dir) {
    if (mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return 0;
    return -1;
}
} // namespace

int PathExecutable(char* buf, size_t size) {
    if (!executableOverride.empty()) return CopyOut(executableOverride, buf, size);
    char local[4096];
    // readlink writes no NUL, so one byte is held back for it.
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
    // Creating a file in a directory takes search permission as well as write permission.
    return access(dir, W_OK | X_OK) == 0 ? 1 : 0;
}

int PathUserConfigDirectory(char* buf, size_t size) {
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        // A relative path would depend on the current directory, so it is not accepted.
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
    // A directory can pass the access check too, so the file type is tested first.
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

namespace {
// A folder private to this user, checked through a descriptor opened without following a link
// (as lstat would see it), so what is checked is the folder found. 1 when dir is a folder (not a
// link) of this user with mode 0700; a folder of this user with another mode is set to 0700 when
// fix is 1.
int PrivateFolder(const std::string& dir, int fix) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st;
    int ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
    if (ok && (st.st_mode & 07777) != 0700)
        ok = fix && fchmod(fd, 0700) == 0 && fstat(fd, &st) == 0 && (st.st_mode & 07777) == 0700;
    close(fd);
    return ok;
}

// Makes dir with mode 0700 unless it is there; 1 when it then is this user's private folder.
// One another user made first is never used, nor one reached through a link.
int MakePrivateFolder(const std::string& dir) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return 0;
    return PrivateFolder(dir, 1);
}

// The name of this user's desktop: one instance per display, as a second X server or compositor
// of the same user is another desktop. Characters other than letters, digits, '.', '-' and '_'
// become '_'.
std::string DisplayName() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (!display || !*display) display = std::getenv("DISPLAY");
    std::string name = display && *display ? display : "none";
    for (char& c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '_'))
            c = '_';
    return name;
}

int InstanceFile(const char* extension, char* buf, size_t size) {
    char dir[4096];
    if (PathRuntimeDirectory(dir, sizeof dir) != 0) {
        if (buf && size) buf[0] = '\0';
        return -1;
    }
    return CopyOut(std::string(dir) + "/sorvane-" + DisplayName() + "." + extension, buf, size);
}
} // namespace

int PathRuntimeDirectory(char* buf, size_t size) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && PrivateFolder(runtime, 0))
        return CopyOut(runtime, buf, size);
    std::string uid = std::to_string((unsigned long)getuid());
    std::string temp = tempOverride.empty() ? "/tmp" : tempOverride;
    std::string dir = temp + "/sorvane-" + uid;
    if (MakePrivateFolder(dir)) return CopyOut(dir, buf, size);
    // Someone else holds that name in the shared folder: the user's own cache folder, which no
    // other user can make first. Told once: another user may have made it on purpose.
    static int told = 0;
    if (!told) {
        told = 1;
        TraceWrite(("Sorvane: " + dir +
                    " is not a private folder of this user; the instance lock goes elsewhere\n")
                       .c_str());
    }
    std::string cache;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && xdg[0] == '/')
        cache = xdg;
    else if (home && home[0] == '/')
        cache = std::string(home) + "/.cache";
    if (!cache.empty() && MakeDirectory(cache) == 0) {
        dir = cache + "/sorvane-runtime";
        if (MakePrivateFolder(dir)) return CopyOut(dir, buf, size);
    }
    if (buf && size) buf[0] = '\0';
    errno = EACCES;
    return -1;
}

int PathInstanceLockFile(char* buf, size_t size) {
    return InstanceFile("lock", buf, size);
}

int PathInstanceSocketFile(char* buf, size_t size) {
    return InstanceFile("socket", buf, size);
}

void PathOverrideTempFolder(const char* path) {
    tempOverride = path ? path : "";
}

int PathLockInstance(const char* path) {
    if (!path || !*path) return -1;
    // O_CLOEXEC keeps a program started from here from inheriting the descriptor and holding the
    // lock on.
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read errno before close can change it.
        int busy = errno == EWOULDBLOCK;
        close(fd);
        return busy ? 1 : -1;
    }
    // The old lock is dropped only once the new one is held, so a failed attempt keeps it.
    if (instanceLock >= 0) close(instanceLock);
    instanceLock = fd;
    return 0;
}

void PathUnlockInstance() {
    if (instanceLock < 0) return;
    close(instanceLock);
    instanceLock = -1;
}
