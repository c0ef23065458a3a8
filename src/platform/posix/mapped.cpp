// Mapped files and anonymous blocks on POSIX: open(2), mmap(2), ftruncate(2).
#include "platform/mapped.h"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int Protection(int access) {
    return access == MAPPED_READ_ONLY ? PROT_READ : PROT_READ | PROT_WRITE;
}

} // namespace

// Opens or creates the file as asked; new files get rw for the user and r for others (umask
// applies).
int MappedFileOpen(const char* path, int access, int creation, int deleteOnClose,
                   MappedFileHandle* file) {
    if (file == nullptr) {
        errno = EINVAL;
        return -1;
    }
    *file = -1;
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return -1;
    }
    int flags = O_CLOEXEC | (access == MAPPED_READ_ONLY ? O_RDONLY : O_RDWR);
    switch (creation) {
    case MAPPED_OPEN_EXISTING:
        break;
    case MAPPED_CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case MAPPED_CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    default:
        flags |= O_CREAT;
        break;
    }
    int fd;
    do {
        fd = open(path, flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat info;
    int statResult = fstat(fd, &info);
    if (statResult != 0 || !S_ISREG(info.st_mode)) {
        int saved = statResult != 0 ? errno : EISDIR;
        close(fd);
        errno = saved;
        return -1;
    }
    if (deleteOnClose) unlink(path);
    *file = fd;
    return 0;
}

// Grows a short file to size before mapping, since touching a page past the end of a file
// raises SIGBUS instead of growing it. The room is reserved on the disk, not only in the file's
// length: a page of a sparse file that a full disk cannot hold raises SIGBUS when it is written,
// so a full disk has to fail here, with ENOSPC, and leave the file at its old length.
int MappedFileMapView(MappedFileHandle file, uint32_t size, int access, void** view) {
    if (view == nullptr) {
        errno = EINVAL;
        return -1;
    }
    *view = nullptr;
    struct stat info;
    if (fstat((int)file, &info) != 0) return -1;
    if (size == 0) {
        if (info.st_size <= 0 || info.st_size > (off_t)UINT32_MAX) {
            errno = info.st_size <= 0 ? EINVAL : EFBIG;
            return -1;
        }
        size = (uint32_t)info.st_size;
    } else if (info.st_size < (off_t)size) {
        if (access == MAPPED_READ_ONLY) {
            errno = EACCES;
            return -1;
        }
        int reserved = posix_fallocate((int)file, 0, (off_t)size);
        if (reserved != 0) {
            int undone = ftruncate((int)file, info.st_size); // the reservation's error counts
            (void)undone;
            errno = reserved;
            return -1;
        }
    }
    void* p = mmap(nullptr, size, Protection(access), MAP_SHARED, (int)file, 0);
    if (p == MAP_FAILED) return -1;
    *view = p;
    return 0;
}

int MappedViewUnmap(void* view, uint32_t size) {
    if (view == nullptr || size == 0) {
        errno = EINVAL;
        return -1;
    }
    return munmap(view, size) == 0 ? 0 : -1;
}

int MappedFileSize(MappedFileHandle file, uint32_t* size) {
    struct stat info;
    if (size == nullptr || fstat((int)file, &info) != 0) return -1;
    if (info.st_size < 0 || info.st_size > (off_t)UINT32_MAX) {
        errno = EFBIG;
        return -1;
    }
    *size = (uint32_t)info.st_size;
    return 0;
}

int MappedFileSetLength(MappedFileHandle file, uint32_t length) {
    int rc;
    do {
        rc = ftruncate((int)file, (off_t)length);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : -1;
}

int MappedFileFlush(MappedFileHandle file) {
    return fsync((int)file) == 0 ? 0 : -1;
}

int MappedFileCloseHandle(MappedFileHandle file) {
    if (file < 0) {
        errno = EBADF;
        return -1;
    }
    // The descriptor is released even when close reports EINTR; retrying could close another.
    return close((int)file) == 0 ? 0 : -1;
}

int MappedBlockCreate(uint32_t size, int access, void** view) {
    if (view == nullptr || size == 0) {
        errno = EINVAL;
        return -1;
    }
    *view = nullptr;
    void* p = mmap(nullptr, size, Protection(access), MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return -1;
    *view = p;
    return 0;
}
