// The pictures of the keyboards: background, play picture with the visible regions, keyboard
// pictures of setting mode, the touched-cell highlight and the rubber band. Everything is drawn
// once into an off-screen picture; a paint copies it.
#include "palet/palet.h"
#include "render/render.h"
#include "render/surface_util.h"
#include "system/system_state.h"
#include "util/debug_out.h"

namespace {
const char kModule[] = "pltctrl";

// A picture this module built and keeps until it frees it; nothing else holds its handles.
struct Picture {
    Surface surface;
    Bitmap bitmap;
};
// The main window's background, from the window's creation until its destruction.
Picture backgroundPicture;
// Play mode's picture of every keyboard, from entering the mode until leaving it.
Picture playPicture;
// Play mode: the part of each keyboard that no keyboard above it covers, index id - 1; the
// highlight of a touched cell is clipped to it.
Region visibleRegion[PALET_MAX];

// Keeps a new picture. A picture still kept refuses it: its builder frees the new one.
int Keep(Picture* slot, Surface surface, Bitmap bitmap) {
    if (slot->surface != nullptr || slot->bitmap != nullptr) return -1;
    slot->surface = surface;
    slot->bitmap = bitmap;
    return 0;
}

// Frees a kept picture, if any.
void Discard(Picture* slot) {
    if (FreeSurface(slot->surface, slot->bitmap) != 0)
        DebugOut(__LINE__, kModule, "cannot free a picture of the main window");
    *slot = Picture{};
}

// Frees the visible regions of play mode's keyboards.
void DiscardRegions() {
    for (Region& region : visibleRegion) {
        if (region != nullptr) RegionFree(region);
        region = nullptr;
    }
}

// What the window shows of play mode: the play picture it was last given whole, and over it the
// highlights drawn since, one per sounding stroke (the pen's or the mouse's and each finger's).
struct Shown {
    Window window;  // the window whose picture shows the play picture plus the highlights
    Surface source; // the play picture it shows
};
Shown last = {nullptr, nullptr};

// A highlight on screen: its keyboard, its cell's top-left corner, the area it may have covered
// (the cell grown by the outline).
struct Highlight {
    int32_t id;
    int32_t x, y;
    Rect covered;
};
Highlight lit[PLAY_CELLS_MAX];
int32_t litCount;

// The recording mark is on the window that last.window names, over last.source.
int32_t markOnScreen;

const uint32_t kMarkRed = 0x0000FF;   // 0x00BBGGRR
const uint32_t kMarkFrame = 0xFFFFFF; // keeps the mark visible over a red keyboard

void ForgetHighlight() {
    litCount = 0;
}

// The window no longer shows the play picture as this module left it.
void ForgetShown() {
    ForgetHighlight();
    last.window = nullptr;
    last.source = nullptr;
    markOnScreen = 0;
}

bool Overlaps(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Something was drawn over r of the window: the mark is gone where they meet.
void Covered(Window window, const Rect& r) {
    Rect mark;
    RecordMarkRect(window, &mark);
    if (Overlaps(r, mark)) markOnScreen = 0;
}

int32_t Clamp16(int32_t v) {
    return (int16_t)v;
}
// Colours of the cells of one keyboard in grid order (row after row), filled in note order:
// enough for a note grid of 128 x 128 cells.
enum : uint32_t { kMaxShadedCells = 128 * 128 };
uint32_t shadedCells[kMaxShadedCells];

// Draws the cell at (col, row) in colour with the outline of penWidth pixels. Fill and outline
// share the colour, so the cell is the one rectangle they cover together: the outline runs
// penWidth / 2 pixels outside the cell's edges and the rest inside.
void DrawCell(Surface surface, const PaletGeometry& g, int32_t originX, int32_t originY,
              uint32_t col, uint32_t row, int32_t penWidth, uint32_t colour) {
    // The first narrowCols columns (narrowRows rows) are a pixel narrower than the rest; each
    // wider one before a cell moves it a pixel on.
    const bool wideCol = col >= g.narrowCols, wideRow = row >= g.narrowRows;
    const int32_t width = (int32_t)g.innerWidth + (wideCol ? 1 : 0);
    const int32_t height = (int32_t)g.innerHeight + (wideRow ? 1 : 0);
    const int32_t left = originX + (int32_t)(col * g.cellWidth + g.inset) +
                         (wideCol ? (int32_t)(col - g.narrowCols) : 0);
    const int32_t top = originY + (int32_t)(row * g.cellHeight + g.inset) +
                        (wideRow ? (int32_t)(row - g.narrowRows) : 0);
    if (width <= 0 || height <= 0) return; // no area: no outline either
    if (width * height == 1) {
        SurfaceSetPixel(surface, left, top, colour);
        return;
    }
    const int32_t w = penWidth < 1 ? 1 : penWidth, lo = w / 2;
    Rect cell{left - lo, top - lo, left + width - 1 - lo + w, top + height - 1 - lo + w};
    SurfaceFillRect(surface, &cell, colour);
}

} // namespace

// Draws one keyboard: its frame in BKCOL with a TLCOL outline, then the cells in note order,
// each a step further along the shading ramp.
int DrawKeyboard(Surface surface, int32_t id, int32_t originX, int32_t originY, int32_t frameRight,
                 int32_t frameBottom) {
    PaletGeometry g;
    if (PaletGetGeometry(id, &g) != 0) {
        DebugOut(__LINE__, kModule, "cannot read the geometry of the keyboard to draw");
        return -1;
    }
    Pen pen{PEN_SOLID, (int32_t)(g.inset >= 2 ? g.inset - 1 : g.inset), g.TLCOL};
    Brush brush{BRUSH_SOLID, g.BKCOL};
    Rect frame{originX, originY, frameRight, frameBottom};
    if (SurfaceDrawRect(surface, &frame, &pen, &brush) != 0) {
        DebugOut(__LINE__, kModule, "cannot draw the keyboard's frame");
        return -1;
    }
    if (g.WCNT == 0 || g.HCNT == 0) return 0;
    uint32_t col = 0, row = 0;
    uint32_t count = CellWalkFirst(g.ORDER, g.WCNT - 1, g.HCNT - 1, &col, &row);
    uint32_t period = 0;
    if ((uint64_t)g.WCNT * g.HCNT > 380) period = (g.ORDER >= 5 && g.ORDER <= 8) ? g.WCNT : g.HCNT;
    ShadeStepper shade;
    ShadeStart(&shade, g.TLCOL, period);
    const int32_t firstPen = pen.width;
    const uint32_t firstCol = col, firstRow = row;
    // The cells never overlap when a cell's outline stays inside its share of the grid; then the
    // order they are drawn in changes no pixel, and drawing them row after row, as the picture
    // lies in memory, is much quicker than the note order for orders that run up or across
    // columns. Their colours still follow the note order.
    const uint32_t w = g.inset < 1 ? 1 : g.inset;
    const bool rowOrder = count == g.WCNT * g.HCNT && count <= kMaxShadedCells &&
                          g.cellWidth + 1 >= g.innerWidth + w &&
                          g.cellHeight + 1 >= g.innerHeight + w;
    uint32_t colour = g.TLCOL;
    for (uint32_t i = 0; i < count; i++) {
        if (rowOrder) {
            shadedCells[row * g.WCNT + col] = colour;
        } else {
            DrawCell(surface, g, originX, originY, col, row, i == 0 ? firstPen : (int32_t)g.inset,
                     colour);
        }
        colour = ShadeNext(&shade);
        CellWalkNext(g.ORDER, g.WCNT - 1, g.HCNT - 1, &col, &row);
    }
    if (rowOrder) {
        for (uint32_t r = 0; r < g.HCNT; r++)
            for (uint32_t c = 0; c < g.WCNT; c++)
                DrawCell(surface, g, originX, originY, c, r,
                         c == firstCol && r == firstRow ? firstPen : (int32_t)g.inset,
                         shadedCells[r * g.WCNT + c]);
    }
    return 0;
}

// A new picture the size of the window's client area. It is black from the start, and black
// costs neither memory nor a fill.
static int MakeBlackOffscreen(Window mainWindow, Surface* surface, Bitmap* bitmap, int32_t* width,
                              int32_t* height) {
    if (MakeOffscreen(mainWindow, surface, bitmap) != 0) return -1;
    SurfaceGetSize(*surface, width, height);
    return 0;
}

// Makes the background picture: black with the title centred, cropped around its middle on a
// screen smaller than the title.
int BuildBackground(Window mainWindow) {
    RenderRegisterPictures();
    Surface surface;
    Bitmap bitmap;
    int32_t width = 0, height = 0;
    if (MakeBlackOffscreen(mainWindow, &surface, &bitmap, &width, &height) != 0) return -1;
    Surface title;
    Bitmap titleBitmap;
    if (MakeBitmapSurface(mainWindow, TITLE_IMAGE_ID, &title, &titleBitmap) == 0) {
        int32_t tw, th;
        if (BitmapGetSize(titleBitmap, &tw, &th) != 0)
            DebugOut(__LINE__, kModule, "cannot read the size of the title picture");
        else
            BlitAligned(surface, width, height, title, tw, th, ALIGN_CENTRE | ALIGN_VCENTRE);
        FreeSurface(title, titleBitmap);
    }
    SurfaceTakeDrawn(surface, nullptr);
    if (Keep(&backgroundPicture, surface, bitmap) != 0) {
        DebugOut(__LINE__, kModule, "the background picture is built already: it is kept");
        FreeSurface(surface, bitmap);
        return -1;
    }
    return 0;
}

// Frees the background picture.
void FreeBackground() {
    Discard(&backgroundPicture);
}

Surface BackgroundPicture() {
    return backgroundPicture.surface;
}

// Copies the background picture to the window's (0, 0) at the size of its bitmap.
int PaintBackground(Window window) {
    Surface background = backgroundPicture.surface;
    Bitmap bitmap = backgroundPicture.bitmap;
    if (background == nullptr) return -1;
    Surface target = PaintBegin(window);
    if (target == nullptr) {
        DebugOut(__LINE__, kModule, "cannot begin painting the background");
        return -1;
    }
    if (window == last.window) ForgetShown();
    int32_t w = 0, h = 0;
    BitmapGetSize(bitmap, &w, &h);
    int result = 0;
    if (SurfaceCopy(target, 0, 0, w, h, background, 0, 0) != 0) {
        DebugOut(__LINE__, kModule, "cannot copy the background picture to the window");
        result = -1;
    }
    PaintEnd(window);
    return result;
}

// The background with the dotted rectangle of a keyboard being dragged out.
int PaintRubberBand(Window window, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Surface background = backgroundPicture.surface;
    Surface target = PaintBegin(window);
    if (target == nullptr) {
        DebugOut(__LINE__, kModule, "cannot begin painting the rubber band");
        return -1;
    }
    if (window == last.window) ForgetShown();
    const ScreenSize screen = GetScreenSize();
    const int32_t sh = screen.height, sw = screen.width;
    if (background != nullptr) {
        if (SurfaceCopy(target, 0, 0, sw, sh, background, 0, 0) != 0)
            DebugOut(__LINE__, kModule, "cannot copy the background picture under the rubber band");
    }
    x1 = Clamp16(x1);
    y1 = Clamp16(y1);
    x2 = Clamp16(x2);
    y2 = Clamp16(y2);
    Rect band{x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
    Pen dotted{PEN_DOT, 1, 0x646464};
    Brush hollow{BRUSH_HOLLOW, 0};
    SurfaceDrawRect(target, &band, &dotted, &hollow);
    PaintEnd(window);
    return 0;
}

// Builds the play picture (every keyboard over black, the first in table order on top) and
// every keyboard's visible region: its rectangle minus the keyboards above it.
int BuildPlaySurfaces(Window mainWindow) {
    ForgetShown();
    Surface surface;
    Bitmap bitmap;
    int32_t width = 0, height = 0;
    if (MakeBlackOffscreen(mainWindow, &surface, &bitmap, &width, &height) != 0) return -1;

    int32_t ids[32];
    int32_t count = PaletListIds(ids, 32);
    for (int32_t i = count - 1; i >= 0; i--) {
        PaletGeometry g;
        if (PaletGetGeometry(ids[i], &g) != 0 ||
            DrawKeyboard(surface, ids[i], g.SX, g.SY, g.SX + g.WIDTH, g.SY + g.HEIGHT) != 0) {
            DebugOut(__LINE__, kModule, "cannot draw a keyboard into the play picture");
            FreeSurface(surface, bitmap);
            return -1;
        }
    }
    SurfaceTakeDrawn(surface, nullptr);
    if (Keep(&playPicture, surface, bitmap) != 0) {
        DebugOut(__LINE__, kModule, "the play picture is built already: it is kept");
        FreeSurface(surface, bitmap);
        return -1;
    }

    Region covered = nullptr;
    bool failed = false;
    for (int32_t i = 0; i < count && !failed; i++) {
        PaletGeometry g;
        if (PaletGetGeometry(ids[i], &g) != 0) {
            failed = true;
            break;
        }
        Region region = RegionCreateRect(g.SX, g.SY, g.SX + g.WIDTH, g.SY + g.HEIGHT);
        if (region == nullptr) {
            failed = true;
            break;
        }
        if (covered == nullptr) {
            covered = RegionCreateRect(g.SX, g.SY, g.SX + g.WIDTH, g.SY + g.HEIGHT);
            if (covered == nullptr) failed = true;
        } else if (RegionCombine(region, region, covered, REGION_DIFF) < 0 ||
                   RegionCombine(covered, covered, region, REGION_OR) < 0) {
            failed = true;
        }
        if (failed) {
            RegionFree(region);
            break;
        }
        visibleRegion[ids[i] - 1] = region; // ids in use are 1..PALET_MAX
    }
    if (covered) RegionFree(covered);
    if (failed) {
        DiscardRegions();
        DebugOut(__LINE__, kModule, "cannot build the visible regions of the keyboards");
        return -1;
    }
    return 0;
}

// Frees every keyboard's region and the play picture.
void FreePlaySurfaces() {
    ForgetShown();
    DiscardRegions();
    Discard(&playPicture);
}

Surface PlayPicture() {
    return playPicture.surface;
}

Region PlayVisibleRegion(int32_t id) {
    return id >= 1 && id <= PALET_MAX ? visibleRegion[id - 1] : nullptr;
}

// Copies the play picture to the window at the screen size.
int PaintPlaySurface(Window window) {
    Surface play = playPicture.surface;
    Surface target = PaintBegin(window);
    if (target == nullptr || play == nullptr) {
        DebugOut(__LINE__, kModule, "cannot begin painting the play picture, or it is missing");
        return -1;
    }
    ForgetHighlight();
    markOnScreen = 0;
    const ScreenSize screen = GetScreenSize();
    const int32_t sh = screen.height, sw = screen.width;
    int result = 0;
    if (SurfaceCopy(target, 0, 0, sw, sh, play, 0, 0) != 0) {
        DebugOut(__LINE__, kModule, "cannot copy the play picture to the window");
        result = -1;
    }
    last.window = window;
    last.source = play;
    PaintEnd(window);
    return result;
}

namespace {

bool Shows(Window window) {
    return playPicture.surface != nullptr && last.window == window &&
           last.source == playPicture.surface;
}

// The plain play picture on the window. While the window shows this picture already, only the
// old highlights' areas are put back, and nothing at all when there is none.
int ShowPlain(Window window) {
    Surface play = playPicture.surface;
    if (!Shows(window)) return PaintPlaySurface(window);
    if (litCount == 0) return 0;
    Surface target = PaintBegin(window);
    if (target == nullptr) {
        DebugOut(__LINE__, kModule, "cannot begin painting to take the highlight away");
        return -1;
    }
    for (int32_t i = 0; i < litCount; ++i) {
        const Rect& o = lit[i].covered;
        if (SurfaceCopy(target, o.left, o.top, o.right - o.left, o.bottom - o.top, play, o.left,
                        o.top) != 0)
            DebugOut(__LINE__, kModule, "cannot put back the play picture under an old highlight");
        Covered(window, o);
    }
    ForgetHighlight();
    PaintEnd(window);
    return 0;
}

// A highlight wanted on screen: where it goes and what clips it.
struct Wanted {
    Highlight h;
    Rect cell;
    Region clip;
    int32_t inset;
};

// The highlights cells ask for while the window has the focus: one per distinct cell, in the
// order given; a cell that cannot be found (a point on a keyboard's edge line, a keyboard gone)
// is left out and sets *failed. Returns how many.
int32_t WantedCells(Window window, const PlayCell* cells, int32_t count, Wanted* out,
                    bool* failed) {
    *failed = false;
    if (cells == nullptr || WindowGetFocus() != window) return 0;
    int32_t n = 0;
    for (int32_t i = 0; i < count && i < PLAY_CELLS_MAX; ++i) {
        const PlayCell& c = cells[i];
        if (c.id == 0) continue;
        PaletGeometry g;
        PaletRect cell;
        Region clip = PlayVisibleRegion(c.id);
        if (PaletGetGeometry(c.id, &g) != 0 || playPicture.surface == nullptr || clip == nullptr ||
            PaletCellRect(c.id, c.x - g.SX, c.y - g.SY, &cell) != 0) {
            *failed = true;
            continue;
        }
        Rect r{cell.left + g.SX, cell.top + g.SY, cell.right + g.SX, cell.bottom + g.SY};
        bool twice = false;
        for (int32_t j = 0; j < n && !twice; ++j)
            twice = out[j].h.x == r.left && out[j].h.y == r.top;
        if (twice) continue;
        const int32_t grow = (int32_t)g.inset + 1;
        out[n++] = Wanted{{c.id, r.left, r.top,
                           Rect{r.left - grow, r.top - grow, r.right + grow, r.bottom + grow}},
                          r,
                          clip,
                          (int32_t)g.inset};
    }
    return n;
}

// Whether the highlight at (x, y) is on screen.
bool IsLit(int32_t x, int32_t y) {
    for (int32_t i = 0; i < litCount; ++i)
        if (lit[i].x == x && lit[i].y == y) return true;
    return false;
}

// Whether the wanted highlights are exactly those on screen.
bool SameAsLit(const Wanted* wanted, int32_t n) {
    if (n != litCount) return false;
    for (int32_t i = 0; i < n; ++i)
        if (!IsLit(wanted[i].h.x, wanted[i].h.y)) return false;
    return true;
}

// One highlight: the cell with an outline of the inset's width in the highlight colour of the
// cell's own shade, clipped to the keyboard's visible part. Fill and outline are one fill of
// what the two cover together, which overwrites every pixel it touches, so nothing of the
// picture beneath has to be read first.
void DrawHighlight(Surface target, Surface play, const Wanted& w) {
    if (SurfaceSetClip(target, w.clip) != 0) {
        DebugOut(__LINE__, kModule, "cannot clip the highlight to the keyboard's visible region");
        return;
    }
    uint32_t px = 0;
    SurfaceGetPixel(play, w.cell.left, w.cell.top, &px);
    const int32_t width = w.inset < 1 ? 1 : w.inset, lo = width / 2;
    const Rect& r = w.cell;
    Rect fill{r.left - lo, r.top - lo, r.right - 1 - lo + width, r.bottom - 1 - lo + width};
    SurfaceFillRect(target, &fill, HighlightColour(px));
    SurfaceSetClip(target, nullptr);
}

} // namespace

int PaintPlayCells(Window window, const PlayCell* cells, int32_t count) {
    Wanted wanted[PLAY_CELLS_MAX];
    bool failed = false;
    const int32_t n = WantedCells(window, cells, count, wanted, &failed);
    if (n == 0) {
        ShowPlain(window);
        return failed ? -1 : 0;
    }
    Surface play = playPicture.surface;
    const bool shows = Shows(window);
    if (shows && SameAsLit(wanted, n)) return failed ? -1 : 0; // on screen already
    Surface target = PaintBegin(window);
    if (target == nullptr) {
        DebugOut(__LINE__, kModule, "cannot begin painting the touched cells");
        return -1;
    }
    // Highlights no longer wanted go; a kept one whose area a removal put back is drawn again.
    Rect restored[PLAY_CELLS_MAX];
    int32_t restoredCount = 0;
    if (shows) {
        for (int32_t i = 0; i < litCount; ++i) {
            bool kept = false;
            for (int32_t j = 0; j < n && !kept; ++j)
                kept = wanted[j].h.x == lit[i].x && wanted[j].h.y == lit[i].y;
            if (kept) continue;
            const Rect& o = lit[i].covered;
            if (SurfaceCopy(target, o.left, o.top, o.right - o.left, o.bottom - o.top, play, o.left,
                            o.top) != 0)
                DebugOut(__LINE__, kModule,
                         "cannot take an old highlight away before drawing the touched cells");
            Covered(window, o);
            restored[restoredCount++] = o;
        }
    } else {
        const ScreenSize screen = GetScreenSize();
        if (SurfaceCopy(target, 0, 0, screen.width, screen.height, play, 0, 0) != 0)
            DebugOut(__LINE__, kModule, "cannot copy the play picture under the touched cells");
        markOnScreen = 0;
    }
    for (int32_t j = 0; j < n; ++j) {
        const Wanted& w = wanted[j];
        bool draw = !shows || !IsLit(w.h.x, w.h.y);
        for (int32_t k = 0; k < restoredCount && !draw; ++k)
            draw = Overlaps(restored[k], w.h.covered);
        if (!draw) continue;
        DrawHighlight(target, play, w);
        Covered(window, w.h.covered);
    }
    last.window = window;
    last.source = play;
    for (int32_t j = 0; j < n; ++j)
        lit[j] = wanted[j].h;
    litCount = n;
    PaintEnd(window);
    return failed ? -1 : 0;
}

int PaintPlayCell(Window window, int32_t id, int32_t x, int32_t y, int sounding) {
    const PlayCell cell{id, x, y};
    return PaintPlayCells(window, &cell, sounding ? 1 : 0);
}

// The corner of the window the user sees; the main window covers the screen.
void RecordMarkRect(Window window, Rect* rect) {
    if (rect == nullptr) return;
    Rect client{0, 0, 0, 0};
    if (WindowGetClientRect(window, &client) != 0) {
        client.right = GetScreenSize().width;
    }
    *rect = Rect{client.right - RECORD_MARK_MARGIN - RECORD_MARK_SIZE, RECORD_MARK_MARGIN,
                 client.right - RECORD_MARK_MARGIN, RECORD_MARK_MARGIN + RECORD_MARK_SIZE};
}

// The touched cells as PaintPlayCells draws them, and the recording mark over everything while a
// take runs. The mark is drawn again only where a paint went over it, and taken away by putting
// back the play picture under it; highlights running under it are then drawn anew with the
// whole picture, which happens once at most per take.
int PaintPlayScreenCells(Window window, const PlayCell* cells, int32_t count, int recording) {
    Surface play = playPicture.surface;
    Rect mark;
    RecordMarkRect(window, &mark);
    if (!recording && markOnScreen && Shows(window)) {
        bool under = false;
        for (int32_t i = 0; i < litCount && !under; ++i)
            under = Overlaps(lit[i].covered, mark);
        if (under) {
            ForgetShown();
        } else if (Surface target = PaintBegin(window)) {
            if (SurfaceCopy(target, mark.left, mark.top, mark.right - mark.left,
                            mark.bottom - mark.top, play, mark.left, mark.top) != 0)
                DebugOut(__LINE__, kModule,
                         "cannot put back the play picture under the recording mark");
            PaintEnd(window);
        }
        markOnScreen = 0;
    }
    int result = PaintPlayCells(window, cells, count);
    if (!recording || markOnScreen || !Shows(window)) return result;
    Surface target = PaintBegin(window);
    if (target == nullptr) {
        DebugOut(__LINE__, kModule, "cannot begin painting the recording mark");
        return -1;
    }
    Rect inner{mark.left + 1, mark.top + 1, mark.right - 1, mark.bottom - 1};
    if (SurfaceFillRect(target, &mark, kMarkFrame) != 0 ||
        SurfaceFillRect(target, &inner, kMarkRed) != 0)
        DebugOut(__LINE__, kModule, "cannot draw the recording mark");
    markOnScreen = 1;
    PaintEnd(window);
    return result;
}

int PaintPlayScreen(Window window, int32_t id, int32_t x, int32_t y, int sounding, int recording) {
    const PlayCell cell{id, x, y};
    return PaintPlayScreenCells(window, &cell, sounding ? 1 : 0, recording);
}

// Whether PaintPlayScreenCells with these arguments would change the window: samples that move
// inside the lit cells, or hover with nothing lit, ask for no paint at all.
int PlayCellsNeedPaint(Window window, const PlayCell* cells, int32_t count, int recording) {
    if (!Shows(window)) return 1;
    if ((recording != 0) != (markOnScreen != 0)) return 1;
    Wanted wanted[PLAY_CELLS_MAX];
    bool failed = false;
    const int32_t n = WantedCells(window, cells, count, wanted, &failed);
    return SameAsLit(wanted, n) ? 0 : 1;
}

int PlayScreenNeedsPaint(Window window, int32_t id, int32_t x, int32_t y, int sounding,
                         int recording) {
    const PlayCell cell{id, x, y};
    return PlayCellsNeedPaint(window, &cell, sounding ? 1 : 0, recording);
}

void GetLastHighlight(int32_t* x, int32_t* y) {
    if (x) *x = litCount > 0 ? lit[0].x : -1;
    if (y) *y = litCount > 0 ? lit[0].y : -1;
}

// Builds the picture of keyboard id for its setting-mode child window.
int BuildKeyboardSurface(Window childWindow, int32_t id, Surface* surface, Bitmap* bitmap) {
    PaletGeometry g;
    if (surface != nullptr) *surface = nullptr;
    if (bitmap != nullptr) *bitmap = nullptr;
    if (surface == nullptr || bitmap == nullptr || PaletGetGeometry(id, &g) != 0) {
        DebugOut(__LINE__, kModule,
                 "cannot find the keyboard of the setting-mode window or read its geometry");
        return -1;
    }
    if (MakeOffscreen(childWindow, surface, bitmap) != 0) return -1;
    int32_t w = 0, h = 0;
    SurfaceGetSize(*surface, &w, &h);
    if (DrawKeyboard(*surface, id, 0, 0, w, h) != 0) {
        FreeSurface(*surface, *bitmap);
        *surface = nullptr;
        *bitmap = nullptr;
        DebugOut(__LINE__, kModule, "cannot draw the keyboard picture of the setting-mode window");
        return -1;
    }
    SurfaceTakeDrawn(*surface, nullptr);
    return 0;
}

int FreeKeyboardSurface(Surface surface, Bitmap bitmap) {
    return FreeSurface(surface, bitmap);
}
