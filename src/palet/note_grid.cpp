// The note grid of a keyboard: arranging rows and columns in its rectangle, numbering the cells
// in one of 16 orders, and the per-packet questions of play mode (note and velocity under a
// point, pen displacement). All per-packet queries are closed-form integer arithmetic with no
// loops over cells and no allocation.
//
// Degenerate input (values read unchecked from a layout file, or extreme window shapes) is made
// safe here rather than refused:
// - a count of 0 asked for columns or rows is taken as 1;
// - a width or height of 0 or below arranges one column (row) of size 0; no point lies in a
//   cell of size 0, so such a keyboard plays nothing, and nothing divides by zero;
// - the automatic arrangement of a very flat keyboard (row estimate 0) takes 1 row, and of a very
//   narrow one (more rows than cells, so 0 columns) takes 1 column of min(cells, height) rows;
// - an ORDER outside 1..16 becomes the default 4 at the next arrangement; until then the
//   queries answer -1 for it;
// - sums and products that can exceed 32 bits (huge sizes) are formed in 64 bits; a cell count
//   that does not fit saturates, and a displacement whose count 4 * WIDTH * HEIGHT does not fit
//   in 32 bits answers -1.
#include <cmath>
#include <initializer_list>

#include "palet/palet.h"
#include "system/system_state.h"
#include "util/debug_out.h"

// Shared with the table (palet_table.cpp), not part of the public interface.
SoundPalet* PaletSlot(int32_t id);
void PaletSetOffsetRange(SoundPalet* p);

namespace {

const char kModule[] = "splt";
const uint32_t kDefaultOrder = 4;

// Corner where an order starts: whether x' counts from the right and y' from the bottom.
struct Corner {
    bool fromRight;
    bool fromBottom;
};

// Index 1..16.
const Corner kCorner[17] = {
    {false, false},                                               // unused
    {false, false}, {false, true},  {true, false}, {true, true},  // 1..4 by columns
    {false, false}, {true, false},  {false, true}, {true, true},  // 5..8 by rows
    {false, false}, {false, false}, {false, true}, {false, true}, // 9..12 diagonals
    {true, false},  {true, false},  {true, true},  {true, true},  // 13..16 diagonals
};

bool ValidOrder(uint32_t order) {
    return order >= 1 && order <= 16;
}

// Diagonal orders that take a diagonal's cells by increasing y' (the others by increasing x').
bool DiagonalByY(uint32_t order) {
    return order == 9 || order == 12 || order == 13 || order == 16;
}

// n(n + 1) / 2 for n > 0, else 0; exact modulo 2^64 so that differences of triangles stay exact.
uint64_t Triangle(int64_t n) {
    if (n <= 0) return 0;
    uint64_t u = (uint64_t)n;
    return (u % 2 == 0) ? (u / 2) * (u + 1) : u * ((u + 1) / 2);
}

// Cell number in 64 bits, or -1. The caller keeps C * R within 32 bits.
int64_t Index64(uint32_t order, uint64_t C, uint64_t R, uint64_t col, uint64_t row) {
    if (!ValidOrder(order) || col >= C || row >= R) return -1;
    uint64_t xp = kCorner[order].fromRight ? C - 1 - col : col;
    uint64_t yp = kCorner[order].fromBottom ? R - 1 - row : row;
    if (order <= 4) return (int64_t)(xp * R + yp);
    if (order <= 8) return (int64_t)(yp * C + xp);
    int64_t s = (int64_t)(xp + yp);
    uint64_t before = Triangle(s) - Triangle(s - (int64_t)C) - Triangle(s - (int64_t)R);
    uint64_t k, k0;
    if (DiagonalByY(order)) {
        k = yp;
        k0 = s > (int64_t)(C - 1) ? (uint64_t)s - (C - 1) : 0;
    } else {
        k = xp;
        k0 = s > (int64_t)(R - 1) ? (uint64_t)s - (R - 1) : 0;
    }
    return (int64_t)(before + k - k0);
}

// Column (row) under a keyboard-relative coordinate: base-size cells first, then wider ones.
// UINT32_MAX for a negative coordinate or a cell size of 0, which lies in no cell.
uint32_t AxisCell(int32_t x, uint32_t narrowEnd, uint32_t size, uint32_t narrowCount) {
    if (x < 0 || size == 0) return UINT32_MAX;
    uint32_t ux = (uint32_t)x;
    if (ux <= narrowEnd) return ux / size;
    return narrowCount + (ux - narrowEnd) / (size + 1);
}

// Cell under a keyboard-relative point; true when it lies in the arranged grid.
bool CellAt(const PaletGeometry& g, int32_t x, int32_t y, uint32_t* col, uint32_t* row) {
    *col = AxisCell(x, g.narrowWidth, g.cellWidth, g.narrowCols);
    *row = AxisCell(y, g.narrowHeight, g.cellHeight, g.narrowRows);
    return *col < g.WCNT && *row < g.HCNT;
}

// Fixed arrangement of one axis: the count asked, cut to the pixels available.
void FixedAxis(uint32_t pixels, uint32_t asked, uint32_t* count, uint32_t* size) {
    if (pixels == 0) {
        *count = 1;
        *size = 0;
    } else if (pixels < asked) {
        *count = pixels;
        *size = 1;
    } else {
        *count = asked;
        *size = pixels / asked;
    }
}

// Square-ish cells for n cells in w x h pixels (w, h, n at least 1).
void AutoArrange(uint32_t w, uint32_t h, uint64_t n, uint32_t* C, uint32_t* R, uint32_t* cw,
                 uint32_t* ch) {
    uint64_t area = (uint64_t)w * h;
    if (area < n) {
        *C = w;
        *R = h;
        *cw = 1;
        *ch = 1;
        return;
    }
    uint64_t q = area / n; // pixels per cell, at least 1
    uint64_t r = (uint64_t)((double)h / std::sqrt((double)q));
    if (r == 0) r = 1; // very flat keyboard: one row
    if (n % r != 0) {
        if (r > 1 && n % (r - 1) == 0)
            r = r - 1;
        else if (n % (r + 1) == 0)
            r = r + 1;
    }
    uint64_t rows = r;
    uint64_t height = h / rows;
    if (height == 0) {
        height = 1;
        rows = h;
    }
    uint64_t cols = n / rows;
    if (cols == 0) {
        // More rows than cells (very narrow keyboard): one column of the cells, one per row.
        cols = 1;
        rows = n < h ? n : h;
        height = h / rows;
    }
    uint64_t width = w / cols;
    if (width == 0) {
        cols = w;
        width = 1;
        rows = n / w;
        if (rows == 0) rows = 1;
        height = h / rows;
        if (height == 0) {
            height = 1;
            rows = h;
        }
    }
    *C = (uint32_t)cols;
    *R = (uint32_t)rows;
    *cw = (uint32_t)width;
    *ch = (uint32_t)height;
}

uint32_t Inset(uint32_t cw, uint32_t ch) {
    if (cw >= 12 && ch >= 12) return 3;
    if (cw >= 8 && ch >= 8) return 2;
    if (cw >= 3 && ch >= 3) return 1;
    return 0;
}

// Counts asked for a re-arrangement: the user's note-only counts, or under volume mapping the
// note count by the velocity count in the axis order of ORDER.
void AskedCounts(const SoundPalet* p, uint32_t* cols, uint32_t* rows) {
    if (p->PLTOPT & PLTOPT_MAP_VOLUME) {
        uint32_t n = p->noteRange.topNote - p->noteRange.BASENOTE + 1;
        uint32_t v = p->volumeRange.MAXVOL - p->volumeRange.BASEVOL + 1;
        if (p->geometry.ORDER >= 5 && p->geometry.ORDER <= 8) {
            *cols = v;
            *rows = n;
        } else {
            *cols = n;
            *rows = v;
        }
    } else {
        *cols = p->arrangement.noteCols;
        *rows = p->arrangement.noteRows;
    }
}

// Switches between the note-only and the volume-mapping grid, keeping the other kind's options
// and order. The stored option word of each kind gets its own PLTOPT_MAP_VOLUME state, so a
// word read from a file without that bit cannot leave the keyboard between the kinds.
void SwitchKind(SoundPalet* p, bool mapVolume) {
    bool on = (p->PLTOPT & PLTOPT_MAP_VOLUME) != 0;
    if (on == mapVolume) return;
    PaletArrangementMemory& m = p->arrangement;
    PaletGeometry& g = p->geometry;
    if (mapVolume) {
        m.noteOptions = p->PLTOPT;
        m.noteCols = g.WCNT;
        m.noteRows = g.HCNT;
        m.noteOrder = g.ORDER;
        p->PLTOPT = m.volumeOptions | PLTOPT_MAP_VOLUME;
        g.ORDER = m.volumeOrder;
        AskedCounts(p, &g.WCNT, &g.HCNT);
    } else {
        m.volumeOptions = p->PLTOPT;
        m.volumeOrder = g.ORDER;
        p->PLTOPT = m.noteOptions & ~PLTOPT_MAP_VOLUME;
        g.ORDER = m.noteOrder;
        g.WCNT = m.noteCols;
        g.HCNT = m.noteRows;
    }
    MarkModified();
}

// Arranges p in (SX, SY, width, height) and refreshes cellCount and offsetRange.
void Arrange(SoundPalet* p, int32_t width, int32_t height, bool automatic) {
    uint32_t cols, rows;
    AskedCounts(p, &cols, &rows);
    PaletGeometry* g = &p->geometry;
    p->noteRange.cellCount = GridArrange(g, g->SX, g->SY, width, height, cols, rows, automatic);
    PaletSetOffsetRange(p);
}

} // namespace

// offsetRange from the size: (0, 4WH - 1, 4WH); all 0 for an empty keyboard, the count
// saturated at 2^32 - 1 for sizes no screen has.
void PaletSetOffsetRange(SoundPalet* p) {
    const PaletGeometry& g = p->geometry;
    uint64_t w = g.WIDTH > 0 ? (uint64_t)g.WIDTH : 0;
    uint64_t h = g.HEIGHT > 0 ? (uint64_t)g.HEIGHT : 0;
    uint64_t count = 4 * w * h;
    if (count > UINT32_MAX) count = UINT32_MAX;
    p->offsetRange.first = 0;
    p->offsetRange.count = (uint32_t)count;
    p->offsetRange.last = count > 0 ? (uint32_t)(count - 1) : 0;
}

// Stores position and size, arranges the grid and derives cell sizes, narrow counts and inset.
uint32_t GridArrange(PaletGeometry* g, int16_t x, int16_t y, int32_t width, int32_t height,
                     uint32_t cols, uint32_t rows, int automatic) {
    if (!g) return 0;
    g->SX = x;
    g->SY = y;
    g->WIDTH = width;
    g->HEIGHT = height;
    uint32_t W = width > 0 ? (uint32_t)width : 0;
    uint32_t H = height > 0 ? (uint32_t)height : 0;
    if (cols == 0) cols = 1;
    if (rows == 0) rows = 1;
    uint32_t C, R, cw, ch;
    if (!automatic || W == 0 || H == 0) {
        FixedAxis(W, automatic ? 1 : cols, &C, &cw);
        FixedAxis(H, automatic ? 1 : rows, &R, &ch);
    } else {
        AutoArrange(W, H, (uint64_t)cols * rows, &C, &R, &cw, &ch);
    }
    g->WCNT = C;
    g->HCNT = R;
    g->cellWidth = cw;
    g->cellHeight = ch;
    // C - W % C columns of base width fill W exactly with the rest one pixel wider.
    g->narrowCols = C - W % C;
    g->narrowRows = R - H % R;
    g->narrowWidth = g->narrowCols * cw;
    g->narrowHeight = g->narrowRows * ch;
    g->inset = Inset(cw, ch);
    g->innerWidth = cw - 2 * g->inset;
    g->innerHeight = ch - 2 * g->inset;
    if (!ValidOrder(g->ORDER)) g->ORDER = kDefaultOrder;
    uint64_t cells = (uint64_t)C * R;
    return cells > UINT32_MAX ? UINT32_MAX : (uint32_t)cells;
}

int PaletResize(int32_t id, int32_t width, int32_t height) {
    SoundPalet* p = PaletSlot(id);
    if (!p) {
        DebugOut(__LINE__, kModule, "cannot resize a keyboard that does not exist");
        return -1;
    }
    if (p->geometry.WIDTH == width && p->geometry.HEIGHT == height) return 0;
    uint32_t cols, rows;
    AskedCounts(p, &cols, &rows);
    // Cells of a note-only grid are only numbered, so counts that do not fit are traded for
    // square-ish cells. The axes of a volume-mapping grid are its note and velocity ranges: an
    // automatic arrangement would put other counts on them, which neither plays the ranges nor
    // can be written to a layout file; each axis is cut to its pixels instead, as PaletRecompute
    // and a new keyboard do.
    bool misfit = (int64_t)rows > (int64_t)height || (int64_t)cols > (int64_t)width;
    bool automatic = (p->PLTOPT & PLTOPT_AUTO_GRID) || (misfit && !(p->PLTOPT & PLTOPT_MAP_VOLUME));
    Arrange(p, width, height, automatic);
    MarkModified();
    return 0;
}

int PaletRecompute(int32_t id) {
    SoundPalet* p = PaletSlot(id);
    if (!p) {
        DebugOut(__LINE__, kModule, "cannot recompute a keyboard that does not exist");
        return -1;
    }
    if (PaletSetVolumeRange(id, p->volumeRange.BASEVOL, p->volumeRange.MAXVOL) != 0) {
        DebugOut(__LINE__, kModule, "cannot recompute the volume range of the keyboard");
        return -1;
    }
    Arrange(p, p->geometry.WIDTH, p->geometry.HEIGHT, (p->PLTOPT & PLTOPT_AUTO_GRID) != 0);
    return 0;
}

int PaletRecomputeAsSaved(int32_t id) {
    SoundPalet* p = PaletSlot(id);
    if (!p) {
        DebugOut(__LINE__, kModule, "cannot arrange a loaded keyboard that does not exist");
        return -1;
    }
    if (p->PLTOPT & PLTOPT_MAP_VOLUME) return PaletRecompute(id);
    if (PaletSetVolumeRange(id, p->volumeRange.BASEVOL, p->volumeRange.MAXVOL) != 0) {
        DebugOut(__LINE__, kModule, "cannot recompute the volume range of the loaded keyboard");
        return -1;
    }
    // The grid is fixed by the size and the arranged counts (every cell size is the size over
    // its count), so arranging the way that gives the saved counts gives the saved grid.
    const PaletGeometry& g = p->geometry;
    const uint32_t savedCols = g.WCNT, savedRows = g.HCNT;
    uint32_t cols, rows;
    AskedCounts(p, &cols, &rows);
    const bool flag = (p->PLTOPT & PLTOPT_AUTO_GRID) != 0;
    for (bool automatic : {flag, !flag}) {
        PaletGeometry trial = g;
        GridArrange(&trial, g.SX, g.SY, g.WIDTH, g.HEIGHT, cols, rows, automatic);
        if (trial.WCNT == savedCols && trial.HCNT == savedRows) {
            Arrange(p, g.WIDTH, g.HEIGHT, automatic);
            return 0;
        }
    }
    Arrange(p, g.WIDTH, g.HEIGHT, flag);
    return 0;
}

void PaletAskedCounts(const SoundPalet* record, uint32_t* cols, uint32_t* rows) {
    if (!record || !cols || !rows) return;
    AskedCounts(record, cols, rows);
}

int PaletSetVolumeRange(int32_t id, uint32_t base, uint32_t max) {
    SoundPalet* p = PaletSlot(id);
    if (!p || base > max || max > 127) {
        DebugOut(__LINE__, kModule,
                 "cannot set a volume range that is reversed, above 127 or of a missing keyboard");
        return -1;
    }
    int32_t pressure = GetMaxPressure();
    p->volumeRange.BASEVOL = base;
    p->volumeRange.MAXVOL = max;
    p->volumeRange.volumeSpan = max - base + 1;
    p->volumeRange.pressureMax = pressure > 1 ? (uint32_t)pressure : 1;
    MarkModified();
    return 0;
}

// BASEVOL + pressure * volumeSpan / pressureMax, at most MAXVOL (and 127). A negative pressure
// counts as 0; a pressureMax of 0 (unchecked data) as 1.
int32_t PaletVelocity(int32_t id, int32_t pressure) {
    SoundPalet* p = PaletSlot(id);
    if (!p) return -1;
    const PaletVolumeRange& v = p->volumeRange;
    uint64_t pm = v.pressureMax ? v.pressureMax : 1;
    uint64_t pr = pressure > 0 ? (uint64_t)pressure : 0;
    uint64_t vel = v.BASEVOL + pr * v.volumeSpan / pm;
    if (vel > v.MAXVOL) vel = v.MAXVOL;
    if (vel > 127) vel = 127;
    return (int32_t)vel;
}

int PaletSetNoteLayout(int32_t id, uint32_t base, uint32_t top, uint32_t cols, uint32_t rows,
                       int mapVolume) {
    SoundPalet* p = PaletSlot(id);
    if (!p) {
        DebugOut(__LINE__, kModule, "cannot set the note layout of a keyboard that does not exist");
        return -1;
    }
    // Checked before the switch: a refused layout leaves the keyboard in its grid kind, whose
    // counts and range it can play, instead of the other kind with values meant for neither.
    const PaletGeometry& g = p->geometry;
    const bool accepted =
        mapVolume ? base <= top && top <= 127
                  : base <= 127 && rows >= 1 && (int64_t)rows <= (int64_t)g.HEIGHT && cols >= 1 &&
                        (int64_t)cols <= (int64_t)g.WIDTH && (uint64_t)cols * rows + base <= 128;
    if (!accepted) {
        DebugOut(__LINE__, kModule, "refused a note layout whose notes do not all exist");
        return -1;
    }
    SwitchKind(p, mapVolume != 0);
    if (mapVolume) {
        p->noteRange.BASENOTE = base;
        p->noteRange.topNote = top;
    } else {
        p->noteRange.BASENOTE = base;
        p->geometry.WCNT = p->arrangement.noteCols = cols;
        p->geometry.HCNT = p->arrangement.noteRows = rows;
    }
    MarkModified();
    return 0;
}

int PaletSetOrder(int32_t id, uint32_t order, int mapVolume) {
    SoundPalet* p = PaletSlot(id);
    if (!p) {
        DebugOut(__LINE__, kModule, "cannot set the note order of a keyboard that does not exist");
        return -1;
    }
    // Checked before the switch, as the note layout is.
    uint32_t last = mapVolume ? 8 : 16;
    if (order < 1 || order > last) {
        DebugOut(__LINE__, kModule, "refused an order the grid kind does not have");
        return -1;
    }
    SwitchKind(p, mapVolume != 0);
    p->geometry.ORDER = order;
    return 0;
}

// For the settings dialog's spin controls: the range of the start note (base -1), of the rows
// (rows -1) or of the columns (cols -1) that keeps rows x columns + start note <= 128.
int PaletGridLimit(int32_t id, int32_t base, int32_t cols, int32_t rows, int32_t* max,
                   int32_t* min) {
    SoundPalet* p = PaletSlot(id);
    if (!p || !max || !min) return -1;
    if (base == -1) {
        if (cols < 0 || rows < 0) return -1;
        int64_t cells = (int64_t)cols * rows;
        if (cells > 128) return -1;
        *max = (int32_t)(128 - cells);
        *min = 0;
    } else {
        if (base < 0 || base > 128) return -1;
        // A count of 0 (the user is still typing it) divides as 1, so the other count still
        // gets a usable range instead of none.
        if (rows == -1) {
            if (cols < 0) return -1;
            int32_t m = (128 - base) / (cols == 0 ? 1 : cols);
            if (m > p->geometry.HEIGHT) m = p->geometry.HEIGHT;
            *max = m;
            *min = 1;
        } else if (cols == -1) {
            if (rows < 0) return -1;
            int32_t m = (128 - base) / (rows == 0 ? 1 : rows);
            if (m > p->geometry.WIDTH) m = p->geometry.WIDTH;
            *max = m;
            *min = 1;
        }
    }
    if (*max < *min) *max = *min;
    return 0;
}

int32_t CellIndex(uint32_t order, uint32_t cols, uint32_t rows, uint32_t col, uint32_t row) {
    if ((uint64_t)cols * rows > INT32_MAX) return -1;
    return (int32_t)Index64(order, cols, rows, col, row);
}

int CellAxes(uint32_t order, uint32_t cols, uint32_t rows, uint32_t col, uint32_t row, uint32_t* u,
             uint32_t* v, uint32_t* U, uint32_t* V) {
    if (!u || !v || !U || !V) return -1;
    if (order < 1 || order > 8 || col >= cols || row >= rows) return -1;
    uint32_t xp = kCorner[order].fromRight ? cols - 1 - col : col;
    uint32_t yp = kCorner[order].fromBottom ? rows - 1 - row : row;
    if (order <= 4) {
        *u = xp;
        *v = yp;
        *U = cols;
        *V = rows;
    } else {
        *u = yp;
        *v = xp;
        *U = rows;
        *V = cols;
    }
    return 0;
}

uint32_t CellWalkFirst(uint32_t order, uint32_t lastCol, uint32_t lastRow, uint32_t* col,
                       uint32_t* row) {
    if (!col || !row) return 0;
    if (!ValidOrder(order)) {
        *col = 0;
        *row = 0;
        return 0;
    }
    *col = kCorner[order].fromRight ? lastCol : 0;
    *row = kCorner[order].fromBottom ? lastRow : 0;
    uint64_t cells = ((uint64_t)lastCol + 1) * ((uint64_t)lastRow + 1);
    return cells > UINT32_MAX ? UINT32_MAX : (uint32_t)cells;
}

// Steps in corner-relative coordinates (x', y'), then maps back to column and row.
void CellWalkNext(uint32_t order, uint32_t lastCol, uint32_t lastRow, uint32_t* col,
                  uint32_t* row) {
    if (!col || !row || !ValidOrder(order)) return;
    const Corner& c = kCorner[order];
    uint32_t xp = c.fromRight ? lastCol - *col : *col;
    uint32_t yp = c.fromBottom ? lastRow - *row : *row;
    if (order <= 4) {
        if (yp < lastRow) {
            yp++;
        } else {
            yp = 0;
            xp++;
        }
    } else if (order <= 8) {
        if (xp < lastCol) {
            xp++;
        } else {
            xp = 0;
            yp++;
        }
    } else if (DiagonalByY(order)) {
        if (xp > 0 && yp < lastRow) {
            xp--;
            yp++;
        } else {
            uint64_t s = (uint64_t)xp + yp + 1;
            yp = s > lastCol ? (uint32_t)(s - lastCol) : 0;
            xp = (uint32_t)(s - yp);
        }
    } else {
        if (yp > 0 && xp < lastCol) {
            xp++;
            yp--;
        } else {
            uint64_t s = (uint64_t)xp + yp + 1;
            xp = s > lastRow ? (uint32_t)(s - lastRow) : 0;
            yp = (uint32_t)(s - xp);
        }
    }
    *col = c.fromRight ? lastCol - xp : xp;
    *row = c.fromBottom ? lastRow - yp : yp;
}

int32_t PaletNoteAt(int32_t id, int32_t x, int32_t y) {
    SoundPalet* p = PaletSlot(id);
    if (!p) return -1;
    const PaletGeometry& g = p->geometry;
    uint32_t col, row;
    if (!CellAt(g, x, y, &col, &row)) return -1;
    int32_t index = CellIndex(g.ORDER, g.WCNT, g.HCNT, col, row);
    if (index < 0) return -1;
    // Notes past 127 do not exist (a start note read unchecked from a file).
    uint64_t note = (uint64_t)p->noteRange.BASENOTE + (uint32_t)index;
    return note > 127 ? -1 : (int32_t)note;
}

// A position past topNote (an automatic arrangement under volume mapping has more columns than
// notes) plays nothing; a velocity past MAXVOL plays MAXVOL.
int PaletNoteVolumeAt(int32_t id, int32_t x, int32_t y, int32_t* note, int32_t* velocity) {
    SoundPalet* p = PaletSlot(id);
    if (!p || !note || !velocity) return -1;
    const PaletGeometry& g = p->geometry;
    uint32_t col, row, u, v, U, V;
    if (!CellAt(g, x, y, &col, &row)) return -1;
    if (CellAxes(g.ORDER, g.WCNT, g.HCNT, col, row, &u, &v, &U, &V) != 0) return -1;
    uint64_t n = (uint64_t)p->noteRange.BASENOTE + u;
    if (n > p->noteRange.topNote || n > 127) return -1;
    uint64_t vel = (uint64_t)p->volumeRange.BASEVOL + v;
    if (vel > p->volumeRange.MAXVOL) vel = p->volumeRange.MAXVOL;
    if (vel > 127) vel = 127;
    *note = (int32_t)n;
    *velocity = (int32_t)vel;
    return 0;
}

int PaletCellRect(int32_t id, int32_t x, int32_t y, PaletRect* rect) {
    SoundPalet* p = PaletSlot(id);
    if (!p || !rect) return -1;
    const PaletGeometry& g = p->geometry;
    uint32_t col, row;
    bool inside = CellAt(g, x, y, &col, &row);
    if (col < g.narrowCols) {
        rect->left = (int32_t)(g.inset + col * g.cellWidth);
        rect->right = rect->left + (int32_t)g.innerWidth;
    } else {
        uint32_t k = col - g.narrowCols;
        rect->left = (int32_t)(g.narrowWidth + g.inset + k * (g.cellWidth + 1));
        rect->right = rect->left + (int32_t)g.innerWidth + 1;
    }
    if (row < g.narrowRows) {
        rect->top = (int32_t)(g.inset + row * g.cellHeight);
        rect->bottom = rect->top + (int32_t)g.innerHeight;
    } else {
        uint32_t k = row - g.narrowRows;
        rect->top = (int32_t)(g.narrowHeight + g.inset + k * (g.cellHeight + 1));
        rect->bottom = rect->top + (int32_t)g.innerHeight + 1;
    }
    return inside ? 0 : -1;
}

// The displaced point in a grid of 2W x 2H one-pixel cells centred on (W, H); -1 when it falls
// outside, for an empty keyboard, or when 4WH does not fit in 32 bits.
static int DisplacedCell(const SoundPalet* p, int32_t x0, int32_t y0, int32_t x, int32_t y,
                         uint32_t* col, uint32_t* row) {
    int64_t w = p->geometry.WIDTH, h = p->geometry.HEIGHT;
    if (w <= 0 || h <= 0 || 4 * (uint64_t)w * (uint64_t)h > UINT32_MAX) return -1;
    int64_t dx = (int64_t)x - x0, dy = (int64_t)y - y0;
    if (dx < -w || dx >= w || dy < -h || dy >= h) return -1;
    *col = (uint32_t)(w + dx);
    *row = (uint32_t)(h + dy);
    return 0;
}

int PaletOffsetIndex(int32_t id, int32_t x0, int32_t y0, int32_t x, int32_t y, PaletOffset* out) {
    SoundPalet* p = PaletSlot(id);
    if (!p || !out) return -1;
    uint32_t col, row;
    if (DisplacedCell(p, x0, y0, x, y, &col, &row) != 0) return -1;
    uint64_t C = 2 * (uint64_t)p->geometry.WIDTH, R = 2 * (uint64_t)p->geometry.HEIGHT;
    int64_t index = Index64(p->geometry.ORDER, C, R, col, row);
    if (index < 0) return -1;
    out->index = (uint32_t)index;
    out->count = (uint32_t)(C * R);
    return 0;
}

int PaletOffsetAxes(int32_t id, int32_t x0, int32_t y0, int32_t x, int32_t y,
                    PaletAxisOffset* noteAxis, PaletAxisOffset* volumeAxis) {
    SoundPalet* p = PaletSlot(id);
    if (!p || !noteAxis || !volumeAxis) return -1;
    uint32_t col, row, u, v, U, V;
    if (DisplacedCell(p, x0, y0, x, y, &col, &row) != 0) return -1;
    uint32_t C = 2 * (uint32_t)p->geometry.WIDTH, R = 2 * (uint32_t)p->geometry.HEIGHT;
    if (CellAxes(p->geometry.ORDER, C, R, col, row, &u, &v, &U, &V) != 0) return -1;
    *noteAxis = {u, U};
    *volumeAxis = {v, V};
    return 0;
}

int PaletToLocal(int32_t id, int32_t x, int32_t y, int16_t* lx, int16_t* ly) {
    SoundPalet* p = PaletSlot(id);
    if (!p || !lx || !ly) return -1;
    *lx = (int16_t)(x - p->geometry.SX);
    *ly = (int16_t)(y - p->geometry.SY);
    return 0;
}
