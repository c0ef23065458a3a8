// Layout files: the profile text that stores a user's set of keyboards. The section ENV
// (app/layout_env.h) comes first, then five sections per keyboard, named with the keyboard's id:
// MAINn, MIDINFn, PLTFORMn, MIDINOTEn, SUBn. Offered by the file dialogs as "PALET files" (*.plt).
#pragma once
#include <cstddef>
#include <cstdint>

#include "palet/palet.h"
#include "palet/scale.h"
#include "platform/window.h"

struct ProfileWriter;

enum {
    // Largest keyboard side read from a file or produced by scaling, in pixels. Positions are
    // 16-bit; this bound also keeps the displacement count 4 * WIDTH * HEIGHT within 32 bits.
    LAYOUT_MAX_SIDE = 16384,
    // Largest column or row count asked for a note-only grid: one cell per MIDI note.
    LAYOUT_MAX_CELLS_PER_AXIS = 128,
};

// Writes the whole file: ENV and every keyboard of ids 1, 2, 3 ... up to the first free id.
// The file is composed beside the target and renamed over it, so a failed save keeps the previous
// file as it was. Clears the modified mark. 0 or -1.
int LayoutSave(const char* path);
// The path a mode's save writes to: target (UM_SAVE_SETTINGS's lParam) when given, else FILE.
// A target that does not fit path (size bytes, at least LAYOUT_PATH_SIZE) would name another file
// when cut, so it counts as none. Empty when there is none.
void LayoutSaveTarget(const char* target, char* path, size_t size);
// Saves as a user layout: the file records INST 1, and once it is written the layout belongs to
// path (FILE). A failed save leaves INST and FILE as they were, so the next overwrite or start
// still finds the layout it came from. 0 or -1.
int LayoutSaveAsUserFile(const char* path);
// Compares ENV with the running system, asks the user about each difference (message boxes over
// window), then reads the keyboards into the table, scaled to the screen when the user agrees.
// The caller empties the table first. A refusal before the keyboards are read leaves the table
// untouched; a failure while reading them leaves it empty. 0 or -1.
int LayoutLoad(Window window, const char* path);

// Writes the five sections of ids 1, 2, 3 ... into the file, keeping its other sections. 0 / -1.
int LayoutSaveKeyboards(const char* path);
// Appends the five sections of ids 1, 2, 3 ... to a file being composed. 0 or -1.
int LayoutSaveKeyboardsTo(ProfileWriter* writer);
// Reads the PLTNUM keyboards of the last compared ENV into newly allocated slots, scaled from
// the file's screen to the current one when scale is non-zero. Stops quietly when the table is
// full. A keyboard that cannot be read empties the table. 0 or -1.
int LayoutLoadKeyboards(const char* path, int scale);

// The five sections of one keyboard, named with record->id, into the file (other sections kept).
int LayoutWriteKeyboard(const SoundPalet* record, const char* path);
// Reads the five sections named with record->id into the record. A key is missing when it is
// absent or not a decimal number; a written -1 is read as -1. PITCHBMIN or PITCHBMAX whose 16 bits
// are all ones (65535) count as missing too. Nothing is stored unless every key is present. Values
// that would break the grid or index per-channel tables are brought into range (the key tables of
// the .cpp). 0 or -1.
int LayoutReadKeyboard(SoundPalet* record, const char* path);

// Scales a keyboard's position and size from a screen of fromWidth x fromHeight pixels to one of
// toWidth x toHeight. An axis whose sizes are not both positive is left as it is. Sizes stay in
// 1..LAYOUT_MAX_SIDE and positions in 16 bits (clamped, never wrapped).
void LayoutScaleGeometry(PaletGeometry* geometry, int32_t toWidth, int32_t toHeight,
                         int32_t fromWidth, int32_t fromHeight);

// How a value read from a keyboard section reaches its field, once cut to the field's width (a
// 16-bit field keeps the low 16 bits). Limits compare in the field's signedness, so a negative
// value in an unsigned field counts as too large.
enum LayoutLimit {
    LAYOUT_AS_READ, // stored as read
    LAYOUT_CLAMP,   // brought into low..high
    LAYOUT_OR_ELSE, // replaced by fallback when outside low..high
};

// One key of the keyboard sections as the writer and the reader use it.
struct LayoutKeyInfo {
    const char* section;  // prefix of the section's name; the keyboard's id follows it
    const char* key;      // as written; read without regard to case
    int bits;             // width of the field: 16 or 32
    int isSigned;         // 1 for a signed field
    int limit;            // LayoutLimit
    int32_t low, high;    // range of LAYOUT_CLAMP and LAYOUT_OR_ELSE
    int32_t fallback;     // LAYOUT_OR_ELSE: stored for a value outside low..high
    const char* notAbove; // null, or a key of the same section whose stored value caps this one
    int allOnesMissing;   // 1: a value whose bits within the width are all ones counts as missing
};
// Describes the index-th key of the keyboard sections (0, 1, ... in file order), for the fuzz
// dictionary and the tests that must follow the same keys. 0, or -1 past the last key.
int LayoutKeyDescribe(int index, LayoutKeyInfo* out);
