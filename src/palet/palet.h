// Keyboards: the table of 32 keyboards (ids, names, hit test, channel sharing) and the note grid
// of each keyboard (arrangement, the 16 orders, note and velocity under a point, pen
// displacement). Every other module names a keyboard by its id and reaches its fields only
// through these operations; the record is public so that the layout file and the samples can
// fill a freshly allocated slot. All operations run on the user-interface thread.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    PALET_MAX = 32,       // keyboards in the table
    PALET_NAME_SIZE = 32, // bytes of a keyboard name including its terminating zero
    PALET_CHANNELS = 16,  // MIDI channels 0..15
};

// PLTOPT bits.
enum : uint32_t {
    PLTOPT_AUTO_GRID = 0x1,      // rows and columns chosen from the number of cells asked for
    PLTOPT_SLIDE = 0x10,         // moving the held pen into another cell changes the note
    PLTOPT_MAP_VOLUME = 0x10000, // one grid axis gives the velocity instead of the pressure
};

// EFONOFF bits: each switches the use of one MIDI setting.
enum : uint32_t {
    EF_EXPRESSION = 0x01, // loudness carried by the expression controller, follows the pen
    EF_PITCH_BEND = 0x02, // pen movement bends between PITCHBMIN and PITCHBMAX
    EF_BEND_SENS = 0x04,  // PITCHB is sent as the pitch bend sensitivity
    EF_REVERB = 0x10,     // REVERB is sent
    EF_CHORUS = 0x20,     // CHORUS is sent
    EF_PORTAMENTO = 0x40, // portamento on with PORTAMENTO
    EF_PANPOT = 0x80,     // PANPOT is sent
};

// Place, size and arranged grid of a keyboard. Pixels of the main window's client area.
struct PaletGeometry {
    int16_t SX;            // left edge
    int16_t SY;            // top edge
    int32_t WIDTH;         // width in pixels
    int32_t HEIGHT;        // height in pixels
    uint32_t WCNT;         // arranged columns
    uint32_t HCNT;         // arranged rows
    uint32_t cellWidth;    // base column width
    uint32_t cellHeight;   // base row height
    uint32_t innerWidth;   // drawn width of a base-width cell
    uint32_t innerHeight;  // drawn height of a base-height cell
    uint32_t inset;        // gap between a cell's edge and its drawn part, 0..3
    uint32_t ORDER;        // arrangement order of the notes, 1..16
    uint32_t narrowCols;   // leftmost columns of base width
    uint32_t narrowRows;   // top rows of base height
    uint32_t narrowWidth;  // keyboard-relative x where the one-pixel-wider columns begin
    uint32_t narrowHeight; // keyboard-relative y where the one-pixel-taller rows begin
    uint32_t BKCOL;        // background colour, 0x00BBGGRR
    uint32_t TLCOL;        // cell colour, 0x00BBGGRR
};

// MIDI settings of a keyboard. Program, bank and effect depths are shared by the keyboards of
// one channel (PaletSetMidiInfo).
struct PaletMidiInfo {
    uint32_t CHANNEL;    // 0..15
    uint32_t TIMBRE;     // program 0..127
    uint32_t BANKSMSB;   // bank select MSB 0..127
    uint32_t BANKSLSB;   // bank select LSB 0..127
    uint32_t RELTIME;    // note-off delay factor: milliseconds per pixel of the pen's last step
    uint32_t EFONOFF;    // EF_* bits
    uint32_t PITCHB;     // pitch bend sensitivity in semitones, 0..24
    uint32_t REVERB;     // 0..127
    uint32_t CHORUS;     // 0..127
    uint32_t PORTAMENTO; // portamento time 0..127
    uint32_t PANPOT;     // 0..127
    uint16_t PITCHBMIN;  // lowest bend reached by pen movement, 0..16383
    uint16_t PITCHBMAX;  // highest bend, PITCHBMIN..16383
};

struct PaletNoteRange {
    uint32_t BASENOTE;  // first note of the keyboard
    uint32_t topNote;   // last note of the note axis under volume mapping
    uint32_t cellCount; // cells of the arranged grid
};

// Range of the pen displacement index: 0, 4 * WIDTH * HEIGHT - 1, 4 * WIDTH * HEIGHT.
struct PaletOffsetRange {
    uint32_t first;
    uint32_t last;
    uint32_t count;
};

struct PaletVolumeRange {
    uint32_t BASEVOL;     // lowest velocity
    uint32_t MAXVOL;      // highest velocity, BASEVOL..127
    uint32_t volumeSpan;  // MAXVOL - BASEVOL + 1
    uint32_t pressureMax; // the tablet's maximum pressure when the range was last set
};

// What the grid kind not in use keeps while the other one is shown.
struct PaletArrangementMemory {
    uint32_t noteRows;      // rows asked for the note-only grid
    uint32_t noteCols;      // columns asked for the note-only grid
    uint32_t noteOrder;     // ORDER of the note-only grid
    uint32_t volumeOrder;   // ORDER of the volume-mapping grid
    uint32_t noteOptions;   // PLTOPT of the note-only grid
    uint32_t volumeOptions; // PLTOPT of the volume-mapping grid
};

// One keyboard. A slot is in use exactly when id equals its index + 1; a free slot is all zero.
// The modes keep what they make for a keyboard (setting mode its window, menu and picture,
// render the visible part of the play picture) in tables of their own, keyed by its id.
struct SoundPalet {
    int32_t id;                   // 1..32 in use, 0 free
    uint32_t PLTOPT;              // PLTOPT_* bits
    char name[PALET_NAME_SIZE];   // "spalet<counter>_<id>", also the setting window's class name
    PaletGeometry geometry;       // SX .. TLCOL
    PaletMidiInfo midiInfo;       // CHANNEL .. PITCHBMAX
    PaletNoteRange noteRange;     // BASENOTE, topNote, cellCount
    PaletOffsetRange offsetRange; // displacement index range
    PaletVolumeRange volumeRange; // BASEVOL, MAXVOL, volumeSpan, pressureMax
    PaletArrangementMemory arrangement; // noteRows .. volumeOptions
};

// A rectangle in keyboard-relative pixels; right and bottom are exclusive.
struct PaletRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Pen displacement in the keyboard's ORDER: index into 0..count - 1, count = 4 * WIDTH * HEIGHT.
struct PaletOffset {
    uint32_t index;
    uint32_t count;
};

// Pen displacement along one axis of a volume-mapping order: position in 0..extent - 1.
struct PaletAxisOffset {
    uint32_t position;
    uint32_t extent;
};

// ---- Table ----

// Start-up: the id pool hands out 1..32 again, freed ids forgotten.
void IdPoolReset();
// Tests only: table, id pool and name counter back to the state of a new process; PLTNUM 0.
void PaletResetAll();

// Takes an id and fills its slot from the template; null when the table is full.
SoundPalet* PaletAllocate();
// New keyboard from a dragged rectangle (width, height >= 1); copies the 32-byte name to nameOut
// (may be null). Its channel is (id - 1) % 16. Returns the id, or 0 when the table is full.
int32_t PaletCreate(int32_t left, int32_t top, int32_t width, int32_t height, char* nameOut);
// Deletes a keyboard; whatever the modes keep for it must have been freed by them first.
int PaletDelete(int32_t id);
// Empties the table and the id pool; does not mark the layout modified.
int PaletClearAll();
// Record of an id in use, or null.
SoundPalet* PaletGet(int32_t id);
// First keyboard whose name equals name (32 bytes), or 0.
int32_t PaletIdByName(const char* name);
// Keyboard under a main-window point in play mode (compact table, lower slot on top), or 0.
int32_t PaletHitTest(int16_t x, int16_t y);
// Zeroes max entries of buf, then writes the ids in use in slot order; returns their number.
int32_t PaletListIds(int32_t* buf, int32_t max);

// Compacts and renumbers the table in the order given: the keyboard of order[0] gets id 1, that
// of order[count - 1] id count; keyboards not listed are dropped. 0, or -1 with nothing changed
// when an id is not in use or is listed twice. Setting mode gives the stacking order of its
// windows.
int PaletRenumber(const int32_t* order, int32_t count);

// Exchanges the keyboards in use (slots, id pool and PLTNUM) with those of a second table, so
// that a layout file can be read into a table of its own and put in place only once it was read
// whole (layout_file.cpp). Both tables start empty.
void PaletSwapTables();

// ---- Fields ----

int PaletSetOptions(int32_t id, uint32_t mask);
int PaletClearOptions(int32_t id, uint32_t mask);
// PLTOPT & mask, or -1 for a bad id.
int32_t PaletTestOptions(int32_t id, uint32_t mask);
// Moves the keyboard; marks the layout modified only when the position changes.
int PaletMove(int32_t id, int16_t x, int16_t y);
int PaletSetColours(int32_t id, uint32_t tile, uint32_t back);
// Stores the checked fields of info (a failing field keeps its value) and copies program, bank
// and effect settings to the other keyboards of info's channel. 0, -2 when other keyboards were
// changed, -1 for a bad id or a null info.
int PaletSetMidiInfo(int32_t id, const PaletMidiInfo* info);
int PaletGetMidiInfo(int32_t id, PaletMidiInfo* out);
int PaletGetGeometry(int32_t id, PaletGeometry* out);
int PaletGetNoteRange(int32_t id, PaletNoteRange* out);
int PaletGetVolumeRange(int32_t id, PaletVolumeRange* out);
int PaletGetArrangementMemory(int32_t id, PaletArrangementMemory* out);
// ORDER, or 0 for a bad id.
uint32_t PaletGetOrder(int32_t id);
// Copies at most min(len, 32) bytes of the name, zero-padded after its end.
int PaletGetName(int32_t id, char* buf, size_t len);

// ---- Note grid ----

// Stores position and size and arranges cols x rows cells (automatic: square-ish cells for
// cols * rows cells; fixed: the counts, each cut to the pixels available). Returns the arranged
// cell count. Always at least one column and one row.
uint32_t GridArrange(PaletGeometry* geometry, int16_t x, int16_t y, int32_t width, int32_t height,
                     uint32_t cols, uint32_t rows, int automatic);
// New size from the setting-mode window; re-arranges and marks modified. 0 when unchanged. A
// note-only grid whose counts do not fit the new size is arranged automatically; a volume-mapping
// grid keeps its axes, each cut to the pixels available.
int PaletResize(int32_t id, int32_t width, int32_t height);
// Re-arranges from the stored values (after the settings dialog, samples).
int PaletRecompute(int32_t id);
// Re-arranges a keyboard just read from a layout file to the grid it was saved with. A note-only
// grid keeps the arranged counts as read (WCNT, HCNT) when they are what its asked counts give
// at its size, fixed or automatic, since a resize may have chosen either; other counts (a
// hand-edited file) are arranged afresh as PaletRecompute does. A volume-mapping grid is arranged
// as PaletRecompute does: its arrangement follows from its ranges alone.
int PaletRecomputeAsSaved(int32_t id);
// The counts a re-arrangement asks for: the note-only counts (noteCols, noteRows), or under
// volume mapping the note count and the velocity count in the axis order of ORDER (columns are
// the velocities for ORDER 5..8, the notes otherwise).
void PaletAskedCounts(const SoundPalet* record, uint32_t* cols, uint32_t* rows);
// Accepts base <= max <= 127; also stores the current maximum pen pressure; marks modified.
int PaletSetVolumeRange(int32_t id, uint32_t base, uint32_t max);
// Velocity for a pen pressure (0 and above): BASEVOL..MAXVOL, MAXVOL from pressureMax up.
// -1 for a bad id.
int32_t PaletVelocity(int32_t id, int32_t pressure);
// Switches the grid kind, then sets the note range (volume mapping) or the grid counts. A refused
// layout changes nothing, the grid kind included.
int PaletSetNoteLayout(int32_t id, uint32_t base, uint32_t top, uint32_t cols, uint32_t rows,
                       int mapVolume);
// Switches the grid kind, then stores order (1..8 under volume mapping, else 1..16). A refused
// order changes nothing, the grid kind included.
int PaletSetOrder(int32_t id, uint32_t order, int mapVolume);
// Allowed range of the one argument given as -1 (start note, columns or rows).
int PaletGridLimit(int32_t id, int32_t base, int32_t cols, int32_t rows, int32_t* max,
                   int32_t* min);
// Number of a cell in an order, or -1 (cell outside, order not 1..16).
int32_t CellIndex(uint32_t order, uint32_t cols, uint32_t rows, uint32_t col, uint32_t row);
// Note-axis (u of U) and volume-axis (v of V) positions of a cell; orders 1..8 only.
int CellAxes(uint32_t order, uint32_t cols, uint32_t rows, uint32_t col, uint32_t row, uint32_t* u,
             uint32_t* v, uint32_t* U, uint32_t* V);
// The cell numbered 0 of the order; returns the cell count (lastCol + 1) * (lastRow + 1), or 0
// for an order outside 1..16.
uint32_t CellWalkFirst(uint32_t order, uint32_t lastCol, uint32_t lastRow, uint32_t* col,
                       uint32_t* row);
// Replaces the cell by the one numbered next in the order.
void CellWalkNext(uint32_t order, uint32_t lastCol, uint32_t lastRow, uint32_t* col, uint32_t* row);
// Note under a keyboard-relative point, or -1 (outside the grid, bad order, bad id).
int32_t PaletNoteAt(int32_t id, int32_t x, int32_t y);
// Note and velocity under a keyboard-relative point of a volume-mapping grid.
int PaletNoteVolumeAt(int32_t id, int32_t x, int32_t y, int32_t* note, int32_t* velocity);
// Drawn rectangle of the cell under a keyboard-relative point; 0 only when the cell is in the
// grid (the rectangle is filled either way).
int PaletCellRect(int32_t id, int32_t x, int32_t y, PaletRect* rect);
// Displacement of the pen from (x0, y0) to (x, y), keyboard-relative, as an index in ORDER.
int PaletOffsetIndex(int32_t id, int32_t x0, int32_t y0, int32_t x, int32_t y, PaletOffset* out);
// The same split into the note and the volume axis (orders 1..8).
int PaletOffsetAxes(int32_t id, int32_t x0, int32_t y0, int32_t x, int32_t y,
                    PaletAxisOffset* noteAxis, PaletAxisOffset* volumeAxis);
// Main-window point to keyboard-relative, 16-bit.
int PaletToLocal(int32_t id, int32_t x, int32_t y, int16_t* lx, int16_t* ly);
