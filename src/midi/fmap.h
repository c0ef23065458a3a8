// Large writable memory for the MIDI layer: a file on disk written through memory (the MIDI file
// writer builds its whole output in place) and an anonymous zero-filled block (the recorder's
// buffer). The caller owns each record and passes it by address; the create operations clear it.
#pragma once
#include <cstdint>

#include "platform/mapped.h"

// Mode bits shared by both create operations; SharedMemoryCreate looks at the access bits only.
enum FmapMode : uint32_t {
    FMAP_ACCESS_MASK = 0x0003, // 1: read only; any other value: read and write
    FMAP_READ_ONLY = 0x0001,
    FMAP_CREATION_MASK = 0x0070, // any other value (0): open, creating the file when missing
    FMAP_OPEN_EXISTING = 0x0010,
    FMAP_CREATE_NEW = 0x0020,    // fails when the file exists
    FMAP_CREATE_ALWAYS = 0x0040, // creates, or replaces an existing file
    FMAP_DELETE_ON_CLOSE = 0x1000,
};

enum { FMAP_NAME_SIZE = 32 };

struct MappedFile {
    MappedFileHandle file;     // the open file, -1 for none
    uint32_t borrowed;         // 1: the caller opened the file and closes it, not MapFileClose
    void* view;                // start of the mapped view, null for none
    uint32_t viewSize;         // bytes mapped
    uint32_t size;             // the file's size after mapping, bytes
    uint32_t mode;             // FmapMode bits given at creation
    char name[FMAP_NAME_SIZE]; // "mf%08X" from the record's address
};

struct SharedMemory {
    void* view;                // start of the block, null for none
    uint32_t size;             // bytes
    char name[FMAP_NAME_SIZE]; // "sm%08X" from the record's address; one open block per record
};

// Opens or creates path as mode says and maps its first size bytes (0: the whole file); a
// shorter file is first made size bytes long. Returns the file's size after mapping with *view
// at the first byte, or -1 with *view null and nothing left open.
int64_t MapFileCreate(const char* path, uint32_t size, uint32_t mode, void** view,
                      MappedFile* record);

// Maps the first size bytes of a file the caller opened for reading and writing (a replacement
// being built), growing it to size bytes with the room reserved on the disk. The file stays the
// caller's: MapFileClose ends the mapping and cuts the file but leaves it open. Returns the
// file's size after mapping with *view at the first byte, or -1 with *view null.
int64_t MapFileCreateOn(MappedFileHandle file, uint32_t size, void** view, MappedFile* record);

// Ends the mapping, cuts (or extends) the file to exactly finalLength bytes, writes it through
// to the disk when it was opened for writing, and closes it unless it was borrowed. Every step
// runs even when an earlier one failed. Returns 0, or -1 when any step failed (the file may then
// be incomplete).
int MapFileClose(MappedFile* record, uint32_t finalLength);

// A zero-filled block of size bytes. Returns 0 with *view at its start, or -1 with *view null:
// size 0, no memory, or a block still open under the same record (which is left as it was).
int SharedMemoryCreate(uint32_t size, uint32_t mode, void** view, SharedMemory* record);

// Releases the block; the record then holds none. A record without a block is left alone.
void SharedMemoryClose(SharedMemory* record);
