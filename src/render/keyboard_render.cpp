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

// The highlight on screen: its cell's top-left corner, the area it may have covered (the cell
// grown by the outline), and the picture and window it was drawn over.
struct Highlight {
    int32_t x, y;
    Rect covered;
    Window window;  // the window whose picture shows the play picture plus this highlight
    Surface source; // the play picture it shows
};
Highlight last = {-1, -1, {0, 0, 0, 0}, nullptr, nullptr};

// The recording mark is on the window that last.window names, over last.source.
int32_t markOnScreen;

const uint32_t kMarkRed = 0x0000FF;   // 0x00BBGGRR
const uint32_t kMarkFrame = 0xFFFFFF; // keeps the mark visible over a red keyboard

void ForgetHighlight() {
    last.x = -1;
    last.y = -1;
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

// The plain play picture on the window. While the window shows this picture already, only the
// old highlight's area is put back, and nothing at all when there is none.
int ShowPlain(Window window) {
    Surface play = playPicture.surface;
    if (play == nullptr || last.window != window || last.source != play) {
        return PaintPlaySurface(window);
    }
    if (last.x == -1) return 0;
    Surface target = PaintBegin(window);
    if (target == nullptr) {
        DebugOut(__LINE__, kModule, "cannot begin painting to take the highlight away");
        return -1;
    }
    const Rect& o = last.covered;
    if (SurfaceCopy(target, o.left, o.top, o.right - o.left, o.bottom - o.top, play, o.left,
                    o.top) != 0)
        DebugOut(__LINE__, kModule, "cannot put back the play picture under the old highlight");
    Covered(window, o);
    ForgetHighlight();
    PaintEnd(window);
    return 0;
}

// Play-mode paint: the play picture, and over it the touched cell in the highlight colour of
// its own shade, clipped to the keyboard's visible part. A move within the highlighted cell
// draws nothing. While the window still shows this play picture, only the old highlight's area
// is restored instead of the whole screen.
int PaintPlayCell(Window window, int32_t id, int32_t x, int32_t y, int sounding) {
    if (id == 0 || !sounding || WindowGetFocus() != window) {
        ShowPlain(window);
        return 0;
    }
    PaletGeometry g;
    Surface play = playPicture.surface;
    Region clip = PlayVisibleRegion(id);
    PaletRect cell;
    const ScreenSize screen = GetScreenSize();
    const int32_t sh = screen.height, sw = screen.width;
    if (PaletGetGeometry(id, &g) != 0 || play == nullptr || clip == nullptr ||
        PaletCellRect(id, x - g.SX, y - g.SY, &cell) != 0) {
        ShowPlain(window);
        return -1;
    }
    Rect r{cell.left + g.SX, cell.top + g.SY, cell.right + g.SX, cell.bottom + g.SY};
    if (r.left == last.x && r.top == last.y && last.window == window && last.source == play)
        return 0; // already on screen
    Surface target = PaintBegin(window);
    if (target == nullptr) {
        DebugOut(__LINE__, kModule, "cannot begin painting the touched cell");
        return -1;
    }
    if (last.window == window && last.source == play) {
        if (last.x != -1) {
            const Rect& o = last.covered;
            if (SurfaceCopy(target, o.left, o.top, o.right - o.left, o.bottom - o.top, play, o.left,
                            o.top) != 0)
                DebugOut(__LINE__, kModule,
                         "cannot take the old highlight away before drawing the touched cell");
            Covered(window, o);
        }
    } else {
        if (SurfaceCopy(target, 0, 0, sw, sh, play, 0, 0) != 0)
            DebugOut(__LINE__, kModule, "cannot copy the play picture under the touched cell");
        markOnScreen = 0;
    }
    last.window = window;
    last.source = play;
    ForgetHighlight();
    if (SurfaceSetClip(target, clip) != 0) {
        DebugOut(__LINE__, kModule, "cannot clip the highlight to the keyboard's visible region");
    } else {
        uint32_t px = 0;
        SurfaceGetPixel(play, r.left, r.top, &px);
        uint32_t colour = HighlightColour(px);
        // The cell with an outline of the inset's width in the same colour: one fill of what the
        // two cover together, which overwrites every pixel it touches, so nothing of the picture
        // beneath has to be read first.
        const int32_t w = g.inset < 1 ? 1 : (int32_t)g.inset, lo = w / 2;
        Rect lit{r.left - lo, r.top - lo, r.right - 1 - lo + w, r.bottom - 1 - lo + w};
        SurfaceFillRect(target, &lit, colour);
        SurfaceSetClip(target, nullptr);
        int32_t grow = (int32_t)g.inset + 1;
        last.covered = Rect{r.left - grow, r.top - grow, r.right + grow, r.bottom + grow};
        last.x = r.left;
        last.y = r.top;
        Covered(window, last.covered);
    }
    PaintEnd(window);
    return 0;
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

// The touched cell as PaintPlayCell draws it, and the recording mark over everything while a
// take runs. The mark is drawn again only where a paint went over it, and taken away by putting
// back the play picture under it; a highlight running under it is then drawn anew with the
// whole picture, which happens once at most per take.
int PaintPlayScreen(Window window, int32_t id, int32_t x, int32_t y, int sounding, int recording) {
    Surface play = playPicture.surface;
    bool shows = play != nullptr && last.window == window && last.source == play;
    Rect mark;
    RecordMarkRect(window, &mark);
    if (!recording && markOnScreen && shows) {
        if (last.x != -1 && Overlaps(last.covered, mark)) {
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
    int result = PaintPlayCell(window, id, x, y, sounding);
    if (!recording || markOnScreen || last.window != window || last.source != play) return result;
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

// Whether PaintPlayScreen with these arguments would change the window: a sample that moves
// inside the lit cell, or hovers with nothing lit, asks for no paint at all.
int PlayScreenNeedsPaint(Window window, int32_t id, int32_t x, int32_t y, int sounding,
                         int recording) {
    Surface play = playPicture.surface;
    if (play == nullptr || last.window != window || last.source != play) return 1;
    if ((recording != 0) != (markOnScreen != 0)) return 1;
    PaletGeometry g;
    PaletRect cell;
    if (id == 0 || !sounding || WindowGetFocus() != window || PaletGetGeometry(id, &g) != 0 ||
        PaletCellRect(id, x - g.SX, y - g.SY, &cell) != 0)
        return last.x != -1 ? 1 : 0;
    return cell.left + g.SX != last.x || cell.top + g.SY != last.y ? 1 : 0;
}

void GetLastHighlight(int32_t* x, int32_t* y) {
    if (x) *x = last.x;
    if (y) *y = last.y;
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
