// Mapped files and shared memory blocks (module "fmap").
#include "midi/fmap.h"

#include <cstdio>
#include <cstring>

#include "util/debug_out.h"

namespace {

const char kModule[] = "fmap";

// Records that hold an open block, so that a second create on the same record is refused (as a
// named mapping that already exists would be) instead of losing the first block.
enum { OPEN_BLOCK_SLOTS = 16 };
struct OpenBlocks {
    const SharedMemory* records[OPEN_BLOCK_SLOTS];
};
OpenBlocks openBlocks;

int FindOpenBlock(const SharedMemory* record) {
    for (int i = 0; i < OPEN_BLOCK_SLOTS; ++i) {
        if (openBlocks.records[i] == record) return i;
    }
    return -1;
}

int Access(uint32_t mode) {
    return (mode & FMAP_ACCESS_MASK) == FMAP_READ_ONLY ? MAPPED_READ_ONLY : MAPPED_READ_WRITE;
}

int Creation(uint32_t mode) {
    switch (mode & FMAP_CREATION_MASK) {
    case FMAP_OPEN_EXISTING:
        return MAPPED_OPEN_EXISTING;
    case FMAP_CREATE_NEW:
        return MAPPED_CREATE_NEW;
    case FMAP_CREATE_ALWAYS:
        return MAPPED_CREATE_ALWAYS;
    default:
        return MAPPED_OPEN_ALWAYS;
    }
}

// "xx%08X" from the low 32 bits of the record's address.
void FormName(char* name, const char* prefix, const void* record) {
    snprintf(name, FMAP_NAME_SIZE, "%s%08X", prefix, (unsigned)(uintptr_t)record);
}

// Maps an open file and reads its size into record; a failed step undoes the mapping but leaves
// the file open. Returns the size or -1.
int64_t MapOpenFile(MappedFileHandle file, uint32_t size, uint32_t mode, void** view,
                    MappedFile* record) {
    int access = Access(mode);
    FormName(record->name, "mf", record);
    void* mapped = nullptr;
    if (MappedFileMapView(file, size, access, &mapped) != 0) {
        DebugOut(__LINE__, kModule, "cannot map the file into memory");
        return -1;
    }
    uint32_t fileSize = 0;
    if (MappedFileSize(file, &fileSize) != 0) {
        DebugOut(__LINE__, kModule, "cannot read the size of the mapped file");
        MappedViewUnmap(mapped, size);
        return -1;
    }
    record->file = file;
    record->view = mapped;
    record->viewSize = size != 0 ? size : fileSize;
    record->size = fileSize;
    record->mode = mode;
    *view = mapped;
    return fileSize;
}

} // namespace

// Opens the file, maps it and reads its size; a failed step undoes the earlier ones.
int64_t MapFileCreate(const char* path, uint32_t size, uint32_t mode, void** view,
                      MappedFile* record) {
    if (view != nullptr) *view = nullptr;
    if (record == nullptr) return -1;
    memset(record, 0, sizeof *record);
    record->file = -1;
    if (path == nullptr || view == nullptr) return -1;

    MappedFileHandle file = -1;
    if (MappedFileOpen(path, Access(mode), Creation(mode), (mode & FMAP_DELETE_ON_CLOSE) != 0,
                       &file) != 0) {
        DebugOut(__LINE__, kModule, "cannot open the file to map it");
        return -1;
    }
    int64_t fileSize = MapOpenFile(file, size, mode, view, record);
    if (fileSize < 0) MappedFileCloseHandle(file);
    return fileSize;
}

// Maps a file the caller keeps; a failed step leaves it as it was handed over.
int64_t MapFileCreateOn(MappedFileHandle file, uint32_t size, void** view, MappedFile* record) {
    if (view != nullptr) *view = nullptr;
    if (record == nullptr) return -1;
    memset(record, 0, sizeof *record);
    record->file = -1;
    if (view == nullptr || file < 0 || size == 0) return -1;
    int64_t fileSize = MapOpenFile(file, size, 0, view, record);
    if (fileSize >= 0) record->borrowed = 1;
    return fileSize;
}

// Unmaps, sets the length, flushes a writable file and closes one it opened; a failed step is
// traced and the others still run.
int MapFileClose(MappedFile* record, uint32_t finalLength) {
    if (record == nullptr || record->file < 0) return -1;
    int status = 0;
    if (record->view != nullptr && MappedViewUnmap(record->view, record->viewSize) != 0) {
        DebugOut(__LINE__, kModule, "cannot unmap the view of the file");
        status = -1;
    }
    record->view = nullptr;
    bool writable = Access(record->mode) == MAPPED_READ_WRITE;
    if (writable && MappedFileSetLength(record->file, finalLength) != 0) {
        DebugOut(__LINE__, kModule, "cannot set the final length of the mapped file");
        status = -1;
    }
    if (writable && MappedFileFlush(record->file) != 0) {
        DebugOut(__LINE__, kModule, "cannot flush the mapped file to the disk");
        status = -1;
    }
    if (!record->borrowed && MappedFileCloseHandle(record->file) != 0) {
        DebugOut(__LINE__, kModule, "cannot close the mapped file");
        status = -1;
    }
    record->file = -1;
    return status;
}

// Maps an anonymous block; refuses a record that still holds one.
int SharedMemoryCreate(uint32_t size, uint32_t mode, void** view, SharedMemory* record) {
    if (view != nullptr) *view = nullptr;
    if (record == nullptr || view == nullptr || size == 0) return -1;
    if (FindOpenBlock(record) >= 0) return -1;
    memset(record, 0, sizeof *record);
    FormName(record->name, "sm", record);
    int slot = FindOpenBlock(nullptr);
    if (slot < 0) {
        DebugOut(__LINE__, kModule, "all 16 slots for shared memory blocks are in use");
        return -1;
    }
    void* block = nullptr;
    if (MappedBlockCreate(size, Access(mode), &block) != 0) {
        DebugOut(__LINE__, kModule, "cannot map an anonymous shared memory block");
        return -1;
    }
    openBlocks.records[slot] = record;
    record->view = block;
    record->size = size;
    *view = block;
    return 0;
}

// Unmaps the block and forgets the record.
void SharedMemoryClose(SharedMemory* record) {
    if (record == nullptr) return;
    int slot = FindOpenBlock(record);
    if (slot < 0) return;
    openBlocks.records[slot] = nullptr;
    if (record->view != nullptr && MappedViewUnmap(record->view, record->size) != 0) {
        DebugOut(__LINE__, kModule, "cannot unmap the shared memory block");
    }
    record->view = nullptr;
    record->size = 0;
}
