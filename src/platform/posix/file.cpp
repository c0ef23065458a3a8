// Whole-file operations on POSIX.
#include "platform/file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int FileTruncateExisting(const char* path) {
    if (!path) return -1;
    int fd = open(path, O_RDWR | O_TRUNC | O_CLOEXEC); // no O_CREAT: only an existing file
    if (fd < 0) return -1;
    return close(fd) == 0 ? 0 : 1;
}

int FileTempBeside(const char* target, char* buf, size_t size) {
    if (!target || !buf) return -1;
    // One fixed suffix plus the process id: two programs saving the same file never share it.
    char suffix[32];
    int suffixLength = std::snprintf(suffix, sizeof suffix, ".%ld.tmp", (long)getpid());
    // The file name keeps within the file system's NAME_MAX bytes: a long name is cut, on a
    // UTF-8 character boundary, to leave room for the suffix.
    const char* slash = std::strrchr(target, '/');
    size_t dirLength = slash ? (size_t)(slash - target) + 1 : 0;
    size_t nameLength = std::strlen(target) - dirLength;
    size_t room = NAME_MAX - (size_t)suffixLength;
    if (nameLength > room) {
        nameLength = room;
        while (nameLength > 0 && ((unsigned char)target[dirLength + nameLength] & 0xC0) == 0x80)
            nameLength--;
    }
    int n = std::snprintf(buf, size, "%.*s%s", (int)(dirLength + nameLength), target, suffix);
    if (n < 0 || (size_t)n >= size) {
        if (size) buf[0] = '\0';
        errno = ENAMETOOLONG;
        return -1;
    }
    return 0;
}

int FileRename(const char* from, const char* to) {
    if (!from || !to) return -1;
    return rename(from, to) == 0 ? 0 : -1;
}

int FileRemove(const char* path) {
    if (!path) return -1;
    if (unlink(path) == 0 || errno == ENOENT) return 0;
    return -1;
}

int FileExists(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

namespace {
// The file a path finally names, following symbolic links (also one to a file not yet made),
// so that a save replaces the linked file and leaves the link in place. False for a loop.
bool ResolveLinks(const char* path, std::string* out) {
    *out = path;
    for (int depth = 0; depth < 40; depth++) { // the kernel's own limit of nested links
        struct stat st;
        if (lstat(out->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char link[4096];
        ssize_t n = readlink(out->c_str(), link, sizeof link - 1);
        if (n <= 0) return false;
        link[n] = '\0';
        size_t slash = out->rfind('/');
        if (link[0] == '/' || slash == std::string::npos)
            *out = link;
        else
            *out = out->substr(0, slash + 1) + link; // relative to the link's own directory
    }
    errno = ELOOP;
    return false;
}
} // namespace

int FileWriteReplace(const char* target, const void* data, size_t length) {
    if (!target) return -1;
    std::string real;
    if (!ResolveLinks(target, &real)) return -1;
    char temp[4096 + 32];
    if (FileTempBeside(real.c_str(), temp, sizeof temp) != 0) return -1;
    // Keep the permissions of the file being replaced (set explicitly: the creation mode is cut
    // by the umask); a new file gets the usual 0666 & umask.
    bool replacing = false;
    mode_t mode = 0666;
    struct stat st;
    if (stat(real.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
        replacing = true;
    }
    int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    if (replacing && fchmod(fd, mode) != 0) {
        int saved = errno;
        close(fd);
        unlink(temp);
        errno = saved;
        return -1;
    }
    const char* p = static_cast<const char*>(data);
    size_t left = length;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int saved = errno ? errno : ENOSPC;
            close(fd);
            unlink(temp);
            errno = saved;
            return -1;
        }
        p += n;
        left -= (size_t)n;
    }
    if (fsync(fd) != 0 || close(fd) != 0) {
        int saved = errno;
        unlink(temp);
        errno = saved;
        return -1;
    }
    if (rename(temp, real.c_str()) != 0) {
        int saved = errno;
        unlink(temp);
        errno = saved;
        return -1;
    }
    return 0;
}

int FileResolveTarget(const char* path, char* buf, size_t size) {
    if (!path || !buf || size == 0) return -1;
    std::string real;
    if (!ResolveLinks(path, &real)) return -1;
    if (real.size() + 1 > size) {
        buf[0] = '\0';
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(buf, real.c_str(), real.size() + 1);
    return 0;
}

int FileCopyMode(const char* from, const char* to) {
    if (!from || !to) return -1;
    struct stat st;
    if (stat(from, &st) != 0) return errno == ENOENT ? 0 : -1;
    return chmod(to, st.st_mode & 07777) == 0 ? 0 : -1;
}
