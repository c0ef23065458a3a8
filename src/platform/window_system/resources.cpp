// Pictures of the program's own that stand in for bitmap resources: each number is drawn by
// code, at the size it was registered with, when it is loaded.
#include "platform/surface.h"

namespace {
// Keeps a table of drawing callbacks keyed by resource number. Registering only stores the entry;
// loading creates a surface and bitmap of the registered size, runs the callback on it and hands
// both to the caller, who must free them.
struct PictureEntry {
    int32_t resource;
    int32_t width, height;
    PictureDraw draw;
};
PictureEntry pictures[64];
int pictureCount = 0;
} // namespace

int ResourceRegisterPicture(int32_t resource, int32_t width, int32_t height, PictureDraw draw) {
    if (draw == nullptr || width < 1 || height < 1 || width > 4096 || height > 4096) return -1;
    // A number registered again replaces its entry in place, which works even when the table is
    // full.
    for (int i = 0; i < pictureCount; i++) {
        if (pictures[i].resource == resource) {
            pictures[i] = PictureEntry{resource, width, height, draw};
            return 0;
        }
    }
    if (pictureCount >= (int)(sizeof(pictures) / sizeof(pictures[0]))) return -1;
    pictures[pictureCount++] = PictureEntry{resource, width, height, draw};
    return 0;
}

int SurfaceLoadResource(int32_t resource, Surface* surface, Bitmap* bitmap) {
    // Cleared first, so a failed load leaves null handles.
    if (surface) *surface = nullptr;
    if (bitmap) *bitmap = nullptr;
    for (int i = 0; i < pictureCount; i++) {
        const PictureEntry& e = pictures[i];
        if (e.resource != resource) continue;
        Surface s;
        Bitmap b;
        if (SurfaceCreate(e.width, e.height, &s, &b) != 0) return -1;
        if (e.draw(s, e.width, e.height) != 0) {
            SurfaceFree(s, b);
            return -1;
        }
        // The callback's clip and changed rectangles are dropped, so the caller starts with
        // neither.
        SurfaceSetClip(s, nullptr);
        SurfaceTakeDrawn(s, nullptr);
        // SurfaceFree takes both handles, so the pair is handed out whole or freed here.
        if (surface == nullptr || bitmap == nullptr) {
            SurfaceFree(s, b);
            return -1;
        }
        *surface = s;
        *bitmap = b;
        return 0;
    }
    return -1;
}
