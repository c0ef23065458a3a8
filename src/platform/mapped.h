// Files written through memory and anonymous zero-filled memory blocks. On POSIX these are
// open/mmap/ftruncate; the modules of the system reach them only through these functions.
// Every failing call leaves the system's error code for DebugOut and changes nothing it did not
// report.
#pragma once
#include <cstdint>

// An open file, -1 for none.
typedef int64_t MappedFileHandle;

enum MappedAccess {
    MAPPED_READ_ONLY = 1,
    MAPPED_READ_WRITE = 2,
};

enum MappedCreation {
    MAPPED_OPEN_EXISTING = 1, // fails when the file is missing
    MAPPED_CREATE_NEW = 2,    // fails when the file exists
    MAPPED_CREATE_ALWAYS = 3, // creates, or empties an existing file
    MAPPED_OPEN_ALWAYS = 4,   // opens, creating the file when it is missing
};

// Opens path with the given access and creation. With deleteOnClose the name is removed at once:
// the open file lives until it is closed and nothing is left on disk afterwards.
// Returns 0 with *file set, or -1 with *file = -1.
int MappedFileOpen(const char* path, int access, int creation, int deleteOnClose,
                   MappedFileHandle* file);

// Maps the first size bytes of the file (0: the whole file; an empty file then fails). A file
// shorter than size is first made size bytes long (zero-filled). Returns 0 with *view set, or -1
// with *view null.
int MappedFileMapView(MappedFileHandle file, uint32_t size, int access, void** view);

// Ends a view made by MappedFileMapView (or MappedBlockCreate) of size bytes. Returns 0 or -1.
int MappedViewUnmap(void* view, uint32_t size);

// The file's size in bytes. Returns 0 with *size set, or -1 (also for files of 4 GiB or more).
int MappedFileSize(MappedFileHandle file, uint32_t* size);

// Cuts or extends the file to exactly length bytes. Returns 0 or -1.
int MappedFileSetLength(MappedFileHandle file, uint32_t length);

// Writes the file's data through to the disk. Returns 0 or -1.
int MappedFileFlush(MappedFileHandle file);

// Closes the file. Returns 0 or -1 (the handle is gone either way).
int MappedFileCloseHandle(MappedFileHandle file);

// A zero-filled block of size bytes in memory, backed by swap rather than a named file.
// Returns 0 with *view set, or -1 with *view null.
int MappedBlockCreate(uint32_t size, int access, void** view);
