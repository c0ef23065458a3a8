// Pictures of the keyboards: the background with the title picture, the play picture with every
// keyboard and its visible region, one picture per keyboard window in setting mode, the touched-
// cell highlight and the rubber band. Colours are 0x00BBGGRR.
#pragma once
#include <cstdint>

#include "platform/surface.h"
#include "platform/window.h"

// Resource number and size of the title picture.
enum : int32_t { TITLE_IMAGE_ID = 128, TITLE_IMAGE_WIDTH = 456, TITLE_IMAGE_HEIGHT = 66 };
// Resource number of the program icon (64 x 64), drawn by code like the title.
enum : int32_t { ICON_ID = 105, ICON_SIZE = 64 };
// The icon's number in the picture table, apart from bitmap 105 (an order picture).
constexpr int32_t ICON_PICTURE = PICTURE_ICON + (int32_t)ICON_ID;
// Registers the title picture and the icon with the platform's picture table (idempotent).
void RenderRegisterPictures();

// Pictures of the arrangement orders in the keyboard settings dialog, 16 x 16 pixels: 101..116
// show the note order of orders 1..16, 117..124 the note axis (N) and the velocity axis (V) of
// orders 1..8 under velocity mapping. Drawn from the note grid's own walk of each order, so a
// picture always agrees with its order; RenderRegisterPictures registers them.
enum : int32_t {
    ORDER_PICTURE_FIRST = 101,        // order 1, notes only
    ORDER_PICTURE_VOLUME_FIRST = 117, // order 1, velocity mapped
    ORDER_PICTURE_LAST = 124,
    ORDER_PICTURE_SIZE = 16,
};
// Draws the picture of that resource number into a 16 x 16 surface. 0, or -1 (not an order
// picture, a surface of another size).
int DrawOrderPicture(Surface surface, int32_t resource);

// Background picture of the main window (black, title centred), kept here until
// FreeBackground. 0, or -1 (nothing could be drawn, or one is kept already).
int BuildBackground(Window mainWindow);
void FreeBackground();
// The background picture, null when none is built.
Surface BackgroundPicture();
// Copies the background picture to the window at (0, 0). 0 or -1.
int PaintBackground(Window window);
// Background plus the dotted rectangle between the two corners (any order). 0 or -1.
int PaintRubberBand(Window window, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Play picture and every keyboard's visible region, kept here until FreePlaySurfaces. 0, or -1
// (a keyboard could not be drawn, or a play picture is kept already).
int BuildPlaySurfaces(Window mainWindow);
// Frees the regions and the play picture.
void FreePlaySurfaces();
// The play picture, null when none is built: play mode paints nothing of its own until it is.
Surface PlayPicture();
// The part of keyboard id in the play picture that no keyboard above it covers; null without a
// play picture or for an id not in it.
Region PlayVisibleRegion(int32_t id);
// A cell to light in play mode: the one under screen point (x, y) of keyboard id.
struct PlayCell {
    int32_t id;
    int32_t x, y;
};
enum : int32_t { PLAY_CELLS_MAX = 16 }; // cells lit at once; more are not lit
// Play-mode paint: the play picture plus the highlight of each cell given (one per stroke whose
// note sounds) while the window has the focus; none for a count of 0. Highlights that stay are
// not drawn again, so a paint costs the cells that changed. 0, or -1 when a cell could not be
// found (the others are lit).
int PaintPlayCells(Window window, const PlayCell* cells, int32_t count);
// PaintPlayCells with the one cell under (x, y) of keyboard id while sounding is non-zero.
int PaintPlayCell(Window window, int32_t id, int32_t x, int32_t y, int sounding);
// The recording mark: a small red square with a white frame in the top-right corner of the
// main window (the screen), drawn into the window's picture over the keyboards while a take runs.
// It is no window and takes no part in hit tests, so a pen or mouse on it plays the keyboard
// beneath.
enum : int32_t {
    RECORD_MARK_SIZE = 12,  // pixels square
    RECORD_MARK_MARGIN = 6, // pixels from the top and right edges
};
// The mark's rectangle in the window's client coordinates, at its top-right corner.
void RecordMarkRect(Window window, Rect* rect);
// Play-mode paint: PaintPlayCells, then the mark while recording is non-zero. The mark is drawn
// only where it is not on screen yet and taken away by restoring the play picture under it, so
// starting or stopping a take repaints the mark's square alone. 0 or -1 as PaintPlayCells.
int PaintPlayScreenCells(Window window, const PlayCell* cells, int32_t count, int recording);
// PaintPlayScreenCells with the one cell of PaintPlayCell.
int PaintPlayScreen(Window window, int32_t id, int32_t x, int32_t y, int sounding, int recording);
// 1 when PaintPlayScreenCells with these arguments would change what the window shows, else 0:
// moves inside the lit cells and samples with nothing to light or take away need no paint.
int PlayCellsNeedPaint(Window window, const PlayCell* cells, int32_t count, int recording);
// PlayCellsNeedPaint with the one cell of PaintPlayCell.
int PlayScreenNeedsPaint(Window window, int32_t id, int32_t x, int32_t y, int sounding,
                         int recording);
// Copies the play picture to the window at the screen size. 0 or -1.
int PaintPlaySurface(Window window);
// Top-left corner of the first highlighted cell, (-1, -1) when none is on screen.
void GetLastHighlight(int32_t* x, int32_t* y);

// The picture of keyboard id at the size of its setting-mode child window, for the caller to
// keep. 0, or -1 with both outputs null.
int BuildKeyboardSurface(Window childWindow, int32_t id, Surface* surface, Bitmap* bitmap);
// Frees a keyboard picture; either handle may be null. 0 or -1.
int FreeKeyboardSurface(Surface surface, Bitmap bitmap);
// Draws one keyboard with its frame from the origin to (frameRight, frameBottom). 0 or -1.
int DrawKeyboard(Surface surface, int32_t id, int32_t originX, int32_t originY, int32_t frameRight,
                 int32_t frameBottom);

// The colour of the highlight over a cell whose picture shows px.
uint32_t HighlightColour(uint32_t px);

// One keyboard's shading sequence.
struct ShadeStepper {
    uint8_t colour[3];   // current red, green, blue
    uint8_t direction;   // 1 brighten, 0 darken
    uint8_t step;        // 1, 2 or 3
    uint8_t rowStart[3]; // red, green, blue of the next row's first cell
    uint32_t counter;    // cells handed out so far, from 1
    uint32_t period;     // cells per row, 0 = no rows
    uint32_t rowCounter; // from 1
};
// Moves the colour by amount on the first channel from index (mod 3) that can take it.
void ShadeStep(uint8_t channels[3], uint32_t index, uint32_t amount, int brighten);
void ShadeStart(ShadeStepper* stepper, uint32_t colour, uint32_t period);
// The next cell's colour (0x00BBGGRR).
uint32_t ShadeNext(ShadeStepper* stepper);
