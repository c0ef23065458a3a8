// The pictures of the arrangement orders, read back cell by cell and compared with the note
// grid's own numbering of a 4 x 4 grid: the shades must rank exactly as the order numbers the
// cells, and under velocity mapping the red channel must follow the note axis and the blue one
// the velocity axis.
#include <gtest/gtest.h>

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

TEST_F(OrderPictures, VelocityPicturesShowTheNoteAxisInRedAndTheVelocityAxisInBlue) {
    // Only orders 1 to 8 have a velocity picture, against 16 for the note orders.
    for (uint32_t order = 1; order <= 8; order++) {
        SCOPED_TRACE("order " + std::to_string(order));
        Surface s = nullptr;
        Bitmap b = nullptr;
        Load(ORDER_PICTURE_VOLUME_FIRST + (int32_t)order - 1, &s, &b);
        if (HasFatalFailure()) return;
        for (uint32_t row1 = 0; row1 < kGrid; row1++)
            for (uint32_t col1 = 0; col1 < kGrid; col1++)
                for (uint32_t row2 = 0; row2 < kGrid; row2++)
                    for (uint32_t col2 = 0; col2 < kGrid; col2++) {
                        // u is the position on the note axis and v the one on the velocity axis; U
                        // and V are filled by the call but not compared.
                        uint32_t u1, v1, u2, v2, U, V;
                        ASSERT_EQ(CellAxes(order, kGrid, kGrid, col1, row1, &u1, &v1, &U, &V), 0);
                        ASSERT_EQ(CellAxes(order, kGrid, kGrid, col2, row2, &u2, &v2, &U, &V), 0);
                        const uint32_t c1 = CellColour(s, col1, row1);
                        const uint32_t c2 = CellColour(s, col2, row2);
                        EXPECT_EQ(u1 < u2, Red(c1) < Red(c2))
                            << col1 << "," << row1 << " / " << col2 << "," << row2;
                        // Equality is checked as well as rank: cells at the same note position
                        // need exactly the same red, whatever their velocity, and blue is held to
                        // the same rule below.
                        EXPECT_EQ(u1 == u2, Red(c1) == Red(c2));
                        EXPECT_EQ(v1 < v2, Blue(c1) < Blue(c2))
                            << col1 << "," << row1 << " / " << col2 << "," << row2;
                        EXPECT_EQ(v1 == v2, Blue(c1) == Blue(c2));
                    }
        SurfaceFree(s, b);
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
    // Set before loading, since the surfaces get their device size when they are created: 16
    // logical pixels become 32.
    SurfaceSetPixelRatio(2);
    // One picture of each kind: note order 9 and velocity order 6.
    for (int32_t resource : {ORDER_PICTURE_FIRST + 8, ORDER_PICTURE_VOLUME_FIRST + 5}) {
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
        // The stride is in bytes, but the pixels are indexed as 32-bit values.
        const int32_t perRow = stride / (int32_t)sizeof(uint32_t);
        for (int32_t y = 0; y < dh; y++)
            for (int32_t x = 0; x < dw; x++) {
                // Compared below with the top-left pixel of its 2 x 2 block, found by clearing the
                // lowest bit of each coordinate: (5, 7) is checked against (4, 6).
                const uint32_t p = pixels[y * perRow + x];
                colours.insert(p);
                // Each logical pixel is one colour over its 2 x 2 device pixels.
                EXPECT_EQ(p, pixels[(y & ~1) * perRow + (x & ~1)]) << x << "," << y;
            }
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
