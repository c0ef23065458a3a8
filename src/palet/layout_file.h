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
    // Smallest side of a loaded keyboard, and the least of each axis of it that a load leaves on
    // the screen, in pixels: the smallest size a keyboard window can be made in setting mode, so
    // every keyboard can be grabbed there.
    LAYOUT_MIN_SIDE = 16,
};

// Writes the whole file: ENV and every keyboard of ids 1, 2, 3 ... up to the first free id.
// The file is composed beside the target and renamed over it, so a failed save keeps the previous
// file as it was. Clears the modified mark. 0 or -1.
int LayoutSave(const char* path);
// The path a mode's save writes to, or its load reads: target (the lParam of UM_SAVE_SETTINGS or
// UM_LOAD_SETTINGS) when given, else FILE.
// A target that does not fit path (size bytes, at least LAYOUT_PATH_SIZE) would name another file
// when cut, so it counts as none. Empty when there is none.
void LayoutSaveTarget(const char* target, char* path, size_t size);
// Saves as a user layout: the file records INST 1, and once it is written the layout belongs to
// path (FILE). A failed save leaves INST and FILE as they were, so the next overwrite or start
// still finds the layout it came from. 0 or -1.
int LayoutSaveAsUserFile(const char* path);
// UM_SAVE_SETTINGS of either mode, once the mode put the table in its saving order: the
// keyboards to target, or to FILE when it is null, as a user layout (LayoutSaveAsUserFile); the
// user is told when there is no path or the save failed. 0 or -1.
int LayoutSaveForMode(Window window, const char* target);
// UM_LOAD_SETTINGS of either mode: LayoutLoadBegin on target, or on FILE when it is null; the
// user is told when there is no path. 0 when the read keyboards wait, else -1.
int LayoutLoadForMode(Window window, const char* target);
// LayoutLoadBegin, then LayoutLoadFinish: the file's keyboards replace the table's, whose
// handles the caller has taken first. A file that is refused, by the user or for its content,
// leaves the table and the modified mark as they were. 0 or -1.
int LayoutLoad(Window window, const char* path);

// Reads a layout file into a table of its own: compares ENV with the running system, asks the
// user about each difference (message boxes over window), then reads the keyboards, scaled to
// the screen when the user agrees, each arranged as it was saved. A keyboard that could not be
// grabbed in setting mode is mended: brought to at least LAYOUT_MIN_SIDE pixels square and moved
// until that much of it shows on the screen. A MIDI channel outside 0..15 becomes 15, and the
// keyboards it happened to are named in one message (warning icon, OK, over window). The
// keyboards in use, the modified mark and FILE are left as they are; the keyboards read wait for
// LayoutLoadFinish. 0 when they wait; -1 when the file was refused (a message said why, or the
// user declined) and nothing waits.
int LayoutLoadBegin(Window window, const char* path);
// 1 while keyboards that LayoutLoadBegin read wait to be put in place.
int LayoutLoadWaiting();
// Puts the waiting keyboards in place of the table's, with ids 1..n; whatever the table held is
// dropped, so the caller first takes its handles (clears the mode). The modified mark is cleared,
// or set when a keyboard was mended: the layout then differs from its file. -1 when nothing
// waits.
int LayoutLoadFinish();

// Writes the five sections of ids 1, 2, 3 ... into the file, keeping its other sections. A
// volume-mapped keyboard's PLTFORMn counts are its note and velocity counts in the axis order of
// ORDER (its arranged counts whenever those fit), so that its top note comes back. 0 / -1.
int LayoutSaveKeyboards(const char* path);
// Appends the five sections of ids 1, 2, 3 ... to a file being composed, as LayoutSaveKeyboards
// writes them. 0 or -1.
int LayoutSaveKeyboardsTo(ProfileWriter* writer);
// Reads the PLTNUM keyboards of the last compared ENV into newly allocated slots of the table in
// use, scaled from the file's screen to the current one when scale is non-zero, arranged and
// mended as LayoutLoadBegin does (without its message). Stops quietly when the table is full. A
// keyboard that cannot be read empties the table. Clears the modified mark, or sets it when a
// keyboard was mended. 0 or -1.
int LayoutLoadKeyboards(const char* path, int scale);

// The five sections of one keyboard, named with record->id, into the file (other sections
// kept), every field as the record holds it.
int LayoutWriteKeyboard(const SoundPalet* record, const char* path);
// Reads the five sections named with record->id into the record. A key is missing when it is
// absent or not a decimal number; a written -1 is read as -1. PITCHBMIN or PITCHBMAX whose 16 bits
// are all ones (65535) count as missing too. Nothing is stored unless every key is present. Values
// that would break the grid or index per-channel tables are brought into range (the key tables of
// the .cpp). A volume-mapped keyboard's topNote, which has no key, is the lowest note plus the
// note count of its PLTFORMn counts less one, within BASENOTE..127. 0 or -1.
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
    int told;             // 1: a value the limit changed is told to the user after the load
};
// Describes the index-th key of the keyboard sections (0, 1, ... in file order), for the fuzz
// dictionary and the tests that must follow the same keys. 0, or -1 past the last key.
int LayoutKeyDescribe(int index, LayoutKeyInfo* out);
