// Off-screen pictures drawn in software: 32-bit pixels at the screen's device pixel ratio, solid
// and dotted outlines centred on the rectangle's edge, clipping to a region. The
// user-interface layer shows these pixels as they are, so what a test reads is what the screen
// shows.
//
// A picture keeps only what differs from what it was made from. It starts black without any
// pixels; a picture copied whole from another shares that one's pixels; drawing then keeps the
// changed rectangles as pieces of its own over the shared or black base. Only when the pieces
// grow large (an eighth of the picture, or many pieces) does it take a whole set of pixels of its
// own.
// So a window that shows the play picture with a highlight holds the highlight's cell alone, a
// highlight taken away is a piece dropped, and the background, black with the title, holds the
// title alone.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>
#include <vector>

#include "platform/surface.h"
#include "platform/window_system/pictures.h"

namespace {
const uint32_t kBlack = 0xFF000000u;
const size_t kMaxPieces = 64; // more pieces than this: the picture takes its own pixels
const int32_t kMaxDamage = kPictureMaxDamage;
double defaultRatio = 1.0;

bool LiveSurface(Surface s) {
    return PictureIsLive(s) && PictureIsLive(s->bitmap);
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
Rect DevRect(const PlatformBitmap* b, const Rect& r) {
    return Rect{Dev(b, r.left), Dev(b, r.top), Dev(b, r.right), Dev(b, r.bottom)};
}

Rect DeviceBounds(const PlatformBitmap* b) {
    return Rect{0, 0, b->deviceWidth, b->deviceHeight};
}

// Close enough to repaint as one: touching, or their bounds hardly larger than the two.
bool Near(const Rect& a, const Rect& b) {
    return Touch(a, b) || Area(Union(a, b)) * 2 <= (Area(a) + Area(b)) * 3;
}

// The damage: near rectangles merge (a cell and its neighbour); past the limit the new one joins
// the rectangle it grows least, so two far cells stay two small rectangles.
void NoteDrawn(Surface s, Rect r) {
    r = Intersect(r, Rect{0, 0, s->bitmap->width, s->bitmap->height});
    if (Empty(r)) return;
    // Most drawing lands inside what is already marked (the cells of a keyboard inside its frame).
    for (int32_t i = 0; i < s->drawnCount; i++)
        if (Inside(s->drawn[i], r)) return;
    for (;;) {
        bool merged = false;
        for (int32_t i = 0; i < s->drawnCount; i++) {
            if (!Near(s->drawn[i], r)) continue;
            r = Union(r, s->drawn[i]);
            s->drawn[i] = s->drawn[--s->drawnCount];
            merged = true;
            break;
        }
        if (merged) continue;
        if (s->drawnCount < kMaxDamage) break;
        int32_t best = 0;
        int64_t growth = -1;
        for (int32_t i = 0; i < s->drawnCount; i++) {
            int64_t g = Area(Union(r, s->drawn[i])) - Area(s->drawn[i]);
            if (growth < 0 || g < growth) {
                growth = g;
                best = i;
            }
        }
        r = Union(r, s->drawn[best]);
        s->drawn[best] = s->drawn[--s->drawnCount];
    }
    s->drawn[s->drawnCount++] = r;
}

bool OwnsStore(const PlatformBitmap* b) {
    return b->store != nullptr && b->store.use_count() == 1;
}

// Device pixels [x0, x1) of row y, inside the picture, into out.
void ReadSpan(const PlatformBitmap* b, int32_t y, int32_t x0, int32_t x1, uint32_t* out) {
    size_t n = (size_t)(x1 - x0);
    if (b->store)
        memcpy(out, &b->store->px[(size_t)y * b->deviceWidth + x0], n * sizeof(uint32_t));
    else
        std::fill_n(out, n, kBlack);
    for (const Piece& p : b->pieces) {
        if (y < p.r.top || y >= p.r.bottom) continue;
        int32_t l = std::max(x0, p.r.left), r = std::min(x1, p.r.right);
        if (l >= r) continue;
        memcpy(out + (l - x0), &p.px[(size_t)(y - p.r.top) * (p.r.right - p.r.left) + l - p.r.left],
               (size_t)(r - l) * sizeof(uint32_t));
    }
}

uint32_t ReadPixel(const PlatformBitmap* b, int32_t x, int32_t y) {
    for (const Piece& p : b->pieces)
        if (x >= p.r.left && x < p.r.right && y >= p.r.top && y < p.r.bottom)
            return p.px[(size_t)(y - p.r.top) * (p.r.right - p.r.left) + x - p.r.left];
    return b->store ? b->store->px[(size_t)y * b->deviceWidth + x] : kBlack;
}

// Gives the picture a whole set of pixels of its own, the pieces folded in. false without memory.
bool MakeWhole(PlatformBitmap* b) {
    if (!OwnsStore(b)) {
        std::shared_ptr<PixelStore> own;
        try {
            own = std::make_shared<PixelStore>();
            if (b->store)
                own->px = b->store->px;
            else
                own->px.assign((size_t)b->deviceWidth * b->deviceHeight, kBlack);
        } catch (const std::bad_alloc&) {
            return false;
        }
        b->store = own;
    }
    for (const Piece& p : b->pieces) {
        int32_t w = p.r.right - p.r.left;
        for (int32_t y = p.r.top; y < p.r.bottom; y++)
            memcpy(&b->store->px[(size_t)y * b->deviceWidth + p.r.left],
                   &p.px[(size_t)(y - p.r.top) * w], (size_t)w * sizeof(uint32_t));
    }
    b->pieces.clear();
    return true;
}

// Where drawing may change device rectangle d (inside the picture, not empty): its top-left
// pixel and the row length in pixels; null without memory. With overwrite the caller sets every
// pixel of d, so a new piece need not start from what the picture shows.
uint32_t* Writable(PlatformBitmap* b, const Rect& d, bool overwrite, int32_t* stride) {
    if (OwnsStore(b) && (b->pieces.empty() || MakeWhole(b))) {
        *stride = b->deviceWidth;
        return &b->store->px[(size_t)d.top * b->deviceWidth + d.left];
    }
    for (Piece& p : b->pieces) {
        if (!Inside(p.r, d)) continue;
        *stride = p.r.right - p.r.left;
        return &p.px[(size_t)(d.top - p.r.top) * *stride + d.left - p.r.left];
    }
    // One piece over d and every piece it meets.
    Rect u = d;
    for (bool grown = true; grown;) {
        grown = false;
        for (const Piece& p : b->pieces)
            if (Overlap(p.r, u) && !Inside(u, p.r)) {
                u = Union(u, p.r);
                grown = true;
            }
    }
    int64_t kept = Area(u);
    size_t count = 1;
    bool merges = false;
    for (const Piece& p : b->pieces) {
        if (Overlap(p.r, u)) {
            merges = true;
        } else {
            kept += Area(p.r);
            count++;
        }
    }
    if (count > kMaxPieces || kept * 8 > Area(DeviceBounds(b))) {
        if (!MakeWhole(b)) return nullptr;
        *stride = b->deviceWidth;
        return &b->store->px[(size_t)d.top * b->deviceWidth + d.left];
    }
    Piece fresh;
    fresh.r = u;
    int32_t w = u.right - u.left;
    try {
        fresh.px.resize((size_t)Area(u));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!overwrite || merges || !Same(u, d))
        for (int32_t y = u.top; y < u.bottom; y++)
            ReadSpan(b, y, u.left, u.right, &fresh.px[(size_t)(y - u.top) * w]);
    b->pieces.erase(std::remove_if(b->pieces.begin(), b->pieces.end(),
                                   [&](const Piece& p) { return Overlap(p.r, u); }),
                    b->pieces.end());
    b->pieces.push_back(std::move(fresh));
    Piece& p = b->pieces.back();
    *stride = w;
    return &p.px[(size_t)(d.top - u.top) * w + d.left - u.left];
}

// Makes the device rectangle one piece ahead of drawing many small parts into it (the cells of
// an outline), so the parts do not each become a piece. Nothing for a picture with its own
// pixels.
void Reserve(Surface s, Rect d) {
    PlatformBitmap* b = s->bitmap;
    if (OwnsStore(b)) return;
    d = Intersect(d, DeviceBounds(b));
    // The whole picture: the fill that follows makes its pixels in one pass by itself.
    if (Empty(d) || Same(d, DeviceBounds(b))) return;
    int32_t stride;
    Writable(b, d, false, &stride);
}

// Fills device rectangle d (clipped to the picture and the clip region). false without memory.
bool FillDevice(Surface s, Rect d, uint32_t argb) {
    PlatformBitmap* b = s->bitmap;
    d = Intersect(d, DeviceBounds(b));
    if (Empty(d)) return true;
    // A fill of the whole picture replaces whatever it showed: one pass that makes its pixels,
    // instead of making them black and filling them again (a screen-sized keyboard's background).
    if (!s->clipped && Same(d, DeviceBounds(b)) && !OwnsStore(b)) {
        try {
            auto own = std::make_shared<PixelStore>();
            own->px.assign((size_t)b->deviceWidth * b->deviceHeight, argb);
            b->store = std::move(own);
        } catch (const std::bad_alloc&) {
            return false;
        }
        b->pieces.clear();
        return true;
    }
    auto fill = [&](const Rect& r) {
        if (Empty(r)) return true;
        int32_t stride;
        uint32_t* to = Writable(b, r, true, &stride);
        if (to == nullptr) return false;
        for (int32_t y = 0; y < r.bottom - r.top; y++)
            std::fill_n(to + (size_t)y * stride, r.right - r.left, argb);
        return true;
    };
    if (!s->clipped) return fill(d);
    bool ok = true;
    for (const Rect& c : s->clip)
        ok = fill(Intersect(d, c)) && ok;
    return ok;
}

// Fills logical rectangle r. false without memory.
bool FillLogical(Surface s, const Rect& r, uint32_t argb) {
    if (Empty(r)) return true;
    bool ok = FillDevice(s, DevRect(s->bitmap, r), argb);
    NoteDrawn(s, r);
    return ok;
}

bool DottedOutline(Surface s, const Rect& r, uint32_t argb) {
    int32_t l = r.left, t = r.top, rr = r.right - 1, bb = r.bottom - 1;
    // The four sides, each one piece for its dots.
    PlatformBitmap* b = s->bitmap;
    Reserve(s, DevRect(b, Rect{l, t, rr + 1, t + 1}));
    Reserve(s, DevRect(b, Rect{l, bb, rr + 1, bb + 1}));
    Reserve(s, DevRect(b, Rect{l, t + 1, l + 1, bb}));
    Reserve(s, DevRect(b, Rect{rr, t + 1, rr + 1, bb}));
    // One pixel on, one off, clockwise from the top-left corner.
    int32_t n = 0;
    bool ok = true;
    auto dot = [&](int32_t x, int32_t y) {
        if ((n++ & 1) == 0) ok = FillLogical(s, Rect{x, y, x + 1, y + 1}, argb) && ok;
    };
    for (int32_t x = l; x < rr; x++)
        dot(x, t);
    for (int32_t y = t; y < bb; y++)
        dot(rr, y);
    for (int32_t x = rr; x > l; x--)
        dot(x, bb);
    for (int32_t y = bb; y > t; y--)
        dot(l, y);
    if (rr == l && bb == t) dot(l, t);
    return ok;
}

bool Outline(Surface s, const Rect& r, const Pen* pen) {
    if (pen == nullptr || pen->style == PEN_NULL || Empty(r)) return true;
    uint32_t argb = ToDevice(pen->colour);
    if (pen->style == PEN_DOT) return DottedOutline(s, r, argb);
    int32_t w = pen->width < 1 ? 1 : pen->width;
    int32_t lo = w / 2; // the line of the outermost pixels runs through the middle of the pen
    int32_t l = r.left - lo, t = r.top - lo;
    int32_t rr = r.right - 1 - lo, bb = r.bottom - 1 - lo;
    bool ok = FillLogical(s, Rect{l, t, rr + w, t + w}, argb);    // top
    ok = FillLogical(s, Rect{l, bb, rr + w, bb + w}, argb) && ok; // bottom
    ok = FillLogical(s, Rect{l, t, l + w, bb + w}, argb) && ok;   // left
    ok = FillLogical(s, Rect{rr, t, rr + w, bb + w}, argb) && ok; // right
    return ok;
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
    // Black needs no pixels: they are made where something is drawn.
    s->bitmap = b;
    s->clipped = false;
    s->drawnCount = 0;
    PictureNoteLive(b);
    PictureNoteLive(s);
    *surface = s;
    *bitmap = b;
    return 0;
}

int SurfaceFree(Surface surface, Bitmap bitmap) {
    int result = 0;
    if (surface != nullptr) {
        if (PictureIsLive(surface)) {
            PictureNoteFreed(surface);
            delete surface;
        } else {
            result = -1;
        }
    }
    if (bitmap != nullptr) {
        if (PictureIsLive(bitmap)) {
            PictureNoteFreed(bitmap);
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
    if (!PictureIsLive(bitmap)) return -1;
    if (width) *width = bitmap->width;
    if (height) *height = bitmap->height;
    return 0;
}

int SurfaceFillRect(Surface surface, const Rect* rect, uint32_t colour) {
    if (!LiveSurface(surface) || rect == nullptr) return -1;
    return FillLogical(surface, *rect, ToDevice(colour)) ? 0 : -1;
}

int SurfaceDrawRect(Surface surface, const Rect* rect, const Pen* pen, const Brush* brush) {
    if (!LiveSurface(surface) || rect == nullptr) return -1;
    if (pen != nullptr && pen->style == PEN_SOLID) {
        // Fill and outline become one piece of the picture.
        int32_t w = pen->width < 1 ? 1 : pen->width, lo = w / 2;
        Rect extent{rect->left - lo, rect->top - lo, rect->right - 1 - lo + w,
                    rect->bottom - 1 - lo + w};
        if (!Empty(*rect)) Reserve(surface, DevRect(surface->bitmap, Union(extent, *rect)));
    }
    bool ok = true;
    if (brush != nullptr && brush->style == BRUSH_SOLID) {
        Rect inside = *rect;
        if (pen == nullptr || pen->style == PEN_NULL) {
            // Without an outline the fill stops one pixel short on the right and bottom.
            inside.right--;
            inside.bottom--;
        }
        ok = FillLogical(surface, inside, ToDevice(brush->colour));
    }
    ok = Outline(surface, *rect, pen) && ok;
    return ok ? 0 : -1;
}

int SurfaceSetPixel(Surface surface, int32_t x, int32_t y, uint32_t colour) {
    if (!LiveSurface(surface)) return -1;
    if (x < 0 || y < 0 || x >= surface->bitmap->width || y >= surface->bitmap->height) return -1;
    return FillLogical(surface, Rect{x, y, x + 1, y + 1}, ToDevice(colour)) ? 0 : -1;
}

int SurfaceGetPixel(Surface surface, int32_t x, int32_t y, uint32_t* colour) {
    if (!LiveSurface(surface) || colour == nullptr) return -1;
    PlatformBitmap* b = surface->bitmap;
    if (x < 0 || y < 0 || x >= b->width || y >= b->height) return -1;
    int32_t dx = std::min(Dev(b, x), b->deviceWidth - 1);
    int32_t dy = std::min(Dev(b, y), b->deviceHeight - 1);
    *colour = FromDevice(ReadPixel(b, dx, dy));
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
    Rect d = DevRect(db, area);
    d = Intersect(d, DeviceBounds(db));
    d = Intersect(d, Rect{-offX, -offY, sb->deviceWidth - offX, sb->deviceHeight - offY});
    if (Empty(d)) return 0;
    NoteDrawn(dest, area);
    bool sameSize = db->deviceWidth == sb->deviceWidth && db->deviceHeight == sb->deviceHeight;
    bool aligned = !dest->clipped && offX == 0 && offY == 0 && db != sb && sameSize;
    // The whole picture: share the source's pixels.
    if (aligned && Same(d, DeviceBounds(db))) {
        db->store = sb->store;
        try {
            db->pieces = sb->pieces;
        } catch (const std::bad_alloc&) {
            db->pieces.clear();
            return -1;
        }
        return 0;
    }
    // Back to the base both share: the pieces there are dropped or put back.
    if (aligned && sb->pieces.empty() && sb->store == db->store) {
        for (size_t i = 0; i < db->pieces.size();) {
            Piece& p = db->pieces[i];
            Rect o = Intersect(p.r, d);
            if (Empty(o)) {
                i++;
            } else if (Same(o, p.r)) {
                db->pieces.erase(db->pieces.begin() + (long)i);
            } else {
                int32_t w = p.r.right - p.r.left;
                for (int32_t y = o.top; y < o.bottom; y++) {
                    uint32_t* to = &p.px[(size_t)(y - p.r.top) * w + o.left - p.r.left];
                    if (db->store)
                        memcpy(to, &db->store->px[(size_t)y * db->deviceWidth + o.left],
                               (size_t)(o.right - o.left) * sizeof(uint32_t));
                    else
                        std::fill_n(to, o.right - o.left, kBlack);
                }
                i++;
            }
        }
        return 0;
    }
    auto copy = [&](const Rect& r) {
        if (Empty(r)) return true;
        int32_t w = r.right - r.left, h = r.bottom - r.top;
        std::vector<uint32_t> staged; // a picture copied onto itself is read first
        if (db == sb) {
            try {
                staged.resize((size_t)w * h);
            } catch (const std::bad_alloc&) {
                return false;
            }
            for (int32_t y = 0; y < h; y++)
                ReadSpan(sb, r.top + y + offY, r.left + offX, r.right + offX,
                         &staged[(size_t)y * w]);
        }
        int32_t stride;
        uint32_t* to = Writable(db, r, true, &stride);
        if (to == nullptr) return false;
        for (int32_t y = 0; y < h; y++) {
            if (db == sb)
                memcpy(to + (size_t)y * stride, &staged[(size_t)y * w],
                       (size_t)w * sizeof(uint32_t));
            else
                ReadSpan(sb, r.top + y + offY, r.left + offX, r.right + offX,
                         to + (size_t)y * stride);
        }
        return true;
    };
    bool ok = true;
    if (!dest->clipped)
        ok = copy(d);
    else
        for (const Rect& c : dest->clip)
            ok = copy(Intersect(d, c)) && ok;
    return ok ? 0 : -1;
}

int SurfaceSetClip(Surface surface, Region region) {
    if (!LiveSurface(surface)) return -1;
    if (region == nullptr) {
        surface->clipped = false;
        surface->clip.clear();
        return 0;
    }
    if (!PictureIsLive(region)) return -1;
    PlatformBitmap* b = surface->bitmap;
    surface->clip.clear();
    for (const Rect& r : region->rects)
        surface->clip.push_back(DevRect(b, r));
    surface->clipped = true;
    return 0;
}

int SurfaceTakeDrawn(Surface surface, Rect* bounds) {
    if (!LiveSurface(surface)) return -1;
    int any = surface->drawnCount > 0 ? 1 : 0;
    Rect box{0, 0, 0, 0};
    for (int32_t i = 0; i < surface->drawnCount; i++)
        box = i == 0 ? surface->drawn[0] : Union(box, surface->drawn[i]);
    if (bounds) *bounds = box;
    surface->drawnCount = 0;
    return any;
}

int SurfaceTakeDrawnRects(Surface surface, Rect* rects, int32_t max) {
    if (!LiveSurface(surface) || rects == nullptr || max < 1) return -1;
    int32_t n = surface->drawnCount;
    if (n > max) {
        Rect box;
        SurfaceTakeDrawn(surface, &box);
        rects[0] = box;
        return 1;
    }
    for (int32_t i = 0; i < n; i++)
        rects[i] = surface->drawn[i];
    surface->drawnCount = 0;
    return n;
}

int SurfaceGetPixels(Surface surface, uint32_t** pixels, int32_t* stride, int32_t* deviceWidth,
                     int32_t* deviceHeight) {
    if (!LiveSurface(surface)) return -1;
    PlatformBitmap* b = surface->bitmap;
    if (!MakeWhole(b)) return -1;
    if (pixels) *pixels = b->store->px.data();
    if (stride) *stride = b->deviceWidth * (int32_t)sizeof(uint32_t);
    if (deviceWidth) *deviceWidth = b->deviceWidth;
    if (deviceHeight) *deviceHeight = b->deviceHeight;
    return 0;
}

int SurfaceGetBase(Surface surface, const uint32_t** pixels, int32_t* stride, int32_t* deviceWidth,
                   int32_t* deviceHeight) {
    if (!LiveSurface(surface)) return -1;
    const PlatformBitmap* b = surface->bitmap;
    if (pixels) *pixels = b->store ? b->store->px.data() : nullptr;
    if (stride) *stride = b->deviceWidth * (int32_t)sizeof(uint32_t);
    if (deviceWidth) *deviceWidth = b->deviceWidth;
    if (deviceHeight) *deviceHeight = b->deviceHeight;
    return 0;
}

int SurfaceGetPieces(Surface surface, SurfacePiece* pieces, int32_t max) {
    if (!LiveSurface(surface)) return -1;
    const PlatformBitmap* b = surface->bitmap;
    int32_t n = (int32_t)b->pieces.size();
    for (int32_t i = 0; i < n && i < max && pieces != nullptr; i++) {
        const Piece& p = b->pieces[(size_t)i];
        pieces[i].rect = p.r;
        pieces[i].pixels = p.px.data();
        pieces[i].stride = (p.r.right - p.r.left) * (int32_t)sizeof(uint32_t);
    }
    return n;
}

namespace {
std::unordered_set<const void*> live; // every picture, context and region not yet freed
} // namespace

void PictureNoteLive(const void* handle) {
    live.insert(handle);
}
void PictureNoteFreed(const void* handle) {
    live.erase(handle);
}
bool PictureIsLive(const void* handle) {
    return handle != nullptr && live.count(handle) != 0;
}
