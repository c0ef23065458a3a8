// Small whole-file operations on paths, and the safe replacement of a file by a new one.
#pragma once
#include <cstddef>

// Truncates an existing file to length 0. Returns 0, or -1 when it cannot be opened (for example
// when it does not exist; no file is created). Closing failures are returned as 1.
int FileTruncateExisting(const char* path);

enum { FILE_PATH_SIZE = 4096 }; // the kernel's PATH_MAX, terminator included

// A new file being written beside the file it will replace. Every save goes through one, so that
// a failure at any point (a full disk, a file-size limit, a killed program) keeps the previous
// file as it was and leaves nothing beside it for good: the name a killed program's new file may
// already hold is removed when the program starts again or saves a file of that kind in that
// folder (FileRemoveLeftovers).
struct FileReplacement {
    int fd;                         // open for reading and writing; -1 for none
    int unnamed;                    // 1: the new file has no name until it is committed
    char target[FILE_PATH_SIZE];    // the file replaced, symbolic links followed
    char temp[FILE_PATH_SIZE + 32]; // the name beside it that the new file takes last
};

// Starts the replacement of path. A path that is a symbolic link keeps the link: the file it
// names is replaced, with its permissions. Refuses (-1, EACCES) an existing file that is write-
// protected by its mode bits, and any existing target that is not a regular file. The new file
// has no name until it is committed where the file system allows it; elsewhere it is created
// under "<name>.<pid>.tmp" beside the target, never through a link or over a file already there.
// What killed saves left beside it is removed first (FileRemoveLeftovers).
// Returns 0 with replacement->fd open, or -1 with nothing created.
int FileReplaceBegin(const char* path, FileReplacement* replacement);

// Writes the new file through to the disk and puts it in the target's place in one rename, then
// closes it. Returns 0, or -1 with the target as it was and the new file gone.
int FileReplaceCommit(FileReplacement* replacement);

// Drops the new file; the target stays as it was. A replacement without a file is left alone.
void FileReplaceCancel(FileReplacement* replacement);

// Writes data as the new content of target through a FileReplacement. Returns 0 or -1.
int FileWriteReplace(const char* target, const void* data, size_t length);

// Removes what saves killed between naming their new file and the rename left beside target and
// beside the files of its kind (the same extension) in its folder: "<name>.<pid>.tmp" exactly
// as a replacement names its file, a regular file of this user with one link, whose process is
// gone. Also called when the program starts, for the files it writes.
void FileRemoveLeftovers(const char* target);

// Copies the regular file at from, byte for byte, to the path to, which must not exist yet: a
// file there is never replaced (-1, EEXIST). The copy goes through a replacement, so a failure
// leaves nothing at to. Returns 0 or -1; from is left as it was either way.
int FileCopyNew(const char* from, const char* to);

// Removes the file at path (never a folder). Returns 0 or -1.
int FileRemove(const char* path);
