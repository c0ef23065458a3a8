// The records behind Surface, Bitmap and Region, shared by the pictures, the regions and the
// resource pictures of the window system; every one of them is known to the live set until it is
// freed, so a stale handle is refused instead of used.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/surface.h"
#include "platform/window_system/rects.h"

// Changed rectangles a picture keeps before they merge into their bounds.
constexpr int32_t kPictureMaxDamage = 8;

// Pixels of a whole picture, shared by the pictures copied whole from it.
struct PixelStore {
    std::vector<uint32_t> px; // 0xFFRRGGBB, row after row
};
// A rectangle of pixels of the picture's own over its base (device pixels).
struct Piece {
    Rect r;
    std::vector<uint32_t> px; // row after row, r.right - r.left per row
};

struct PlatformBitmap {
    int32_t width, height;             // logical pixels
    int32_t deviceWidth, deviceHeight; // device pixels
    double ratio;
    std::shared_ptr<PixelStore> store; // the base; null: black
    std::vector<Piece> pieces;         // drawn over the base, none overlapping
};

struct PlatformSurface {
    PlatformBitmap* bitmap;
    bool clipped;
    std::vector<Rect> clip; // device pixels, non-overlapping
    int32_t drawnCount;
    Rect drawn[kPictureMaxDamage]; // logical pixels, what changed since the last take
};

struct PlatformRegion {
    std::vector<Rect> rects; // logical pixels, non-overlapping, none empty
};

// The live set: a picture, context or region is in it from its making to its freeing.
void PictureNoteLive(const void* handle);
void PictureNoteFreed(const void* handle);
bool PictureIsLive(const void* handle);
