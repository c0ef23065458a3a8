// Rectangular regions: sets of non-overlapping rectangles, combined as the clipping of pictures
// and the visible parts of keyboards need.
#include <algorithm>
#include <new>
#include <vector>

#include "platform/surface.h"
#include "platform/test_hooks.h"
#include "platform/window_system/pictures.h"

// Makes, combines, tests and frees regions. A region enters the live set when created and leaves
// it when freed; the other functions check their handles against that set first, so a stale one
// yields -1, or 0 from RegionContains.
Region RegionCreateRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    PlatformRegion* r = new (std::nothrow) PlatformRegion;
    if (r == nullptr) return nullptr;
    // Corners may come in either order: (10, 20, 0, 5) is stored as {0, 5, 10, 20}. Without area
    // the list stays empty, and the region is still valid.
    Rect rect{std::min(left, right), std::min(top, bottom), std::max(left, right),
              std::max(top, bottom)};
    if (!Empty(rect)) r->rects.push_back(rect);
    PictureNoteLive(r);
    return r;
}

// Returns the number of rectangles now in dest, 0 for an empty result, or -1 with dest unchanged.
int RegionCombine(Region dest, Region a, Region b, int32_t mode) {
    if (!PictureIsLive(dest) || !PictureIsLive(a)) return -1;
    // A copy never reads b, so b may be null there.
    if (mode != REGION_COPY && !PictureIsLive(b)) return -1;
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
        // Only the parts of b outside a are added, which keeps the list free of overlaps.
        std::vector<Rect> rest = Difference(b->rects, a->rects);
        result.insert(result.end(), rest.begin(), rest.end());
        break;
    }
    default:
        return -1;
    }
    // The result was built apart, so dest may be the same region as a or b.
    dest->rects.swap(result);
    return (int)dest->rects.size();
}

int RegionFree(Region region) {
    if (!PictureIsLive(region)) return -1;
    PictureNoteFreed(region);
    delete region;
    return 0;
}

int RegionContains(Region region, int32_t x, int32_t y) {
    if (!PictureIsLive(region)) return 0;
    for (const Rect& r : region->rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return 1;
    return 0;
}
