// Pictures of the arrangement orders for the keyboard settings dialog (module "pltctrl"), 16 x 16
// pixels: a small keyboard of 4 x 4 cells drawn from the note grid's own numbering, so a picture
// can never disagree with the order it stands for.
//
// Each cell is 3 x 3 pixels with a black gap of one pixel to the left of and above it. The cell
// where the order starts is left black with one bright pixel in its middle, the starting point.
//   101..116 (orders 1..16, notes only): the cells are shaded from dark to bright in the order's
//            walk, so the brightening runs the way the notes rise.
//   117..124 (orders 1..8, velocity mapped): red grows along the note axis (N) and blue along the
//            velocity axis (V); the starting corner (lowest note, softest) is black, the far
//            corner magenta.
// Every picture has 16 colours at most (black and 15 shades) and only whole logical pixels are
// filled, so it stays sharp at any device pixel ratio.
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

// Velocity mapped: the note axis in red, the velocity axis in blue.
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
    return MarkStart(surface, startCol, startRow, AxesShade(U - 1, U, V - 1, V));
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
