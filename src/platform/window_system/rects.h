// Rectangle arithmetic of the pictures and regions (right and bottom exclusive).
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/window.h"

// Half-open rectangle arithmetic on which the region code builds. Intersect does not normalise its
// result: disjoint inputs give right <= left or bottom <= top, so callers pass it to Empty before
// using it. Subtract cuts one rectangle by another, and Difference repeats that over two lists.
inline bool Empty(const Rect& r) {
    return r.right <= r.left || r.bottom <= r.top;
}
inline Rect Intersect(const Rect& a, const Rect& b) {
    return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}
// An empty operand still counts: {0,0,0,0} with {5,5,9,9} gives {0,0,9,9}.
inline Rect Union(const Rect& a, const Rect& b) {
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}
inline bool Same(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline bool Overlap(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
inline bool Touch(const Rect& a, const Rect& b) { // overlapping or sharing an edge
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}
inline bool Inside(const Rect& outer, const Rect& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}
// The cast comes before the multiplication, so 65536 by 65536 gives 4294967296 instead of
// overflowing.
inline int64_t Area(const Rect& r) {
    return Empty(r) ? 0 : (int64_t)(r.right - r.left) * (r.bottom - r.top);
}

// Pieces of a that lie outside b, appended to out.
inline void Subtract(const Rect& a, const Rect& b, std::vector<Rect>& out) {
    Rect i = Intersect(a, b);
    if (Empty(i)) {
        out.push_back(a);
        return;
    }
    // The strips above and below take a's full width and the side strips only the height of i, so
    // none overlap. Cutting {2,2,4,4} from {0,0,6,6} leaves {0,0,6,2}, {0,4,6,6}, {0,2,2,4} and
    // {4,2,6,4}.
    if (a.top < i.top) out.push_back(Rect{a.left, a.top, a.right, i.top});
    if (i.bottom < a.bottom) out.push_back(Rect{a.left, i.bottom, a.right, a.bottom});
    if (a.left < i.left) out.push_back(Rect{a.left, i.top, i.left, i.bottom});
    if (i.right < a.right) out.push_back(Rect{i.right, i.top, a.right, i.bottom});
}

inline std::vector<Rect> Difference(const std::vector<Rect>& a, const std::vector<Rect>& b) {
    std::vector<Rect> pieces = a;
    for (const Rect& rb : b) {
        std::vector<Rect> next;
        // Each rectangle of b cuts what the earlier ones left, so non-overlapping input stays
        // non-overlapping.
        for (const Rect& p : pieces)
            Subtract(p, rb, next);
        pieces.swap(next);
    }
    return pieces;
}
