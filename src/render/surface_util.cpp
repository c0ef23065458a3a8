// Drawing helpers shared by the picture builders: pictures the size of a window, pictures of the
// program's resources, and the aligned copy used to centre the title.
#include "render/surface_util.h"

#include "util/debug_out.h"

namespace {
const char kModule[] = "util";
}

// Makes a black picture the size of the window's client area.
int MakeOffscreen(Window window, Surface* surface, Bitmap* bitmap) {
    if (surface == nullptr || bitmap == nullptr) return -1;
    *surface = nullptr;
    *bitmap = nullptr;
    Rect client;
    if (WindowGetClientRect(window, &client) != 0) {
        DebugOut(__LINE__, kModule,
                 "cannot read the window's client area for an off-screen picture");
        return -1;
    }
    if (SurfaceCreate(client.right - client.left, client.bottom - client.top, surface, bitmap) != 0)
        return -1;
    return 0;
}

// Makes a picture of one of the program's picture resources.
int MakeBitmapSurface(Window window, int32_t resource, Surface* surface, Bitmap* bitmap) {
    if (surface == nullptr || bitmap == nullptr) return -1;
    return SurfaceLoadResource(resource, surface, bitmap);
}

// Frees a picture and its bitmap; either may be absent.
int FreeSurface(Surface surface, Bitmap bitmap) {
    return SurfaceFree(surface, bitmap);
}

// Places a source of length s into a destination of length d: centre crops around the middle,
// right/bottom keeps the far end, left/top the near one.
void AlignAxis(int32_t d, int32_t s, uint32_t bits, int32_t* destStart, int32_t* srcStart,
               int32_t* length) {
    if (bits & 1) { // centre
        if (d < s) {
            *srcStart = (s - d) / 2;
            *destStart = 0;
            *length = d;
        } else {
            *srcStart = 0;
            *destStart = (d - s) / 2;
            *length = s;
        }
    } else if (bits & 4) { // right / bottom
        if (d < s) {
            *srcStart = s - d;
            *destStart = 0;
            *length = d;
        } else {
            *srcStart = 0;
            *destStart = d - s;
            *length = s;
        }
    } else { // left / top, also when no bit is given
        *srcStart = 0;
        *destStart = 0;
        *length = d < s ? d : s;
    }
}

// Copies the source aligned into the destination.
int BlitAligned(Surface dest, int32_t destWidth, int32_t destHeight, Surface source,
                int32_t srcWidth, int32_t srcHeight, uint32_t align) {
    int32_t dx, sx, w, dy, sy, h;
    AlignAxis(destWidth, srcWidth, align & 0x7, &dx, &sx, &w);
    AlignAxis(destHeight, srcHeight, (align >> 16) & 0x7, &dy, &sy, &h);
    if (SurfaceCopy(dest, dx, dy, w, h, source, sx, sy) != 0) {
        DebugOut(__LINE__, kModule, "cannot copy the aligned picture into place");
        return -1;
    }
    return 0;
}
