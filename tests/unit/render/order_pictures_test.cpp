// The pictures of the arrangement orders, read back cell by cell and compared with the note
// grid's own numbering of a 4 x 4 grid: the shades must rank exactly as the order numbers the
// cells, and under velocity mapping the letters N and V must mark the note and the velocity axis
// the grid gives the order, with the red channel following the note axis and the blue one the
// velocity axis in the cells between.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "palet/palet.h"
#include "platform/surface.h"
#include "render/render.h"
#include "support/test_support.h"

namespace {

// Four cells of four pixels each span the 16 pixels of a picture side.
const uint32_t kGrid = 4;

// Top-left pixel of a cell (the start cell has its mark in the middle, not there).
uint32_t CellColour(Surface surface, uint32_t col, uint32_t row) {
    // Replaced by a successful read; a failed read is recorded by the check below but does not
    // stop the test.
    uint32_t colour = 0xDEADBEEF;
    // Cells repeat every 4 pixels, starting at pixel 1: column 2, row 3 is read at (9, 13).
    EXPECT_EQ(SurfaceGetPixel(surface, 1 + 4 * (int32_t)col, 1 + 4 * (int32_t)row, &colour), 0);
    return colour;
}

// Adds the three colour bytes and leaves out the top one, so the result runs from 0 to 765.
uint32_t Brightness(uint32_t colour) {
    return (colour & 0xFF) + ((colour >> 8) & 0xFF) + ((colour >> 16) & 0xFF);
}
// Red is the lowest byte and blue the third: 0x00804020 has red 0x20 and blue 0x80.
uint32_t Red(uint32_t colour) {
    return colour & 0xFF;
}
uint32_t Blue(uint32_t colour) {
    return (colour >> 16) & 0xFF;
}

// Pixels are stored row by row, so comparing two of these vectors compares two pictures position
// by position.
std::vector<uint32_t> AllPixels(Surface surface) {
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < ORDER_PICTURE_SIZE; y++)
        for (int32_t x = 0; x < ORDER_PICTURE_SIZE; x++) {
            uint32_t c = 0;
            EXPECT_EQ(SurfaceGetPixel(surface, x, y, &c), 0);
            pixels.push_back(c);
        }
    return pixels;
}

class OrderPictures : public ::testing::Test {
  protected:
    // Done once for the whole suite, because the pictures have to be registered before they can be
    // loaded by resource number.
    static void SetUpTestSuite() { RenderRegisterPictures(); }
    // The pixel ratio is global and one test doubles it; setting it back here works even when that
    // test stops early.
    void TearDown() override { SurfaceSetPixelRatio(1); }
    // Loads a picture as the dialog does.
    static void Load(int32_t resource, Surface* surface, Bitmap* bitmap) {
        // A failed assertion leaves only this function, so each caller checks HasFatalFailure
        // before it uses the surface.
        ASSERT_EQ(SurfaceLoadResource(resource, surface, bitmap), 0) << resource;
        int32_t w = 0, h = 0;
        ASSERT_EQ(BitmapGetSize(*bitmap, &w, &h), 0);
        ASSERT_EQ(w, 16);
        ASSERT_EQ(h, 16);
    }
};

TEST_F(OrderPictures, NoteOrderShadesRankAsTheOrderNumbersTheCells) {
    for (uint32_t order = 1; order <= 16; order++) {
        SCOPED_TRACE("order " + std::to_string(order));
        Surface s = nullptr;
        Bitmap b = nullptr;
        Load(ORDER_PICTURE_FIRST + (int32_t)order - 1, &s, &b);
        if (HasFatalFailure()) return;
        // Compares all 256 ordered pairs of the 16 cells. Each pair is met both ways round, so two
        // cells with different numbers cannot share a brightness, and cells with the same number
        // would have to.
        for (uint32_t row1 = 0; row1 < kGrid; row1++)
            for (uint32_t col1 = 0; col1 < kGrid; col1++)
                for (uint32_t row2 = 0; row2 < kGrid; row2++)
                    for (uint32_t col2 = 0; col2 < kGrid; col2++) {
                        const int32_t i1 = CellIndex(order, kGrid, kGrid, col1, row1);
                        const int32_t i2 = CellIndex(order, kGrid, kGrid, col2, row2);
                        const uint32_t b1 = Brightness(CellColour(s, col1, row1));
                        const uint32_t b2 = Brightness(CellColour(s, col2, row2));
                        EXPECT_EQ(i1 < i2, b1 < b2)
                            << col1 << "," << row1 << " / " << col2 << "," << row2;
                    }
        // The cell numbered 0 carries the start mark in its middle, brighter than its corner.
        uint32_t col = 0, row = 0;
        // The walk is given 3 and 3, the last column and row of the grid, and has to report all 16
        // cells; col and row receive the cell where it starts.
        ASSERT_EQ(CellWalkFirst(order, 3, 3, &col, &row), 16u);
        uint32_t mark = 0;
        // One pixel right of and below the corner that CellColour reads, so both samples lie in
        // the same cell.
        ASSERT_EQ(SurfaceGetPixel(s, 2 + 4 * (int32_t)col, 2 + 4 * (int32_t)row, &mark), 0);
        EXPECT_GT(Brightness(mark), Brightness(CellColour(s, col, row)));
        SurfaceFree(s, b);
    }
}

// The device pixels of a picture, white or not, as rows of '#' and '.'.
struct DevicePicture {
    int32_t width = 0, height = 0;
    double ratio = 1;
    std::vector<std::string> rows;
    std::vector<uint32_t> pixels; // 0xRRGGBB
    bool White(int32_t x, int32_t y) const { return rows[(size_t)y][(size_t)x] == '#'; }
    std::string Text() const {
        std::string all;
        for (const std::string& r : rows)
            all += "\n" + r;
        return all;
    }
};
DevicePicture Device(Surface s) {
    DevicePicture d;
    uint32_t* pixels = nullptr;
    int32_t stride = 0;
    EXPECT_EQ(SurfaceGetPixels(s, &pixels, &stride, &d.width, &d.height), 0);
    d.ratio = (double)d.width / (double)ORDER_PICTURE_SIZE;
    for (int32_t y = 0; y < d.height; y++) {
        std::string row;
        for (int32_t x = 0; x < d.width; x++) {
            const uint32_t p = pixels[y * (stride / 4) + x] & 0xFFFFFF;
            d.pixels.push_back(p);
            row += p == 0xFFFFFF ? '#' : '.';
        }
        d.rows.push_back(row);
    }
    return d;
}

// The device rectangle of the 2 x 2 cells of a 4 x 4 grid in the far or near half of each axis
// of the order, as the note grid gives the axes; the gaps between them included.
Rect HalfOfTheAxes(uint32_t order, bool farOnNotes, bool farOnVelocity, double ratio) {
    int32_t left = 99, top = 99, right = 0, bottom = 0;
    for (uint32_t row = 0; row < kGrid; row++)
        for (uint32_t col = 0; col < kGrid; col++) {
            uint32_t u, v, U, V;
            EXPECT_EQ(CellAxes(order, kGrid, kGrid, col, row, &u, &v, &U, &V), 0);
            if ((u >= 2) != farOnNotes || (v >= 2) != farOnVelocity) continue;
            left = std::min(left, 1 + 4 * (int32_t)col);
            top = std::min(top, 1 + 4 * (int32_t)row);
            right = std::max(right, 4 + 4 * (int32_t)col);
            bottom = std::max(bottom, 4 + 4 * (int32_t)row);
        }
    auto device = [ratio](int32_t v) { return (int32_t)std::lround(v * ratio); };
    return Rect{device(left), device(top), device(right), device(bottom)};
}

// The letter the white pixels inside r draw: 'N' (two full uprights), 'V' (the top corners set,
// the bottom ones clear, something between), '?' otherwise, ' ' for none.
char LetterIn(const DevicePicture& d, const Rect& r) {
    int32_t x0 = r.right, y0 = r.bottom, x1 = -1, y1 = -1;
    for (int32_t y = r.top; y < r.bottom; y++)
        for (int32_t x = r.left; x < r.right; x++)
            if (d.White(x, y)) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    if (x1 < 0) return ' ';
    if (x1 - x0 < 2 || y1 - y0 < 2) return '?';
    bool uprights = true;
    for (int32_t y = y0; y <= y1; y++)
        uprights = uprights && d.White(x0, y) && d.White(x1, y);
    const int32_t mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
    if (uprights && !d.White(mx, y0) && !d.White(mx, y1) && d.White(mx, my)) return 'N';
    if (!uprights && d.White(x0, y0) && d.White(x1, y0) && !d.White(x0, y1) && !d.White(x1, y1) &&
        d.White(mx, y1) && !d.White(mx, y0))
        return 'V';
    return '?';
}

// Under velocity mapping the cells along the note axis from the start carry an N and those along
// the velocity axis a V, at any pixel ratio; no other pixel is white; the start's cells and the
// far ones keep red growing along the note axis and blue along the velocity axis.
TEST_F(OrderPictures, VelocityPicturesMarkTheNoteAxisWithNAndTheVelocityAxisWithV) {
    for (double ratio : {1.0, 1.5, 2.0, 3.0}) {
        SurfaceSetPixelRatio(ratio);
        for (uint32_t order = 1; order <= 8; order++) {
            SCOPED_TRACE("order " + std::to_string(order) + " at ratio " + std::to_string(ratio));
            Surface s = nullptr;
            Bitmap b = nullptr;
            Load(ORDER_PICTURE_VOLUME_FIRST + (int32_t)order - 1, &s, &b);
            if (HasFatalFailure()) return;
            const DevicePicture d = Device(s);
            const Rect notes = HalfOfTheAxes(order, true, false, d.ratio);
            const Rect velocities = HalfOfTheAxes(order, false, true, d.ratio);
            EXPECT_EQ(LetterIn(d, notes), 'N') << d.Text();
            EXPECT_EQ(LetterIn(d, velocities), 'V') << d.Text();
            auto inside = [](const Rect& r, int32_t x, int32_t y) {
                return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            };
            for (int32_t y = 0; y < d.height; y++)
                for (int32_t x = 0; x < d.width; x++)
                    if (d.White(x, y) && !inside(notes, x, y) && !inside(velocities, x, y))
                        ADD_FAILURE() << "white outside the marks at " << x << "," << y << d.Text();
            // The shaded cells: those in the near or the far half of both axes.
            struct Shaded {
                uint32_t u, v, colour;
            };
            std::vector<Shaded> shaded;
            for (uint32_t row = 0; row < kGrid; row++)
                for (uint32_t col = 0; col < kGrid; col++) {
                    uint32_t u, v, U, V;
                    ASSERT_EQ(CellAxes(order, kGrid, kGrid, col, row, &u, &v, &U, &V), 0);
                    if ((u >= 2) == (v >= 2)) shaded.push_back({u, v, CellColour(s, col, row)});
                }
            for (const Shaded& a : shaded)
                for (const Shaded& c : shaded) {
                    EXPECT_EQ(a.u < c.u, Red(a.colour) < Red(c.colour)) << a.u << " " << c.u;
                    EXPECT_EQ(a.v < c.v, Blue(a.colour) < Blue(c.colour)) << a.v << " " << c.v;
                }
            SurfaceFree(s, b);
        }
    }
}

TEST_F(OrderPictures, EveryPictureIsItsOwnWithAtMostSixteenColours) {
    // Holds the pixels of each picture already loaded, in resource order, so index i belongs to
    // resource ORDER_PICTURE_FIRST + i.
    std::vector<std::vector<uint32_t>> seen;
    for (int32_t resource = ORDER_PICTURE_FIRST; resource <= ORDER_PICTURE_LAST; resource++) {
        SCOPED_TRACE("resource " + std::to_string(resource));
        Surface s = nullptr;
        Bitmap b = nullptr;
        Load(resource, &s, &b);
        if (HasFatalFailure()) return;
        const std::vector<uint32_t> pixels = AllPixels(s);
        const std::set<uint32_t> colours(pixels.begin(), pixels.end());
        EXPECT_LE(colours.size(), 16u);
        // The lower bound catches a picture left blank or nearly so, which would pass the upper
        // bound.
        EXPECT_GE(colours.size(), 5u) << "the picture shows something";
        for (size_t i = 0; i < seen.size(); i++)
            EXPECT_NE(seen[i], pixels) << "the same as resource " << ORDER_PICTURE_FIRST + i;
        seen.push_back(pixels);
        SurfaceFree(s, b);
    }
}

TEST_F(OrderPictures, PicturesStaySharpAtTwiceTheDevicePixels) {
    SurfaceSetPixelRatio(2);
    for (int32_t resource : {ORDER_PICTURE_FIRST + 8, ORDER_PICTURE_FIRST + 15}) {
        SCOPED_TRACE("resource " + std::to_string(resource));
        Surface s = nullptr;
        Bitmap b = nullptr;
        Load(resource, &s, &b);
        if (HasFatalFailure()) return;
        uint32_t* pixels = nullptr;
        int32_t stride = 0, dw = 0, dh = 0;
        ASSERT_EQ(SurfaceGetPixels(s, &pixels, &stride, &dw, &dh), 0);
        ASSERT_EQ(dw, 32);
        ASSERT_EQ(dh, 32);
        std::set<uint32_t> colours;
        const int32_t perRow = stride / (int32_t)sizeof(uint32_t);
        for (int32_t y = 0; y < dh; y++)
            for (int32_t x = 0; x < dw; x++) {
                const uint32_t p = pixels[y * perRow + x];
                colours.insert(p);
                // Each logical pixel is one colour over its 2 x 2 device pixels.
                EXPECT_EQ(p, pixels[(y & ~1) * perRow + (x & ~1)]) << x << "," << y;
            }
        EXPECT_LE(colours.size(), 16u);
        SurfaceFree(s, b);
    }
}

// The letters of the velocity-mapped pictures are drawn at twice the pixels, not the small
// picture enlarged: 32 x 32 device pixels where some 2 x 2 block of a letter is not one colour,
// while the cells outside the letters fill whole logical pixels; 16 colours at most still.
TEST_F(OrderPictures, VelocityPicturesDrawTheirLettersAtTheDevicePixels) {
    for (int32_t resource = ORDER_PICTURE_VOLUME_FIRST; resource <= ORDER_PICTURE_LAST;
         resource++) {
        SCOPED_TRACE("resource " + std::to_string(resource));
        SurfaceSetPixelRatio(2);
        Surface s = nullptr;
        Bitmap b = nullptr;
        Load(resource, &s, &b);
        if (HasFatalFailure()) return;
        const DevicePicture d = Device(s);
        ASSERT_EQ(d.width, 32);
        ASSERT_EQ(d.height, 32);
        int mixedInLetters = 0, mixedElsewhere = 0;
        for (int32_t y = 0; y < 32; y += 2)
            for (int32_t x = 0; x < 32; x += 2) {
                const uint32_t first = d.pixels[(size_t)(y * 32 + x)];
                bool mixed = false, letter = false;
                for (int32_t k = 0; k < 4; k++) {
                    const int32_t px = x + (k & 1), py = y + (k >> 1);
                    mixed = mixed || d.pixels[(size_t)(py * 32 + px)] != first;
                    letter = letter || d.White(px, py);
                }
                if (mixed) (letter ? mixedInLetters : mixedElsewhere)++;
            }
        EXPECT_GT(mixedInLetters, 0) << "the letters are the small ones enlarged" << d.Text();
        EXPECT_EQ(mixedElsewhere, 0) << "a cell is not whole logical pixels";
        const std::set<uint32_t> colours(d.pixels.begin(), d.pixels.end());
        EXPECT_LE(colours.size(), 16u);
        SurfaceFree(s, b);
    }
}

TEST_F(OrderPictures, OnlyOrderPicturesOnSixteenPixelSurfacesAreDrawn) {
    Surface s = nullptr;
    Bitmap b = nullptr;
    ASSERT_EQ(SurfaceCreate(16, 16, &s, &b), 0);
    // Begins capturing before the first refusal, so the text searched further down includes what
    // the refused calls traced.
    TraceCapture trace;
    for (int32_t resource : {0, 100, 125, 128, -101})
        EXPECT_EQ(DrawOrderPicture(s, resource), -1) << resource;
    // Read after all the refusals: a new surface is all zero, so any other value means a refused
    // call drew before it returned.
    const std::vector<uint32_t> untouched = AllPixels(s);
    for (uint32_t p : untouched)
        ASSERT_EQ(p, 0u) << "a refused picture drew something";
    Surface wide = nullptr;
    Bitmap wideBitmap = nullptr;
    // One pixel too wide, with a valid resource number, so only the size can cause the refusal.
    ASSERT_EQ(SurfaceCreate(17, 16, &wide, &wideBitmap), 0);
    EXPECT_EQ(DrawOrderPicture(wide, ORDER_PICTURE_FIRST), -1);
    EXPECT_EQ(DrawOrderPicture(nullptr, ORDER_PICTURE_FIRST), -1);
    EXPECT_NE(trace.text().find("FILE:pltctrl"), std::string::npos);
    // The surface used for the refused numbers accepts a valid one, which shows that the number
    // was the reason and that the last resource still counts as valid.
    EXPECT_EQ(DrawOrderPicture(s, ORDER_PICTURE_LAST), 0);
    SurfaceFree(wide, wideBitmap);
    SurfaceFree(s, b);
}

} // namespace
