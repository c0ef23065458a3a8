// Off-screen pictures, rectangular regions and the paint context of a window.
// A Surface draws into the Bitmap made with it; both are created and freed together. Sizes and
// coordinates are logical pixels; a picture keeps the device pixel ratio of the screen it was
// made for, so it stays sharp on HiDPI screens. Colours are 0x00BBGGRR (byte 0 red).
// Rectangles exclude their right and bottom edges. Drawing honours the Surface's clip region.
#pragma once
#include <cstdint>

#include "platform/window.h"

enum PenStyle : int32_t {
    PEN_SOLID = 0,
    PEN_DOT = 2,  // one pixel on, one off along the outline
    PEN_NULL = 5, // no outline
};
enum BrushStyle : int32_t {
    BRUSH_SOLID = 0,
    BRUSH_HOLLOW = 1, // no fill
};
// An outline: width in pixels, centred on the rectangle's edge (0 draws the thinnest line, 1).
struct Pen {
    int32_t style; // PenStyle
    int32_t width;
    uint32_t colour;
};
struct Brush {
    int32_t style; // BrushStyle
    uint32_t colour;
};

// Device pixels per logical pixel of new Surfaces: the layer sets the primary screen's ratio at
// start (default 1). Ratios below 1 count as 1.
void SurfaceSetPixelRatio(double ratio);
double SurfaceGetPixelRatio(Surface surface);

// A black picture of width x height logical pixels with its drawing context; black costs no
// memory, pixels are made where something is drawn. 0, or -1 with nothing made (sizes below 1
// or above 32767, no memory).
int SurfaceCreate(int32_t width, int32_t height, Surface* surface, Bitmap* bitmap);
// Frees both; either may be null. 0, or -1 when a handle is not a live picture.
int SurfaceFree(Surface surface, Bitmap bitmap);
// Logical size. 0 or -1.
int SurfaceGetSize(Surface surface, int32_t* width, int32_t* height);
// Size of a Bitmap. 0 or -1.
int BitmapGetSize(Bitmap bitmap, int32_t* width, int32_t* height);

// Fills the rectangle with one colour. 0 or -1.
int SurfaceFillRect(Surface surface, const Rect* rect, uint32_t colour);
// Fills the rectangle with the brush, then draws its outline with the pen. 0 or -1.
int SurfaceDrawRect(Surface surface, const Rect* rect, const Pen* pen, const Brush* brush);
// One logical pixel. 0, or -1 outside the picture.
int SurfaceSetPixel(Surface surface, int32_t x, int32_t y, uint32_t colour);
// Colour of a logical pixel (its top-left device pixel). 0, or -1 outside the picture.
int SurfaceGetPixel(Surface surface, int32_t x, int32_t y, uint32_t* colour);
// Bit-block copy of width x height from (sx, sy) of source to (dx, dy) of dest; parts outside
// either picture are skipped. The source's ratio must equal the destination's. A copy of a whole
// picture onto one of its size shares the source's pixels instead of copying them, and a copy
// back from that source where the destination drew only drops what it drew. 0 or -1.
int SurfaceCopy(Surface dest, int32_t dx, int32_t dy, int32_t width, int32_t height, Surface source,
                int32_t sx, int32_t sy);
// Clips every later drawing to a copy of the region; null removes the clip. 0 or -1.
int SurfaceSetClip(Surface surface, Region region);
// Union of everything drawn since the last call (logical pixels), then forgets it. 1 when
// something was drawn, 0 when nothing, -1 for a bad surface.
int SurfaceTakeDrawn(Surface surface, Rect* bounds);
// What was drawn since the last call as up to 8 rectangles (logical pixels), then forgets it:
// rectangles that touch are merged, and past 8 the nearest ones, so two far cells stay two small
// rectangles; with max below the count the one bounding rectangle. Returns the count (0 when
// nothing was drawn) or -1. The layer uses it to refresh only what changed on screen.
int SurfaceTakeDrawnRects(Surface surface, Rect* rects, int32_t max);
// Every device pixel in one block: first row, bytes per row, device size. Pixels are 32-bit
// 0xFFRRGGBB and may be written. A picture keeps only what differs from the picture it was
// copied from (see SurfaceGetBase), so this gives it a whole block of its own first; the pointer
// holds until the picture is copied whole into another one. 0 or -1 (no memory).
int SurfaceGetPixels(Surface surface, uint32_t** pixels, int32_t* stride, int32_t* deviceWidth,
                     int32_t* deviceHeight);
// The picture as the layer shows it without making it whole: a base of device pixels (null when
// the base is black; possibly shared with the picture it was copied from) and pieces of its own
// drawn over the base, each a device rectangle with its pixels. Read only; valid until the next
// drawing into the picture.
struct SurfacePiece {
    Rect rect; // device pixels
    const uint32_t* pixels;
    int32_t stride; // bytes per row
};
int SurfaceGetBase(Surface surface, const uint32_t** pixels, int32_t* stride, int32_t* deviceWidth,
                   int32_t* deviceHeight);
// Up to max pieces into pieces; returns how many there are (maybe more than max), or -1.
int SurfaceGetPieces(Surface surface, SurfacePiece* pieces, int32_t max);

// Pictures of the program's own resources (title picture, dialog pictures, icon), drawn by code:
// whoever owns a picture registers its size and drawing function once; SurfaceLoadResource makes
// a Surface of that size and draws it. Up to 64 pictures. 0, or -1 (bad id or size, table full).
// Icons and bitmaps are separate kinds of resources with numbers of their own (icon 105 and the
// order bitmap 105 are two pictures): an icon is kept in the table under PICTURE_ICON + number.
enum : int32_t { PICTURE_ICON = 0x10000 };
typedef int (*PictureDraw)(Surface surface, int32_t width, int32_t height);
int ResourceRegisterPicture(int32_t resource, int32_t width, int32_t height, PictureDraw draw);
// 0 with a new Surface and Bitmap, or -1 (unknown resource, drawing failed) with nothing made.
int SurfaceLoadResource(int32_t resource, Surface* surface, Bitmap* bitmap);

// Regions: sets of rectangles in logical pixels.
enum RegionMode : int32_t {
    REGION_AND = 1,  // intersection
    REGION_OR = 2,   // union
    REGION_DIFF = 4, // first minus second
    REGION_COPY = 5, // first only
};
// Null on failure.
Region RegionCreateRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
// dest := a <mode> b (b is ignored for REGION_COPY); dest may be a or b. Returns the number of
// rectangles in dest (0 for an empty region) or -1.
int RegionCombine(Region dest, Region a, Region b, int32_t mode);
// 0, or -1 for a bad region.
int RegionFree(Region region);

// The window's picture, for drawing inside its WM_PAINT only: null anywhere else (and for a
// window with no picture). It is kept from one paint to the next, so a paint that draws nothing
// leaves the window as it was. PaintEnd removes any clip left on it.
Surface PaintBegin(Window window);
int PaintEnd(Window window);
// The window's picture outside painting, for reading (tests, the layer). Null when none.
Surface WindowGetPicture(Window window);
