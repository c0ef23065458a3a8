// Off-screen pictures drawn in software: 32-bit pixels at the screen's device pixel ratio, solid
// and dotted outlines centred on the rectangle's edge, rectangular regions and clipping. The
// user-interface layer shows these pixels as they are, so what a test reads is what the screen
// shows.
#include "platform/surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

struct PlatformBitmap {
    int32_t width, height;             // logical pixels
    int32_t deviceWidth, deviceHeight; // device pixels
    double ratio;
    std::vector<uint32_t> pixels; // 0xFFRRGGBB, row after row
};

struct PlatformSurface {
    PlatformBitmap* bitmap;
    bool clipped;
    std::vector<Rect> clip; // device pixels, non-overlapping
    bool drawn;
    Rect drawnBox; // logical pixels
};

struct PlatformRegion {
    std::vector<Rect> rects; // logical pixels, non-overlapping, none empty
};

namespace {
double defaultRatio = 1.0;
std::unordered_set<const void*> live; // every picture, context and region not yet freed

struct PictureEntry {
    int32_t resource;
    int32_t width, height;
    PictureDraw draw;
};
PictureEntry pictures[64];
int pictureCount = 0;

bool IsLive(const void* p) {
    return p != nullptr && live.count(p) != 0;
}
bool LiveSurface(Surface s) {
    return IsLive(s) && IsLive(s->bitmap);
}

uint32_t ToDevice(uint32_t colour) {
    return 0xFF000000u | ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}
uint32_t FromDevice(uint32_t argb) {
    return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
}

int32_t Dev(const PlatformBitmap* b, int32_t v) {
    if (b->ratio == 1.0) return v;
    return (int32_t)std::lround(v * b->ratio);
}

bool Empty(const Rect& r) {
    return r.right <= r.left || r.bottom <= r.top;
}
Rect Intersect(const Rect& a, const Rect& b) {
    return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

void NoteDrawn(Surface s, Rect r) {
    Rect bounds{0, 0, s->bitmap->width, s->bitmap->height};
    r = Intersect(r, bounds);
    if (Empty(r)) return;
    if (!s->drawn) {
        s->drawnBox = r;
        s->drawn = true;
        return;
    }
    s->drawnBox.left = std::min(s->drawnBox.left, r.left);
    s->drawnBox.top = std::min(s->drawnBox.top, r.top);
    s->drawnBox.right = std::max(s->drawnBox.right, r.right);
    s->drawnBox.bottom = std::max(s->drawnBox.bottom, r.bottom);
}

// Fills device rectangle d (clipped to the picture and the clip region).
void FillDevice(Surface s, Rect d, uint32_t argb) {
    PlatformBitmap* b = s->bitmap;
    d = Intersect(d, Rect{0, 0, b->deviceWidth, b->deviceHeight});
    if (Empty(d)) return;
    auto fill = [&](const Rect& r) {
        if (Empty(r)) return;
        for (int32_t y = r.top; y < r.bottom; y++)
            std::fill_n(&b->pixels[(size_t)y * b->deviceWidth + r.left], r.right - r.left, argb);
    };
    if (!s->clipped) {
        fill(d);
        return;
    }
    for (const Rect& c : s->clip)
        fill(Intersect(d, c));
}

// Fills logical rectangle r.
void FillLogical(Surface s, const Rect& r, uint32_t argb) {
    if (Empty(r)) return;
    PlatformBitmap* b = s->bitmap;
    FillDevice(s, Rect{Dev(b, r.left), Dev(b, r.top), Dev(b, r.right), Dev(b, r.bottom)}, argb);
    NoteDrawn(s, r);
}

// Pieces of a that lie outside b, appended to out.
void Subtract(const Rect& a, const Rect& b, std::vector<Rect>& out) {
    Rect i = Intersect(a, b);
    if (Empty(i)) {
        out.push_back(a);
        return;
    }
    if (a.top < i.top) out.push_back(Rect{a.left, a.top, a.right, i.top});
    if (i.bottom < a.bottom) out.push_back(Rect{a.left, i.bottom, a.right, a.bottom});
    if (a.left < i.left) out.push_back(Rect{a.left, i.top, i.left, i.bottom});
    if (i.right < a.right) out.push_back(Rect{i.right, i.top, a.right, i.bottom});
}

std::vector<Rect> Difference(const std::vector<Rect>& a, const std::vector<Rect>& b) {
    std::vector<Rect> pieces = a;
    for (const Rect& rb : b) {
        std::vector<Rect> next;
        for (const Rect& p : pieces)
            Subtract(p, rb, next);
        pieces.swap(next);
    }
    return pieces;
}

void DottedOutline(Surface s, const Rect& r, uint32_t argb) {
    // One pixel on, one off, clockwise from the top-left corner.
    int32_t n = 0;
    auto dot = [&](int32_t x, int32_t y) {
        if ((n++ & 1) == 0) FillLogical(s, Rect{x, y, x + 1, y + 1}, argb);
    };
    int32_t l = r.left, t = r.top, rr = r.right - 1, bb = r.bottom - 1;
    for (int32_t x = l; x < rr; x++)
        dot(x, t);
    for (int32_t y = t; y < bb; y++)
        dot(rr, y);
    for (int32_t x = rr; x > l; x--)
        dot(x, bb);
    for (int32_t y = bb; y > t; y--)
        dot(l, y);
    if (rr == l && bb == t) dot(l, t);
}

void Outline(Surface s, const Rect& r, const Pen* pen) {
    if (pen == nullptr || pen->style == PEN_NULL || Empty(r)) return;
    uint32_t argb = ToDevice(pen->colour);
    if (pen->style == PEN_DOT) {
        DottedOutline(s, r, argb);
        return;
    }
    int32_t w = pen->width < 1 ? 1 : pen->width;
    int32_t lo = w / 2; // the line of the outermost pixels runs through the middle of the pen
    int32_t l = r.left - lo, t = r.top - lo;
    int32_t rr = r.right - 1 - lo, bb = r.bottom - 1 - lo;
    FillLogical(s, Rect{l, t, rr + w, t + w}, argb);   // top
    FillLogical(s, Rect{l, bb, rr + w, bb + w}, argb); // bottom
    FillLogical(s, Rect{l, t, l + w, bb + w}, argb);   // left
    FillLogical(s, Rect{rr, t, rr + w, bb + w}, argb); // right
}
} // namespace

void SurfaceSetPixelRatio(double ratio) {
    defaultRatio = ratio < 1.0 ? 1.0 : ratio;
}

double SurfaceGetPixelRatio(Surface surface) {
    return LiveSurface(surface) ? surface->bitmap->ratio : 1.0;
}

int SurfaceCreate(int32_t width, int32_t height, Surface* surface, Bitmap* bitmap) {
    if (surface) *surface = nullptr;
    if (bitmap) *bitmap = nullptr;
    if (surface == nullptr || bitmap == nullptr) return -1;
    if (width < 1 || height < 1 || width > 32767 || height > 32767) return -1;
    PlatformBitmap* b = new (std::nothrow) PlatformBitmap;
    PlatformSurface* s = new (std::nothrow) PlatformSurface;
    if (b == nullptr || s == nullptr) {
        delete b;
        delete s;
        return -1;
    }
    b->width = width;
    b->height = height;
    b->ratio = defaultRatio;
    b->deviceWidth = Dev(b, width);
    b->deviceHeight = Dev(b, height);
    try {
        b->pixels.assign((size_t)b->deviceWidth * b->deviceHeight, 0xFF000000u);
    } catch (const std::bad_alloc&) {
        delete b;
        delete s;
        return -1;
    }
    s->bitmap = b;
    s->clipped = false;
    s->drawn = false;
    s->drawnBox = Rect{0, 0, 0, 0};
    live.insert(b);
    live.insert(s);
    *surface = s;
    *bitmap = b;
    return 0;
}

int SurfaceFree(Surface surface, Bitmap bitmap) {
    int result = 0;
    if (surface != nullptr) {
        if (IsLive(surface)) {
            live.erase(surface);
            delete surface;
        } else {
            result = -1;
        }
    }
    if (bitmap != nullptr) {
        if (IsLive(bitmap)) {
            live.erase(bitmap);
            delete bitmap;
        } else {
            result = -1;
        }
    }
    return result;
}

int SurfaceGetSize(Surface surface, int32_t* width, int32_t* height) {
    if (!LiveSurface(surface)) return -1;
    if (width) *width = surface->bitmap->width;
    if (height) *height = surface->bitmap->height;
    return 0;
}

int BitmapGetSize(Bitmap bitmap, int32_t* width, int32_t* height) {
    if (!IsLive(bitmap)) return -1;
    if (width) *width = bitmap->width;
    if (height) *height = bitmap->height;
    return 0;
}

int SurfaceFillRect(Surface surface, const Rect* rect, uint32_t colour) {
    if (!LiveSurface(surface) || rect == nullptr) return -1;
    FillLogical(surface, *rect, ToDevice(colour));
    return 0;
}

int SurfaceDrawRect(Surface surface, const Rect* rect, const Pen* pen, const Brush* brush) {
    if (!LiveSurface(surface) || rect == nullptr) return -1;
    if (brush != nullptr && brush->style == BRUSH_SOLID) {
        Rect inside = *rect;
        if (pen == nullptr || pen->style == PEN_NULL) {
            // Without an outline the fill stops one pixel short on the right and bottom.
            inside.right--;
            inside.bottom--;
        }
        FillLogical(surface, inside, ToDevice(brush->colour));
    }
    Outline(surface, *rect, pen);
    return 0;
}

int SurfaceSetPixel(Surface surface, int32_t x, int32_t y, uint32_t colour) {
    if (!LiveSurface(surface)) return -1;
    if (x < 0 || y < 0 || x >= surface->bitmap->width || y >= surface->bitmap->height) return -1;
    FillLogical(surface, Rect{x, y, x + 1, y + 1}, ToDevice(colour));
    return 0;
}

int SurfaceGetPixel(Surface surface, int32_t x, int32_t y, uint32_t* colour) {
    if (!LiveSurface(surface) || colour == nullptr) return -1;
    PlatformBitmap* b = surface->bitmap;
    if (x < 0 || y < 0 || x >= b->width || y >= b->height) return -1;
    int32_t dx = std::min(Dev(b, x), b->deviceWidth - 1);
    int32_t dy = std::min(Dev(b, y), b->deviceHeight - 1);
    *colour = FromDevice(b->pixels[(size_t)dy * b->deviceWidth + dx]);
    return 0;
}

int SurfaceCopy(Surface dest, int32_t dx, int32_t dy, int32_t width, int32_t height, Surface source,
                int32_t sx, int32_t sy) {
    if (!LiveSurface(dest) || !LiveSurface(source)) return -1;
    PlatformBitmap* db = dest->bitmap;
    PlatformBitmap* sb = source->bitmap;
    if (db->ratio != sb->ratio) return -1;
    if (width <= 0 || height <= 0) return 0;
    // The logical area is limited to the parts inside both pictures, then mapped to devices.
    Rect area{dx, dy, dx + width, dy + height};
    area = Intersect(area, Rect{0, 0, db->width, db->height});
    area = Intersect(area, Rect{dx - sx, dy - sy, dx - sx + sb->width, dy - sy + sb->height});
    if (Empty(area)) return 0;
    int32_t offX = Dev(db, sx - dx), offY = Dev(db, sy - dy);
    Rect d{Dev(db, area.left), Dev(db, area.top), Dev(db, area.right), Dev(db, area.bottom)};
    d = Intersect(d, Rect{0, 0, db->deviceWidth, db->deviceHeight});
    d = Intersect(d, Rect{-offX, -offY, sb->deviceWidth - offX, sb->deviceHeight - offY});
    auto copy = [&](const Rect& r) {
        if (Empty(r)) return;
        size_t n = (size_t)(r.right - r.left) * sizeof(uint32_t);
        bool upward = (source == dest || db == sb) && offY < 0;
        for (int32_t i = 0; i < r.bottom - r.top; i++) {
            int32_t y = upward ? r.bottom - 1 - i : r.top + i;
            uint32_t* to = &db->pixels[(size_t)y * db->deviceWidth + r.left];
            const uint32_t* from =
                &sb->pixels[(size_t)(y + offY) * sb->deviceWidth + r.left + offX];
            memmove(to, from, n);
        }
    };
    if (!dest->clipped)
        copy(d);
    else
        for (const Rect& c : dest->clip)
            copy(Intersect(d, c));
    NoteDrawn(dest, area);
    return 0;
}

int SurfaceSetClip(Surface surface, Region region) {
    if (!LiveSurface(surface)) return -1;
    if (region == nullptr) {
        surface->clipped = false;
        surface->clip.clear();
        return 0;
    }
    if (!IsLive(region)) return -1;
    PlatformBitmap* b = surface->bitmap;
    surface->clip.clear();
    for (const Rect& r : region->rects)
        surface->clip.push_back(
            Rect{Dev(b, r.left), Dev(b, r.top), Dev(b, r.right), Dev(b, r.bottom)});
    surface->clipped = true;
    return 0;
}

int SurfaceTakeDrawn(Surface surface, Rect* bounds) {
    if (!LiveSurface(surface)) return -1;
    int any = surface->drawn ? 1 : 0;
    if (bounds) *bounds = any ? surface->drawnBox : Rect{0, 0, 0, 0};
    surface->drawn = false;
    return any;
}

int SurfaceGetPixels(Surface surface, uint32_t** pixels, int32_t* stride, int32_t* deviceWidth,
                     int32_t* deviceHeight) {
    if (!LiveSurface(surface)) return -1;
    PlatformBitmap* b = surface->bitmap;
    if (pixels) *pixels = b->pixels.data();
    if (stride) *stride = b->deviceWidth * (int32_t)sizeof(uint32_t);
    if (deviceWidth) *deviceWidth = b->deviceWidth;
    if (deviceHeight) *deviceHeight = b->deviceHeight;
    return 0;
}

int ResourceRegisterPicture(int32_t resource, int32_t width, int32_t height, PictureDraw draw) {
    if (draw == nullptr || width < 1 || height < 1 || width > 4096 || height > 4096) return -1;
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
        SurfaceSetClip(s, nullptr);
        SurfaceTakeDrawn(s, nullptr);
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

Region RegionCreateRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    PlatformRegion* r = new (std::nothrow) PlatformRegion;
    if (r == nullptr) return nullptr;
    Rect rect{std::min(left, right), std::min(top, bottom), std::max(left, right),
              std::max(top, bottom)};
    if (!Empty(rect)) r->rects.push_back(rect);
    live.insert(r);
    return r;
}

int RegionCombine(Region dest, Region a, Region b, int32_t mode) {
    if (!IsLive(dest) || !IsLive(a)) return -1;
    if (mode != REGION_COPY && !IsLive(b)) return -1;
    std::vector<Rect> result;
    switch (mode) {
    case REGION_COPY:
        result = a->rects;
        break;
    case REGION_DIFF:
        result = Difference(a->rects, b->rects);
        break;
    case REGION_AND:
        for (const Rect& ra : a->rects)
            for (const Rect& rb : b->rects) {
                Rect i = Intersect(ra, rb);
                if (!Empty(i)) result.push_back(i);
            }
        break;
    case REGION_OR: {
        result = a->rects;
        std::vector<Rect> rest = Difference(b->rects, a->rects);
        result.insert(result.end(), rest.begin(), rest.end());
        break;
    }
    default:
        return -1;
    }
    dest->rects.swap(result);
    return (int)dest->rects.size();
}

int RegionFree(Region region) {
    if (!IsLive(region)) return -1;
    live.erase(region);
    delete region;
    return 0;
}

int RegionContains(Region region, int32_t x, int32_t y) {
    if (!IsLive(region)) return 0;
    for (const Rect& r : region->rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return 1;
    return 0;
}
