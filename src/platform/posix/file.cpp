// Whole-file operations on POSIX.
#include "platform/file.h"
#include "platform/test_hooks.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int FileTruncateExisting(const char* path) {
    if (!path) return -1;
    int fd = open(path, O_RDWR | O_TRUNC | O_CLOEXEC); // no O_CREAT: only an existing file
    if (fd < 0) return -1;
    return close(fd) == 0 ? 0 : 1;
}

namespace {

int forceNamed = 0; // tests only

std::once_flag sizeSignalOnce;

// A write past the file-size limit (RLIMIT_FSIZE) raises SIGXFSZ, whose default action ends the
// program in the middle of the save. Ignored, the write fails with EFBIG instead and the save
// fails like one on a full disk. A handler that someone installed is left in place.
void IgnoreFileSizeSignal() {
    std::call_once(sizeSignalOnce, [] {
        struct sigaction current;
        if (sigaction(SIGXFSZ, nullptr, &current) != 0) return;
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, nullptr);
    });
}

// The name a save of target takes beside it in process pid: "<name>.<pid>.tmp". Two programs
// saving the same file never share it. The name keeps within the file system's NAME_MAX bytes:
// a long name is cut, on a UTF-8 character boundary, to leave room for the suffix. False when
// the whole does not fit into size bytes.
bool TempName(const char* target, long pid, char* buf, size_t size) {
    char suffix[32];
    int suffixLength = std::snprintf(suffix, sizeof suffix, ".%ld.tmp", pid);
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
        return false;
    }
    return true;
}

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

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A file whose mode gives us no write permission was protected on purpose, although the
// directory would let a rename replace it. Root passes every access check, so for root the
// owner's bit decides, as "chmod a-w" means it.
bool WriteProtected(const char* path, const struct stat& st) {
    if (geteuid() == 0) return (st.st_mode & S_IWUSR) == 0;
    return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

// The extension of a file name, its dot included: ".plt" of "mine.plt"; empty for a name
// without one, or whose only dot starts it (".plt" is a name, not an extension).
std::string ExtensionOf(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::string();
    return name.substr(dot);
}

// Removes what killed saves left beside target: names "<name>.<pid>.tmp" exactly as TempName
// forms them, where the name is target's own or another of its kind (the same extension, with
// something before it), a regular file of this user with one link whose process is gone. For
// target's own name this process's pid counts as gone too (an earlier process had it; this one
// never leaves its own file behind); another name with it may be a save of this process under
// way. Anything else with a similar name is not ours and stays.
void RemoveStaleTemps(const std::string& target) {
    DIR* dir = opendir(DirectoryOf(target).c_str());
    if (!dir) return; // nothing to clean where the folder cannot be listed
    size_t slash = target.rfind('/');
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string kind = ExtensionOf(base);
    const long self = (long)getpid();
    const size_t kSuffix = 4; // ".tmp"
    int saved = errno;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        size_t length = std::strlen(name);
        if (length <= kSuffix + 2 || std::strcmp(name + length - kSuffix, ".tmp") != 0) continue;
        size_t end = length - kSuffix, begin = end;
        while (begin > 0 && name[begin - 1] >= '0' && name[begin - 1] <= '9')
            begin--;
        // A pid: 1 to 7 digits (the kernel's limit is 4194304), no leading zero, after a dot.
        if (begin == end || end - begin > 7 || name[begin] == '0' || begin < 2 ||
            name[begin - 1] != '.')
            continue;
        long pid = std::strtol(name + begin, nullptr, 10);
        const std::string stem(name, begin - 1);
        char expected[NAME_MAX + 1];
        bool own = TempName(base.c_str(), pid, expected, sizeof expected) &&
                   std::strcmp(expected, name) == 0;
        bool sameKind = !own && !kind.empty() && stem.size() > kind.size() &&
                        stem.compare(stem.size() - kind.size(), kind.size(), kind) == 0 &&
                        TempName(stem.c_str(), pid, expected, sizeof expected) &&
                        std::strcmp(expected, name) == 0;
        if (!own && !sameKind) continue;
        bool gone = kill((pid_t)pid, 0) != 0 && errno == ESRCH;
        if (!(gone || (own && pid == self))) continue;
        struct stat st;
        if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != geteuid() || st.st_nlink != 1)
            continue;
        unlinkat(dirfd(dir), name, 0);
    }
    closedir(dir);
    errno = saved;
}

// Closes the new file and removes its name when it has one; errno is kept.
void Discard(FileReplacement* replacement) {
    int saved = errno;
    if (replacement->fd >= 0) close(replacement->fd);
    if (replacement->fd >= 0 && !replacement->unnamed) unlink(replacement->temp);
    replacement->fd = -1;
    errno = saved;
}

} // namespace

int FileReplaceBegin(const char* path, FileReplacement* replacement) {
    if (!replacement) {
        errno = EINVAL;
        return -1;
    }
    replacement->fd = -1;
    replacement->unnamed = 0;
    replacement->target[0] = '\0';
    replacement->temp[0] = '\0';
    if (!path || !path[0]) {
        errno = ENOENT;
        return -1;
    }
    IgnoreFileSizeSignal();
    std::string real;
    if (!ResolveLinks(path, &real)) return -1;
    if (real.size() >= sizeof replacement->target) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(replacement->target, real.c_str(), real.size() + 1);
    if (!TempName(replacement->target, (long)getpid(), replacement->temp, sizeof replacement->temp))
        return -1;

    // Keep the permissions of the file being replaced (set explicitly below: the creation mode
    // is cut by the umask); a new file gets the usual 0666 & umask.
    bool replacing = false;
    mode_t mode = 0666;
    struct stat st;
    if (stat(replacement->target, &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            return -1;
        }
        if (WriteProtected(replacement->target, st)) {
            errno = EACCES;
            return -1;
        }
        mode = st.st_mode & 07777;
        replacing = true;
    } else if (errno != ENOENT) {
        return -1;
    }
    RemoveStaleTemps(real);

    // An unnamed file (O_TMPFILE) leaves nothing behind when the program dies before the
    // commit; it needs /proc to be linked by an unprivileged user. File systems without it
    // (FAT, older NFS) get the named file, created only where nothing is yet, never through a
    // link planted at its name.
    int fd = -1;
    if (!forceNamed && access("/proc/self/fd", X_OK) == 0) {
        struct stat taken;
        if (lstat(replacement->temp, &taken) == 0) {
            errno = EEXIST; // the link at the end would fail: fail before writing
            return -1;
        }
        fd = open(DirectoryOf(real).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
        replacement->unnamed = fd >= 0 ? 1 : 0;
    }
    if (fd < 0) {
        fd = open(replacement->temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) return -1;
    }
    replacement->fd = fd;
    if (replacing && fchmod(fd, mode) != 0) {
        Discard(replacement);
        return -1;
    }
    return 0;
}

int FileReplaceCommit(FileReplacement* replacement) {
    if (!replacement || replacement->fd < 0) {
        errno = EBADF;
        return -1;
    }
    if (fsync(replacement->fd) != 0) {
        Discard(replacement);
        return -1;
    }
    if (replacement->unnamed) {
        // The name beside the target is taken only now, with O_EXCL's meaning: linkat never
        // replaces or follows anything already at it.
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", replacement->fd);
        if (linkat(AT_FDCWD, self, AT_FDCWD, replacement->temp, AT_SYMLINK_FOLLOW) != 0) {
            Discard(replacement);
            return -1;
        }
        replacement->unnamed = 0; // named from here on: a failure removes the name
    }
    int closed = close(replacement->fd);
    replacement->fd = -1;
    if (closed != 0 || rename(replacement->temp, replacement->target) != 0) {
        int saved = errno;
        unlink(replacement->temp);
        errno = saved;
        return -1;
    }
    return 0;
}

void FileReplaceCancel(FileReplacement* replacement) {
    if (replacement) Discard(replacement);
}

int FileWriteReplace(const char* target, const void* data, size_t length) {
    FileReplacement replacement;
    if (FileReplaceBegin(target, &replacement) != 0) return -1;
    const char* p = static_cast<const char*>(data);
    size_t left = data ? length : 0;
    while (left > 0) {
        ssize_t n = write(replacement.fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            FileReplaceCancel(&replacement);
            return -1;
        }
        p += n;
        left -= (size_t)n;
    }
    return FileReplaceCommit(&replacement);
}

void FileRemoveLeftovers(const char* target) {
    if (!target || !target[0]) return;
    int saved = errno;
    std::string real;
    if (ResolveLinks(target, &real)) RemoveStaleTemps(real);
    errno = saved;
}

void FileReplaceForceNamed(int named) {
    forceNamed = named ? 1 : 0;
}

int FileCopyNew(const char* from, const char* to) {
    if (!from || !*from || !to || !*to) {
        errno = EINVAL;
        return -1;
    }
    struct stat st;
    if (lstat(to, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return -1;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        errno = EINVAL;
        return -1;
    }
    FileReplacement replacement;
    if (FileReplaceBegin(to, &replacement) != 0) {
        close(in);
        return -1;
    }
    char buffer[8192];
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) break;
        const char* p = buffer;
        size_t left = n > 0 ? (size_t)n : 0;
        while (n > 0 && left > 0) {
            ssize_t w = write(replacement.fd, p, left);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                if (w == 0) errno = ENOSPC;
                n = -1;
                break;
            }
            p += w;
            left -= (size_t)w;
        }
        if (n < 0) {
            int error = errno;
            FileReplaceCancel(&replacement);
            close(in);
            errno = error;
            return -1;
        }
    }
    close(in);
    return FileReplaceCommit(&replacement);
}

int FileRemove(const char* path) {
    if (!path || !*path) {
        errno = EINVAL;
        return -1;
    }
    return unlink(path);
}
