// Pictures of the arrangement orders for the keyboard settings dialog (module "pltctrl"), 16 x 16
// pixels: a small keyboard of 4 x 4 cells drawn from the note grid's own numbering, so a picture
// can never disagree with the order it stands for.
//
// Each cell is 3 x 3 pixels with a black gap of one pixel to the left of and above it. The cell
// where the order starts is left black with one bright pixel in its middle, the starting point.
//   101..116 (orders 1..16, notes only): the cells are shaded from dark to bright in the order's
//            walk, so the brightening runs the way the notes rise.
//   117..124 (orders 1..8, velocity mapped): the 2 x 2 cells beside the start along the note axis
//            are one red block marked N, those along the velocity axis one blue block marked V;
//            the start's 2 x 2 cells and the far ones are shaded, red growing along the note axis
//            and blue along the velocity axis, the far corner magenta. The axes come from
//            CellAxes, so the marks turn with the order.
// Every picture has 16 colours at most (black, white and 14 shades). The cells fill whole
// logical pixels; the letters are drawn at the picture's own device pixels (finer glyphs from
// two device pixels per logical pixel on), so they stay sharp on a HiDPI screen.
#include <cmath>

#include "palet/palet.h"
#include "render/render.h"
#include "util/debug_out.h"

namespace {

enum {
    GRID_CELLS = 4, // cells per side
    CELL_SIZE = 3,  // pixels per cell side
    CELL_PITCH = 4, // cell plus its gap
};

const uint32_t kBlack = 0x000000;
const uint32_t kLetterPixel = 0xFFFFFFFF; // white, as a device pixel (0xFFRRGGBB)

// A letter on a square of rows x rows glyph pixels, 'X' set. The letter covers 5 x 5 logical
// pixels: the small glyph at one device pixel per logical pixel, the large one from two on.
struct Glyph {
    int32_t rows;
    const char* row[10];
};
const Glyph kSmallN = {5, {"X...X", "XX..X", "X.X.X", "X..XX", "X...X"}};
const Glyph kSmallV = {5, {"X...X", "X...X", "X...X", ".X.X.", "..X.."}};
const Glyph kLargeN = {10,
                       {"XX......XX", "XXX.....XX", "XXXX....XX", "XX.XX...XX", "XX..XX..XX",
                        "XX...XX.XX", "XX....XXXX", "XX.....XXX", "XX......XX", "XX......XX"}};
const Glyph kLargeV = {10,
                       {"XX......XX", "XX......XX", "XX......XX", ".XX....XX.", ".XX....XX.",
                        "..XX..XX..", "..XX..XX..", "...XXXX...", "...XXXX...", "....XX...."}};
enum { LETTER_SIZE = 5 }; // logical pixels

// Colour (0x00BBGGRR) of the cell numbered k of 16 in a notes-only picture: black for the first,
// then blue deepening into cyan and nearly white. Red + green + blue rises strictly with k.
uint32_t NoteShade(uint32_t k) {
    if (k == 0) return kBlack;
    const uint32_t green = 16 * k;
    const uint32_t blue = 60 + 20 * k > 255 ? 255 : 60 + 20 * k;
    const uint32_t red = k > 7 ? 30 * (k - 7) : 0;
    return red | green << 8 | blue << 16;
}

// Colour of a cell at note position u of U and velocity position v of V.
uint32_t AxesShade(uint32_t u, uint32_t U, uint32_t v, uint32_t V) {
    const uint32_t red = U > 1 ? u * 255 / (U - 1) : 0;
    const uint32_t blue = V > 1 ? v * 255 / (V - 1) : 0;
    return red | blue << 16;
}

int FillCell(Surface surface, uint32_t col, uint32_t row, uint32_t colour) {
    const int32_t x = 1 + (int32_t)col * CELL_PITCH;
    const int32_t y = 1 + (int32_t)row * CELL_PITCH;
    Rect cell{x, y, x + CELL_SIZE, y + CELL_SIZE};
    return SurfaceFillRect(surface, &cell, colour);
}

// The bright point in the middle of the starting cell.
int MarkStart(Surface surface, uint32_t col, uint32_t row, uint32_t colour) {
    const int32_t x = 1 + (int32_t)col * CELL_PITCH + CELL_SIZE / 2;
    const int32_t y = 1 + (int32_t)row * CELL_PITCH + CELL_SIZE / 2;
    return SurfaceSetPixel(surface, x, y, colour);
}

// Notes only: the cells in the order's walk, each a shade brighter.
int DrawNoteOrder(Surface surface, uint32_t order) {
    const uint32_t last = GRID_CELLS - 1;
    uint32_t col = 0, row = 0;
    const uint32_t count = CellWalkFirst(order, last, last, &col, &row);
    if (count != GRID_CELLS * GRID_CELLS) return -1;
    const uint32_t startCol = col, startRow = row;
    for (uint32_t k = 0; k < count; k++) {
        if (col > last || row > last) return -1;
        if (FillCell(surface, col, row, NoteShade(k)) != 0) return -1;
        if (k + 1 < count) CellWalkNext(order, last, last, &col, &row);
    }
    return MarkStart(surface, startCol, startRow, NoteShade(count - 1));
}

// The letter in the 5 x 5 logical pixels from (left, top), in the picture's device pixels: the
// large glyph at a whole number of device pixels per glyph pixel from a ratio of 2 on, else the
// small one at one, centred where the box is larger than the glyph.
int DrawLetter(Surface surface, int32_t left, int32_t top, const Glyph& small, const Glyph& large) {
    uint32_t* pixels = nullptr;
    int32_t stride = 0, deviceWidth = 0, deviceHeight = 0;
    if (SurfaceGetPixels(surface, &pixels, &stride, &deviceWidth, &deviceHeight) != 0) return -1;
    const double ratio = (double)deviceWidth / (double)ORDER_PICTURE_SIZE;
    const Glyph& glyph = ratio >= 2.0 ? large : small;
    const int32_t scale = ratio >= 2.0 ? (int32_t)(ratio / 2.0) : 1;
    const int32_t size = glyph.rows * scale;
    const int32_t x0 = (int32_t)std::lround(left * ratio);
    const int32_t y0 = (int32_t)std::lround(top * ratio);
    const int32_t box = (int32_t)std::lround((left + LETTER_SIZE) * ratio) - x0;
    const int32_t gx = x0 + (box - size) / 2, gy = y0 + (box - size) / 2;
    if (box < size || gx + size > deviceWidth || gy + size > deviceHeight) return -1;
    const int32_t perRow = stride / (int32_t)sizeof(uint32_t);
    for (int32_t y = 0; y < size; y++)
        for (int32_t x = 0; x < size; x++)
            if (glyph.row[y / scale][x / scale] == 'X')
                pixels[(gy + y) * perRow + gx + x] = kLetterPixel;
    return 0;
}

// The 2 x 2 cells whose axis positions lie in the halves given (the far half of the note axis
// or the near one, likewise of the velocity axis), as one block of pixels with the gaps between
// them, in the colour of the block's end of the axes.
struct Block {
    Rect rect;
    uint32_t colour;
};
int HalfBlock(uint32_t order, bool farOnNotes, bool farOnVelocity, Block* block) {
    uint32_t firstCol = GRID_CELLS, firstRow = GRID_CELLS, lastCol = 0, lastRow = 0;
    uint32_t U = 0, V = 0;
    for (uint32_t row = 0; row < GRID_CELLS; row++)
        for (uint32_t col = 0; col < GRID_CELLS; col++) {
            uint32_t u = 0, v = 0;
            if (CellAxes(order, GRID_CELLS, GRID_CELLS, col, row, &u, &v, &U, &V) != 0) return -1;
            if ((2 * u >= U) != farOnNotes || (2 * v >= V) != farOnVelocity) continue;
            firstCol = col < firstCol ? col : firstCol;
            firstRow = row < firstRow ? row : firstRow;
            lastCol = col > lastCol ? col : lastCol;
            lastRow = row > lastRow ? row : lastRow;
        }
    if (firstCol > lastCol || firstRow > lastRow) return -1;
    block->rect = Rect{1 + (int32_t)firstCol * CELL_PITCH, 1 + (int32_t)firstRow * CELL_PITCH,
                       1 + (int32_t)lastCol * CELL_PITCH + CELL_SIZE,
                       1 + (int32_t)lastRow * CELL_PITCH + CELL_SIZE};
    block->colour = AxesShade(farOnNotes ? U - 1 : 0, U, farOnVelocity ? V - 1 : 0, V);
    return 0;
}

// A block with its letter in the middle.
int DrawMarkedBlock(Surface surface, const Block& block, const Glyph& small, const Glyph& large) {
    if (SurfaceFillRect(surface, &block.rect, block.colour) != 0) return -1;
    const int32_t left = (block.rect.left + block.rect.right - LETTER_SIZE) / 2;
    const int32_t top = (block.rect.top + block.rect.bottom - LETTER_SIZE) / 2;
    return DrawLetter(surface, left, top, small, large);
}

// Velocity mapped: the cells shaded by their axes, N and V along the two axes from the start.
int DrawAxes(Surface surface, uint32_t order) {
    uint32_t startCol = GRID_CELLS, startRow = GRID_CELLS;
    uint32_t U = 0, V = 0;
    for (uint32_t row = 0; row < GRID_CELLS; row++) {
        for (uint32_t col = 0; col < GRID_CELLS; col++) {
            uint32_t u = 0, v = 0;
            if (CellAxes(order, GRID_CELLS, GRID_CELLS, col, row, &u, &v, &U, &V) != 0) return -1;
            if (FillCell(surface, col, row, AxesShade(u, U, v, V)) != 0) return -1;
            if (u == 0 && v == 0) {
                startCol = col;
                startRow = row;
            }
        }
    }
    if (startCol >= GRID_CELLS || U < 1 || V < 1) return -1;
    if (MarkStart(surface, startCol, startRow, AxesShade(U - 1, U, V - 1, V)) != 0) return -1;
    Block notes{}, velocities{};
    if (HalfBlock(order, true, false, &notes) != 0 ||
        HalfBlock(order, false, true, &velocities) != 0)
        return -1;
    if (DrawMarkedBlock(surface, notes, kSmallN, kLargeN) != 0) return -1;
    return DrawMarkedBlock(surface, velocities, kSmallV, kLargeV);
}

} // namespace

int DrawOrderPicture(Surface surface, int32_t resource) {
    if (resource < ORDER_PICTURE_FIRST || resource > ORDER_PICTURE_LAST) {
        DebugOut(__LINE__, "pltctrl", "no arrangement order has a picture of that number");
        return -1;
    }
    int32_t width = 0, height = 0;
    if (SurfaceGetSize(surface, &width, &height) != 0 || width != ORDER_PICTURE_SIZE ||
        height != ORDER_PICTURE_SIZE) {
        DebugOut(__LINE__, "pltctrl", "an order picture needs a 16 x 16 surface");
        return -1;
    }
    Rect all{0, 0, width, height};
    if (SurfaceFillRect(surface, &all, kBlack) != 0) return -1;
    if (resource < ORDER_PICTURE_VOLUME_FIRST)
        return DrawNoteOrder(surface, (uint32_t)(resource - ORDER_PICTURE_FIRST + 1));
    return DrawAxes(surface, (uint32_t)(resource - ORDER_PICTURE_VOLUME_FIRST + 1));
}
