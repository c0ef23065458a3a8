// Drawing helpers shared by the picture builders (module util).
#pragma once
#include <cstdint>

#include "platform/surface.h"
#include "platform/window.h"

// A picture the size of the window's client area. 0, or -1 with nothing kept.
int MakeOffscreen(Window window, Surface* surface, Bitmap* bitmap);
// A picture of one of the program's picture resources. 0, or -1 with nothing kept.
int MakeBitmapSurface(Window window, int32_t resource, Surface* surface, Bitmap* bitmap);
// Frees both; either may be absent. 0, or -1 when a deletion failed.
int FreeSurface(Surface surface, Bitmap bitmap);

// Alignment bits of BlitAligned: horizontal in bits 0..2, vertical in bits 16..18.
enum : uint32_t {
    ALIGN_CENTRE = 0x1,
    ALIGN_LEFT = 0x2,
    ALIGN_RIGHT = 0x4,
    ALIGN_VCENTRE = 0x10000,
    ALIGN_TOP = 0x20000,
    ALIGN_BOTTOM = 0x40000,
};
// Per-axis placement of a source of length s into a destination of length d.
void AlignAxis(int32_t d, int32_t s, uint32_t bits, int32_t* destStart, int32_t* srcStart,
               int32_t* length);
// Copies the source into the destination aligned by align (cropped where the source is
// larger). 0 or -1.
int BlitAligned(Surface dest, int32_t destWidth, int32_t destHeight, Surface source,
                int32_t srcWidth, int32_t srcHeight, uint32_t align);
