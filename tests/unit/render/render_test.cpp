// Keyboard rendering: shading, highlight colour, keyboard pictures, stacking and clipping of
// overlapping keyboards, the centred title, and what a play-mode paint puts on screen. Drawn
// into the software pictures of a headless main window, read back pixel by pixel.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "palet/palet.h"
#include "platform/surface.h"
#include "platform/test_hooks.h"
#include "platform/window.h"
#include "platform/window_backend.h"
#include "render/render.h"
#include "render/surface_util.h"
#include "system/system_state.h"

namespace {
// Colours are compared as text so that a failed expectation prints both in hex. The values are
// ordered 0xBBGGRR: 0x0000FF is red, as the device pixels read in
// HighDensityPicturesKeepLogicalCoordinates show. The longest result, "0x" with eight digits and
// the terminator, takes 11 of the 16 bytes.
std::string Hex(uint32_t c) {
    char b[16];
    snprintf(b, sizeof(b), "0x%06X", c);
    return b;
}

uint32_t Pixel(Surface s, int32_t x, int32_t y) {
    // The start value is what the caller gets when the read fails. It has bits above the 24 colour
    // bits, so it cannot be taken for an expected colour. The check does not stop the test,
    // because a gtest ASSERT needs a function that returns void.
    uint32_t c = 0xDEADBEEF;
    EXPECT_EQ(SurfaceGetPixel(s, x, y, &c), 0) << "pixel " << x << "," << y;
    return c;
}

// A keyboard with every cell of base size (no wider columns or taller rows).
int32_t AddKeyboard(int32_t x, int32_t y, uint32_t cols, uint32_t rows, uint32_t cell,
                    uint32_t inner, uint32_t inset, uint32_t tile, uint32_t back,
                    uint32_t order = 1) {
    // The keyboard is created through the normal call, so it has an id and a place in the table,
    // and then its geometry is overwritten field by field. The tests can so rely on exact cell
    // positions.
    int32_t id = PaletCreate(x, y, (int32_t)(cols * cell), (int32_t)(rows * cell), nullptr);
    EXPECT_NE(id, 0);
    SoundPalet* p = PaletGet(id);
    PaletGeometry& g = p->geometry;
    g.SX = (int16_t)x;
    g.SY = (int16_t)y;
    g.WIDTH = (int32_t)(cols * cell);
    g.HEIGHT = (int32_t)(rows * cell);
    g.WCNT = cols;
    g.HCNT = rows;
    g.cellWidth = cell;
    g.cellHeight = cell;
    g.innerWidth = inner;
    g.innerHeight = inner;
    g.inset = inset;
    g.ORDER = order;
    // A column counts as wider when its index is narrowCols or more, and a row as taller likewise.
    // Setting both limits to the full counts leaves no such column or row, which is what lets
    // NthCell multiply by the base size alone.
    g.narrowCols = cols;
    g.narrowRows = rows;
    g.narrowWidth = cols * cell;
    g.narrowHeight = rows * cell;
    g.TLCOL = tile;
    g.BKCOL = back;
    return id;
}

// Top-left pixel of the cell numbered n in note order.
void NthCell(int32_t id, uint32_t n, int32_t* x, int32_t* y) {
    // The walk is the one that gives the cells their order, so n = 0 is the first cell drawn and n
    // must stay below the cell count. A cell in column 1, row 0 of a keyboard at 5,5 with 10-pixel
    // cells and inset 2 starts at x = 5 + 10 + 2 = 17, y = 5 + 0 + 2 = 7.
    PaletGeometry g;
    PaletGetGeometry(id, &g);
    uint32_t col, row;
    CellWalkFirst(g.ORDER, g.WCNT - 1, g.HCNT - 1, &col, &row);
    for (uint32_t i = 0; i < n; i++)
        CellWalkNext(g.ORDER, g.WCNT - 1, g.HCNT - 1, &col, &row);
    *x = g.SX + (int32_t)(col * g.cellWidth + g.inset);
    *y = g.SY + (int32_t)(row * g.cellHeight + g.inset);
}

// What the play-mode paint of the test window draws: set before each paint. With recording 0
// or 1 the paint is the one with the recording mark.
// With cells set, the paint lights all of them (PaintPlayCells).
struct PaintArgs {
    int32_t id = 0, x = 0, y = 0;
    int sounding = 0;
    int result = 0;
    int recording = -1;
    std::vector<PlayCell> cells;
    bool several = false;
} paintArgs;

LResult PlayProc(Window w, uint32_t message, WParam, LParam) {
    if (message != WM_PAINT) return 0;
    if (paintArgs.several)
        paintArgs.result =
            PaintPlayCells(w, paintArgs.cells.data(), (int32_t)paintArgs.cells.size());
    else if (paintArgs.recording < 0)
        paintArgs.result =
            PaintPlayCell(w, paintArgs.id, paintArgs.x, paintArgs.y, paintArgs.sounding);
    else
        paintArgs.result = PaintPlayScreen(w, paintArgs.id, paintArgs.x, paintArgs.y,
                                           paintArgs.sounding, paintArgs.recording);
    return 0;
}

// Records what the layer would be asked to show after each paint.
std::vector<Rect> shown;
// The rectangles of successive paints pile up in one list. A test that wants to count those of a
// single paint has to clear the list just before it.
void RecordShown(Window, const Rect* r, int32_t count) {
    shown.insert(shown.end(), r, r + count);
}
// The backend is registered by address, so it is a global that outlives each test. SetUp empties
// it and fills in a single callback.
WindowBackend recordingBackend{};

class RenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SystemStateReset();
        PaletResetAll();
        SurfaceSetPixelRatio(1.0);
        Screen(320, 200);
        recordingBackend = WindowBackend{};
        recordingBackend.pictureChanged = RecordShown;
        WindowSetBackend(&recordingBackend);
        shown.clear();
    }
    void TearDown() override {
        FreePlaySurfaces();
        FreeBackground();
        if (main_) WindowDestroy(main_);
        WindowDispatchPosted();
        WindowSetBackend(nullptr);
        PaletResetAll();
        SystemStateReset();
        ScreenSetSize(1920, 1080);
    }
    void Screen(int32_t w, int32_t h) {
        ScreenSetSize(w, h);
        SetScreenAndPressure({w, h}, 1023);
    }
    Window MakeMain() {
        main_ = WindowCreateMain(PlayProc, "Sorvane");
        WindowUpdate(main_);
        shown.clear();
        return main_;
    }
    // Runs the window's paint with these arguments.
    void Paint(int32_t id, int32_t x, int32_t y, int sounding, int recording = -1) {
        paintArgs = PaintArgs{};
        paintArgs.id = id;
        paintArgs.x = x;
        paintArgs.y = y;
        paintArgs.sounding = sounding;
        paintArgs.recording = recording;
        WindowInvalidate(main_);
        WindowUpdate(main_);
    }
    // A paint that lights the cells under the points of keyboard id.
    void PaintCells(int32_t id, const std::vector<std::pair<int32_t, int32_t>>& points) {
        paintArgs = PaintArgs{};
        paintArgs.several = true;
        for (auto [x, y] : points)
            paintArgs.cells.push_back(PlayCell{id, x, y});
        WindowInvalidate(main_);
        WindowUpdate(main_);
    }
    Surface PlaySurface() { return PlayPicture(); }
    Window main_ = nullptr;
};

TEST(RenderHighlight, ColourRules) {
    // The expected values follow one decision for the whole colour. With every channel below 32
    // the colour is brightened, 31 * 8 = 248 being the largest result, while 32 * 8 would no
    // longer fit a byte. One channel of 32 or more halves all three: red 40, green 10, blue 0
    // become 20, 5, 0.
    struct Case {
        const char* name;
        uint32_t px, expected;
    } cases[] = {
        {"black turns to 8 each", 0x000000, 0x080808},
        {"white halves to 127 each", 0xFFFFFF, 0x7F7F7F},
        {"grey 31 brightens to 248", 0x1F1F1F, 0xF8F8F8},
        {"grey 32 halves to 16", 0x202020, 0x101010},
        {"one channel at 40 halves all", 0x000A28, 0x000514},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(HighlightColour(c.px)), Hex(c.expected)) << c.name;
}

TEST(RenderShade, SequenceWithoutAndWithRows) {
    // One channel changes per cell, chosen by the cell number modulo 3: 1 is green, 2 is blue, 0
    // is red. With rows, each row start is stepped by a count of its own. For 0x404040 in rows of
    // 3, cell 3 starts the second row at 0x404041, and cells 4 and 5 add green and blue to that.
    struct Case {
        const char* name;
        uint32_t start, period;
        std::vector<uint32_t> expected; // colours handed out after the first cell
    } cases[] = {
        {"white darkens by 3: green, blue, red, green",
         0xFFFFFF,
         0,
         {0xFFFCFF, 0xFCFCFF, 0xFCFCFC, 0xFCF9FC}},
        {"black brightens by 3 in the same order",
         0x000000,
         0,
         {0x000300, 0x030300, 0x030303, 0x030603}},
        {"sum 383..510 darkens by 2", 0x808080, 0, {0x807E80, 0x7E7E80}},
        {"sum 256..382 brightens by 2", 0x606060, 0, {0x606260, 0x626260}},
        {"rows of 3 ramp by 1, each row starting a step further",
         0x404040,
         3,
         {0x404140, 0x414140, 0x404041, 0x404141, 0x414141, 0x404141}},
        {"rows on a bright colour darken", 0xC0C0C0, 2, {0xC0BFC0, 0xC0C0BF, 0xC0C0BE}},
    };
    for (const Case& c : cases) {
        // The first cell keeps the start colour, and ShadeNext hands out the colour of the cell
        // after it. The list of expected colours therefore begins with cell 1, which is why the
        // message adds one to i.
        ShadeStepper s;
        ShadeStart(&s, c.start, c.period);
        for (size_t i = 0; i < c.expected.size(); i++)
            EXPECT_EQ(Hex(ShadeNext(&s)), Hex(c.expected[i])) << c.name << ", cell " << i + 1;
    }
}

TEST(RenderShade, StepStopsAtTheLimits) {
    // A step is taken whole or not at all. 253 + 3 would pass 255 and 2 - 3 would fall below 0, so
    // those channels stay as they are rather than being cut to the limit. The search then tries
    // the next channel, going from index 2 back to 0, and gives up once all three have refused.
    struct Case {
        const char* name;
        uint8_t in[3];
        uint32_t index, amount;
        int brighten;
        uint8_t out[3];
    } cases[] = {
        {"all channels full: no change", {254, 255, 253}, 0, 3, 1, {254, 255, 253}},
        {"all channels too dark: no change", {2, 1, 0}, 1, 3, 0, {2, 1, 0}},
        {"skips full channels to the next", {254, 255, 10}, 0, 3, 1, {254, 255, 13}},
        {"wraps from blue to red", {10, 0, 0}, 2, 3, 0, {7, 0, 0}},
    };
    for (const Case& c : cases) {
        uint8_t ch[3] = {c.in[0], c.in[1], c.in[2]};
        ShadeStep(ch, c.index, c.amount, c.brighten);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(ch[i], c.out[i]) << c.name << ", channel " << i;
    }
}

TEST_F(RenderTest, RowsBeginAbove380Cells) {
    // 380 cells ramp without rows (brighten by 3); 381 cells go row by row (steps of 1).
    struct Case {
        // 20 * 19 = 380 and 127 * 3 = 381 lie on either side of the limit. The second cell is
        // enough to tell them apart: its green rises by 3 without rows, 0x40 to 0x43, and by 1
        // with rows, 0x40 to 0x41.
        const char* name;
        uint32_t cols, rows;
        uint32_t secondCell;
    } cases[] = {
        {"380 cells", 20, 19, 0x404340},
        {"381 cells", 127, 3, 0x404140},
    };
    for (const Case& c : cases) {
        // Each case starts with an empty table, so the keyboard of the case before cannot take
        // part.
        PaletResetAll();
        int32_t id = AddKeyboard(0, 0, c.cols, c.rows, 2, 1, 0, 0x404040, 0x000000);
        Surface s;
        Bitmap b;
        // The surface holds the wider of the two keyboards, 127 * 2 = 254 pixels across, and the
        // taller, 19 * 2 = 38 pixels high.
        ASSERT_EQ(SurfaceCreate(300, 100, &s, &b), 0);
        ASSERT_EQ(DrawKeyboard(s, id, 0, 0, (int32_t)c.cols * 2, (int32_t)c.rows * 2), 0);
        int32_t x, y;
        NthCell(id, 0, &x, &y);
        EXPECT_EQ(Hex(Pixel(s, x, y)), Hex(0x404040)) << c.name << ": first cell in TLCOL";
        NthCell(id, 1, &x, &y);
        EXPECT_EQ(Hex(Pixel(s, x, y)), Hex(c.secondCell)) << c.name;
        SurfaceFree(s, b);
    }
}

TEST_F(RenderTest, OnePixelCellsAreSinglePixelsOverTheBackground) {
    int32_t id = AddKeyboard(0, 0, 4, 3, 2, 1, 0, 0x000000, 0x00FF00);
    Surface s;
    Bitmap b;
    ASSERT_EQ(SurfaceCreate(20, 20, &s, &b), 0);
    ASSERT_EQ(DrawKeyboard(s, id, 0, 0, 8, 6), 0);
    // A second stepper runs alongside the drawn cells. It is advanced only after the cell has been
    // checked, so cell 0 is compared with the start colour and cell n with the nth step.
    ShadeStepper shade;
    ShadeStart(&shade, 0x000000, 0);
    uint32_t expected = 0x000000;
    for (uint32_t n = 0; n < 12; n++) {
        int32_t x, y;
        NthCell(id, n, &x, &y);
        EXPECT_EQ(Hex(Pixel(s, x, y)), Hex(expected)) << "cell " << n;
        // The frame covers 8 by 6 pixels, so its outline lies at x = 7, y = 0 and y = 5. Cells in
        // the top row are still checked themselves, but the pixel beside them belongs to the
        // outline and not to the background.
        if (x + 1 < 7 && y > 0 && y < 5) { // inside the frame's outline
            EXPECT_EQ(Hex(Pixel(s, x + 1, y)), Hex(0x00FF00)) << "beside cell " << n;
        }
        expected = ShadeNext(&shade);
    }
    SurfaceFree(s, b);
}

TEST_F(RenderTest, FrameOutlineAndBackground) {
    // 2 x 1 cells of 10 pixels, inset 2: the frame outline is 1 pixel of TLCOL, the gap BKCOL,
    // the cells outlined 2 pixels wide in their own shade (centred on their edge).
    int32_t id = AddKeyboard(5, 5, 2, 1, 10, 6, 2, 0xFFFFFF, 0x0000FF);
    Surface s;
    Bitmap b;
    ASSERT_EQ(SurfaceCreate(40, 30, &s, &b), 0);
    ASSERT_EQ(DrawKeyboard(s, id, 5, 5, 25, 15), 0);
    // The second cell starts at x = 5 + 10 + 2 = 17. Its two-pixel outline covers 16 and 17, so 16
    // already has the cell's shade and 15 is still background. Right and bottom are exclusive: the
    // frame ends at 24,14, and 25,15 keeps the black of a new surface.
    struct Case {
        const char* name;
        int32_t x, y;
        uint32_t colour;
    } cases[] = {
        {"frame corner", 5, 5, 0xFFFFFF},
        {"frame far corner", 24, 14, 0xFFFFFF},
        {"outside the frame", 25, 15, 0x000000},
        {"background in the gap", 6, 6, 0x0000FF},
        {"first cell inside", 9, 9, 0xFFFFFF},
        {"second cell inside", 19, 9, 0xFFFCFF},
        {"second cell outline reaches one pixel out", 16, 9, 0xFFFCFF},
        {"second cell gap before its outline", 15, 9, 0x0000FF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(Pixel(s, c.x, c.y)), Hex(c.colour)) << c.name;
    SurfaceFree(s, b);
}

TEST_F(RenderTest, OverlappingKeyboardsStackAndClip) {
    Window w = MakeMain();
    int32_t upper = AddKeyboard(10, 10, 1, 1, 50, 40, 5, 0x0000C0, 0x000040);
    int32_t lower = AddKeyboard(40, 40, 2, 2, 30, 20, 5, 0xC00000, 0x400000);
    ASSERT_EQ(BuildPlaySurfaces(w), 0);
    Surface play = PlaySurface();
    ASSERT_NE(play, nullptr);
    // The first keyboard in table order lies on top: the overlap shows its colours.
    EXPECT_EQ(Hex(Pixel(play, 45, 45)), Hex(0x0000C0)) << "overlap shows the upper keyboard";
    EXPECT_NE(Pixel(play, 75, 75) & 0xFF0000, 0u) << "the lower keyboard's own part";
    Region top = PlayVisibleRegion(upper), bottom = PlayVisibleRegion(lower);
    ASSERT_NE(top, nullptr);
    ASSERT_NE(bottom, nullptr);
    struct Case {
        const char* name;
        Region region;
        int32_t x, y;
        int inside;
    } cases[] = {
        {"upper keeps the overlap", top, 45, 45, 1},
        {"lower loses the overlap", bottom, 45, 45, 0},
        {"lower keeps its own part", bottom, 80, 80, 1},
        {"lower keeps the strip beside the upper", bottom, 70, 45, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RegionContains(c.region, c.x, c.y), c.inside) << c.name;

    // The lower keyboard's first cell (45..65) runs under the upper keyboard (to 60): its
    // highlight never paints over the upper keyboard.
    WindowSetFocus(w);
    Paint(lower, 62, 62, 1);
    Surface screen = WindowGetPicture(w);
    uint32_t px = Pixel(play, 45, 45);
    EXPECT_EQ(Hex(Pixel(screen, 55, 55)), Hex(Pixel(play, 55, 55))) << "upper untouched";
    EXPECT_EQ(Hex(Pixel(screen, 62, 62)), Hex(HighlightColour(px))) << "highlight";
    EXPECT_EQ(Hex(Pixel(screen, 90, 90)), Hex(Pixel(play, 90, 90))) << "other cells untouched";
}

TEST_F(RenderTest, HighlightFollowsTheCellOnly) {
    Window w = MakeMain();
    // The cells begin at x = 2, 22, 42 and 62 and are 16 pixels wide, and the keyboard ends at 80.
    // The points used below pick the first, second and third cell, and finally the edge.
    int32_t id = AddKeyboard(0, 0, 4, 1, 20, 16, 2, 0x808080, 0x000000);
    ASSERT_EQ(BuildPlaySurfaces(w), 0);
    Surface play = PlaySurface();
    Surface screen = WindowGetPicture(w);
    // A cell is lit only while the window has the focus, so this has to come before the first
    // sounding paint.
    WindowSetFocus(w);
    Paint(id, 5, 5, 1);
    ASSERT_EQ(paintArgs.result, 0);
    uint32_t first = HighlightColour(Pixel(play, 2, 2));
    EXPECT_EQ(Hex(Pixel(screen, 8, 8)), Hex(first)) << "first cell highlighted";
    int32_t hx, hy;
    GetLastHighlight(&hx, &hy);
    // The remembered highlight is the top-left corner of the lit cell and not the pen's position:
    // a pen at 5,5 gives 2,2. Comparing corners is enough to tell a move inside a cell from a move
    // to another one.
    EXPECT_EQ(hx, 2);
    EXPECT_EQ(hy, 2);

    // A move inside the same cell draws nothing and leaves no paint pending.
    shown.clear();
    Paint(id, 12, 9, 1);
    EXPECT_TRUE(shown.empty()) << "same cell: nothing shown anew";
    // A paint that draws nothing must still use up the invalidation, or the window would keep
    // asking for paints.
    EXPECT_EQ(WindowPaintPending(w), 0);

    // Into the next cell: the old highlight is gone, the new one drawn; only those areas change.
    shown.clear();
    Paint(id, 25, 5, 1);
    EXPECT_EQ(Hex(Pixel(screen, 8, 8)), Hex(Pixel(play, 8, 8))) << "old highlight erased";
    EXPECT_EQ(Hex(Pixel(screen, 28, 8)), Hex(HighlightColour(Pixel(play, 22, 22 - 20))));
    // The two cells are neighbours, so the erased and the newly lit area come back as one
    // rectangle. It spans from about x = 2 to 38, well under the limit of 60 and far from the
    // screen's 320.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_LE(shown[0].right - shown[0].left, 60) << "a highlight repaint is not a full copy";

    // Lifting the pen shows the plain play picture.
    Paint(id, 25, 5, 0);
    EXPECT_EQ(Hex(Pixel(screen, 28, 8)), Hex(Pixel(play, 28, 8))) << "no note: plain picture";
    GetLastHighlight(&hx, &hy);
    // Minus one means that nothing is lit. The next sounding paint then has no old cell to erase.
    EXPECT_EQ(hx, -1);

    // Losing the focus does too.
    Paint(id, 45, 5, 1);
    EXPECT_NE(Pixel(screen, 48, 8), Pixel(play, 48, 8));
    // The paint that follows still says that a note is sounding. The missing focus alone has to
    // remove the highlight.
    WindowSetFocus(nullptr);
    Paint(id, 45, 5, 1);
    EXPECT_EQ(Hex(Pixel(screen, 48, 8)), Hex(Pixel(play, 48, 8))) << "no focus: plain picture";

    // A point on the keyboard's edge line has no cell: plain picture and -1.
    WindowSetFocus(w);
    Paint(id, 80, 10, 1);
    // x = 80 would be column 80 / 20 = 4, one past the last column, 3. The paint reports -1, and
    // the cell lit earlier is not kept either.
    EXPECT_EQ(paintArgs.result, -1);
    GetLastHighlight(&hx, &hy);
    EXPECT_EQ(hx, -1);
}

// Several strokes sounding at once light a cell each; each highlight comes and goes alone, and
// one that stays beside a cell whose highlight is taken away keeps its outline.
TEST_F(RenderTest, EverySoundingStrokesCellIsLitAndGoesAlone) {
    Window w = MakeMain();
    // 4 x 1 cells of 20 pixels, inset 2: cell n's highlight covers 20n + 1 .. 20n + 17 (the cell
    // from 20n + 2 and its outline a pixel out), in the colour its top-left pixel gives.
    int32_t id = AddKeyboard(0, 0, 4, 1, 20, 16, 2, 0x808080, 0x000000);
    ASSERT_EQ(BuildPlaySurfaces(w), 0);
    Surface play = PlaySurface();
    Surface screen = WindowGetPicture(w);
    WindowSetFocus(w);
    const auto litAt = [&](int32_t cell, int32_t x) {
        const uint32_t colour = HighlightColour(Pixel(play, cell * 20 + 2, 2));
        return colour != Pixel(play, cell * 20 + 8, 8) && Pixel(screen, x, 8) == colour;
    };
    const auto plainAt = [&](int32_t x) { return Pixel(screen, x, 8) == Pixel(play, x, 8); };
    const struct Step {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> points;
        std::vector<bool> lit; // cells 0 .. 3
    } steps[] = {
        {"two fingers", {{5, 5}, {45, 5}}, {true, false, true, false}},
        {"a third beside the second", {{5, 5}, {45, 5}, {65, 5}}, {true, false, true, true}},
        {"two on one cell light it once",
         {{5, 5}, {45, 5}, {65, 5}, {66, 6}},
         {true, false, true, true}},
        {"the second lifts: its neighbours stay whole",
         {{5, 5}, {65, 5}},
         {true, false, false, true}},
        {"the first moves on", {{25, 5}, {65, 5}}, {false, true, false, true}},
        {"all lift", {}, {false, false, false, false}},
    };
    for (const Step& s : steps) {
        PaintCells(id, s.points);
        EXPECT_EQ(paintArgs.result, 0) << s.name;
        for (int32_t cell = 0; cell < 4; ++cell) {
            const int32_t x = cell * 20 + 8;
            if (s.lit[cell]) {
                EXPECT_TRUE(litAt(cell, x)) << s.name << ": cell " << cell << " lit";
                // The outline at both edges belongs to the highlight too.
                EXPECT_TRUE(litAt(cell, cell * 20 + 1) && litAt(cell, cell * 20 + 17))
                    << s.name << ": cell " << cell << " outline";
            } else {
                EXPECT_TRUE(plainAt(x)) << s.name << ": cell " << cell << " plain";
            }
        }
        std::vector<PlayCell> cells;
        for (auto [x, y] : s.points)
            cells.push_back(PlayCell{id, x, y});
        EXPECT_EQ(PlayCellsNeedPaint(w, cells.data(), (int32_t)cells.size(), 0), 0)
            << s.name << ": on screen, nothing more to paint";
    }
    // A move inside a lit cell, with another finger holding, draws nothing.
    PaintCells(id, {{5, 5}, {65, 5}});
    shown.clear();
    PaintCells(id, {{9, 7}, {66, 9}});
    EXPECT_TRUE(shown.empty()) << "moves inside the lit cells: nothing shown anew";
}

bool SameRect(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The recording mark lies over a keyboard that covers the whole screen, yet the keyboard keeps
// its hit test and its picture; starting and stopping a take repaint the mark's square alone,
// and a highlight under the mark survives its removal.
TEST_F(RenderTest, RecordMarkLiesOverTheKeyboardsAndRepaintsOnlyItsSquare) {
    Window w = MakeMain();
    int32_t id = AddKeyboard(0, 0, 16, 10, 20, 16, 2, 0x00A000, 0x000000); // 320 x 200
    ASSERT_EQ(BuildPlaySurfaces(w), 0);
    Surface play = PlaySurface();
    Surface screen = WindowGetPicture(w);
    WindowSetFocus(w);
    Rect mark;
    // The square is asked for rather than written out, so the checks still hold if its size
    // changes. The cell at the right end of the top row, 302 to 318 across and 2 to 18 down, must
    // keep covering its centre for the checks with the lit cell below.
    RecordMarkRect(w, &mark);
    EXPECT_EQ(mark.right, 320 - RECORD_MARK_MARGIN) << "top-right corner";
    EXPECT_EQ(mark.top, RECORD_MARK_MARGIN);
    int32_t cx = (mark.left + mark.right) / 2, cy = (mark.top + mark.bottom) / 2;
    // The first paint without a take puts the whole play picture on screen. Without it, the next
    // paint would show the full screen and not just the mark.
    Paint(0, 0, 0, 0, 0);
    uint32_t under = Pixel(play, cx, cy);

    shown.clear();
    Paint(0, 0, 0, 0, 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(SameRect(shown[0], mark)) << "the take's start repaints the mark alone";
    EXPECT_EQ(Hex(Pixel(screen, cx, cy)), Hex(0x0000FF)) << "red";
    EXPECT_EQ(Hex(Pixel(screen, mark.left, mark.top)), Hex(0xFFFFFF)) << "white frame";
    // The mark goes into the window's picture alone. If it were drawn into the play picture, there
    // would be nothing left to restore when the take ends.
    EXPECT_EQ(Hex(Pixel(play, cx, cy)), Hex(under)) << "the play picture stays the keyboards'";
    EXPECT_EQ(PaletHitTest((int16_t)cx, (int16_t)cy), id) << "the keyboard keeps its input";

    shown.clear();
    Paint(0, 0, 0, 0, 1);
    EXPECT_TRUE(shown.empty()) << "a mark on screen is not drawn again";
    Paint(id, 10, 10, 1, 1); // a cell far from the mark lights
    EXPECT_EQ(Hex(Pixel(screen, cx, cy)), Hex(0x0000FF));
    // The mark sits in the top-right corner, so a rectangle that reaches past its left edge and
    // begins above its bottom edge must touch it. Two comparisons are therefore enough.
    for (const Rect& r : shown)
        EXPECT_FALSE(r.right > mark.left && r.top < mark.bottom) << "the mark was not repainted";

    // The touched cell under the mark: lit around it, the mark on top.
    Paint(id, 310, 10, 1, 1);
    EXPECT_EQ(Hex(Pixel(screen, cx, cy)), Hex(0x0000FF));
    // The cell has one colour, so the play picture's pixel at this very point serves as the source
    // of the expected highlight. The point lies in the cell but beside the mark.
    uint32_t lit = HighlightColour(Pixel(play, 316, 16));
    EXPECT_EQ(Hex(Pixel(screen, 316, 16)), Hex(lit)) << "the highlight beside the mark";
    // The take ends while that cell is lit: the cell shows whole again.
    Paint(id, 310, 10, 1, 0);
    // The mark's removal must not bring back the plain play picture here. The pixel under it has
    // to show the highlight, which was never visible while the mark lay over it.
    EXPECT_EQ(Hex(Pixel(screen, cx, cy)), Hex(lit));
    EXPECT_EQ(Hex(Pixel(screen, 316, 16)), Hex(lit));

    // Without a highlight there, stopping puts back the picture under the mark alone.
    Paint(0, 0, 0, 0, 1);
    // This paint names no keyboard, so it both takes away the lit cell and puts the mark back. The
    // list is cleared after it, so that only the removal of the mark is counted.
    EXPECT_EQ(Hex(Pixel(screen, cx, cy)), Hex(0x0000FF));
    shown.clear();
    Paint(0, 0, 0, 0, 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(SameRect(shown[0], mark)) << "the take's end repaints the mark alone";
    EXPECT_EQ(Hex(Pixel(screen, cx, cy)), Hex(under));
}

// Icon 105 and the order bitmap 105 are two pictures: registering both keeps both.
TEST_F(RenderTest, IconAndOrderBitmapOfTheSameNumberStayApart) {
    // Pictures are loaded by number, so they have to be registered before the first
    // SurfaceLoadResource.
    RenderRegisterPictures();
    struct Case {
        int32_t picture, size;
    } cases[] = {{ICON_PICTURE, ICON_SIZE}, {ICON_ID, ORDER_PICTURE_SIZE}};
    for (const Case& c : cases) {
        Surface s;
        Bitmap b;
        ASSERT_EQ(SurfaceLoadResource(c.picture, &s, &b), 0) << c.picture;
        // The size tells the two pictures apart: had one registration replaced the other, both
        // numbers could not give their own size.
        int32_t w = 0, h = 0;
        EXPECT_EQ(BitmapGetSize(b, &w, &h), 0);
        EXPECT_EQ(w, c.size) << c.picture;
        EXPECT_EQ(h, c.size) << c.picture;
        SurfaceFree(s, b);
    }
}

TEST_F(RenderTest, TitleIsCentredAndCroppedOnSmallScreens) {
    RenderRegisterPictures();
    Surface title;
    Bitmap titleBitmap;
    ASSERT_EQ(SurfaceLoadResource(TITLE_IMAGE_ID, &title, &titleBitmap), 0);
    int32_t tw, th;
    ASSERT_EQ(BitmapGetSize(titleBitmap, &tw, &th), 0);
    EXPECT_EQ(tw, 456);
    EXPECT_EQ(th, 66);
    int lit = 0;
    for (int32_t y = 0; y < th; y++)
        for (int32_t x = 0; x < tw; x++)
            lit += Pixel(title, x, y) != 0;
    EXPECT_GT(lit, 1000) << "the title shows something";

    struct Case {
        const char* name;
        int32_t width, height;
        int32_t offsetX, offsetY; // screen point minus title point
    } cases[] = {
        {"large screen: centred", 1000, 300, (1000 - 456) / 2, (300 - 66) / 2},
        {"odd sizes truncate", 457, 67, 0, 0},
        {"narrow screen: the middle part", 200, 40, -128, -13},
    };
    for (const Case& c : cases) {
        Screen(c.width, c.height);
        Window w = WindowCreateMain(PlayProc, "Sorvane");
        ASSERT_EQ(BuildBackground(w), 0) << c.name;
        Surface bg = BackgroundPicture();
        int mismatches = 0;
        for (int32_t y = 0; y < c.height; y++) {
            for (int32_t x = 0; x < c.width; x++) {
                int32_t ix = x - c.offsetX, iy = y - c.offsetY;
                uint32_t expected =
                    (ix >= 0 && iy >= 0 && ix < tw && iy < th) ? Pixel(title, ix, iy) : 0x000000;
                mismatches += Pixel(bg, x, y) != expected;
            }
        }
        EXPECT_EQ(mismatches, 0) << c.name;
        FreeBackground();
        WindowDestroy(w);
    }
    SurfaceFree(title, titleBitmap);
}

TEST_F(RenderTest, BackgroundSlotTakenTwiceFails) {
    Window w = MakeMain();
    ASSERT_EQ(BuildBackground(w), 0);
    EXPECT_EQ(BuildBackground(w), -1) << "an occupied slot refuses the second picture";
    FreeBackground();
    // The refusal lasts only as long as the slot is in use; after a free the same window can build
    // again. TearDown releases this last picture.
    EXPECT_EQ(BuildBackground(w), 0);
}

// Render keeps its two pictures itself: a second build while one is kept is refused and keeps
// the first, freeing empties the place, and a build after it is taken again.
TEST_F(RenderTest, EachPictureIsKeptOnceUntilFreed) {
    struct Kind {
        const char* name;
        int (*build)(Window);
        void (*release)();
        Surface (*kept)();
    };
    const Kind kinds[] = {
        {"background", BuildBackground, FreeBackground, BackgroundPicture},
        {"play picture", BuildPlaySurfaces, FreePlaySurfaces, PlayPicture},
    };
    Window w = MakeMain();
    AddKeyboard(10, 10, 2, 2, 50, 40, 1, 0x0000C0, 0x000040);
    for (const Kind& k : kinds) {
        EXPECT_EQ(k.kept(), nullptr) << k.name << ": none before the first build";
        ASSERT_EQ(k.build(w), 0) << k.name;
        Surface first = k.kept();
        EXPECT_NE(first, nullptr) << k.name;
        EXPECT_EQ(k.build(w), -1) << k.name << ": a kept picture refuses a second one";
        EXPECT_EQ(k.kept(), first) << k.name << ": and stays";
        k.release();
        EXPECT_EQ(k.kept(), nullptr) << k.name << ": freed";
        EXPECT_EQ(k.build(w), 0) << k.name << ": an empty place takes a picture again";
        EXPECT_NE(k.kept(), nullptr) << k.name;
        k.release();
    }
    EXPECT_EQ(PlayVisibleRegion(1), nullptr) << "the regions go with the play picture";
}

TEST_F(RenderTest, RubberBandIsDottedOverTheBackground) {
    // A lambda can become a plain window procedure only if it captures nothing. A static local is
    // still reachable from it, so the corners are passed this way.
    static int32_t band[4];
    auto proc = [](Window w, uint32_t message, WParam, LParam) -> LResult {
        if (message == WM_PAINT) PaintRubberBand(w, band[0], band[1], band[2], band[3]);
        return 0;
    };
    main_ = WindowCreateMain(proc, "Sorvane");
    // On the 320 by 200 screen the title fills rows 67 to 132. The band lies between rows 20 and
    // 40, so the gaps and the inside show plain black.
    ASSERT_EQ(BuildBackground(main_), 0);
    struct Case {
        const char* name;
        int32_t x1, y1, x2, y2;
    } cases[] = {
        {"dragged down right", 20, 20, 60, 40},
        {"dragged up left", 60, 40, 20, 20},
    };
    for (const Case& c : cases) {
        // The corners are passed on unsorted. Both drags describe the same rectangle, so every
        // pixel expected below is the same for either direction.
        band[0] = c.x1;
        band[1] = c.y1;
        band[2] = c.x2;
        band[3] = c.y2;
        WindowInvalidate(main_);
        WindowUpdate(main_);
        Surface screen = WindowGetPicture(main_);
        EXPECT_EQ(Hex(Pixel(screen, 20, 20)), Hex(0x646464)) << c.name << ": corner dot";
        EXPECT_EQ(Hex(Pixel(screen, 21, 20)), Hex(0x000000)) << c.name << ": gap";
        EXPECT_EQ(Hex(Pixel(screen, 22, 20)), Hex(0x646464)) << c.name << ": next dot";
        EXPECT_EQ(Hex(Pixel(screen, 40, 30)), Hex(0x000000)) << c.name << ": hollow inside";
        // The right side is exclusive, so the last dotted column is 59 and column 60 is
        // background.
        EXPECT_EQ(Hex(Pixel(screen, 60, 30)), Hex(0x000000)) << c.name << ": right edge excluded";
    }
}

TEST_F(RenderTest, KeyboardSurfaceBelongsToItsWindow) {
    Window w = MakeMain();
    int32_t id = AddKeyboard(0, 0, 2, 2, 10, 8, 1, 0x00C000, 0x202020);
    Window child = WindowCreateChild(w, PlayProc, 30, 30, 20, 20, 1);
    ASSERT_NE(child, nullptr);
    Surface s = nullptr;
    Bitmap b = nullptr;
    ASSERT_EQ(BuildKeyboardSurface(child, id, &s, &b), 0);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(b, nullptr);
    int32_t sw, sh;
    SurfaceGetSize(s, &sw, &sh);
    EXPECT_EQ(sw, 20);
    EXPECT_EQ(sh, 20);
    EXPECT_EQ(Hex(Pixel(s, 0, 0)), Hex(0x00C000)) << "frame at the picture's own origin";
    int32_t cx, cy;
    NthCell(id, 0, &cx, &cy);
    EXPECT_EQ(Hex(Pixel(s, cx + 3, cy + 3)), Hex(0x00C000)) << "first cell";
    EXPECT_EQ(FreeKeyboardSurface(s, b), 0);
    s = reinterpret_cast<Surface>(0x10);
    b = reinterpret_cast<Bitmap>(0x20);
    EXPECT_EQ(BuildKeyboardSurface(child, id + 1, &s, &b), -1) << "no such keyboard";
    EXPECT_EQ(s, nullptr) << "a failed build leaves no picture";
    EXPECT_EQ(b, nullptr);
}

TEST(RenderAlign, AxisPlacement) {
    // d is the length of the destination and s that of the source; the length copied is the
    // smaller of the two. The bits are 1 for centre, 2 for left and 4 for right, and centre wins
    // when both 1 and 4 are set. For 41 and 100 the source starts at 59 / 2 = 29.
    struct Case {
        const char* name;
        int32_t d, s;
        uint32_t bits;
        int32_t dest, src, len;
    } cases[] = {
        {"centre, larger destination", 100, 40, 1, 30, 0, 40},
        {"centre, smaller destination crops the middle", 40, 100, 1, 0, 30, 40},
        {"centre, odd difference truncates", 41, 100, 1, 0, 29, 41},
        {"right, larger destination", 100, 40, 4, 60, 0, 40},
        {"right, smaller destination keeps the far end", 40, 100, 4, 0, 60, 40},
        {"left", 40, 100, 2, 0, 0, 40},
        {"centre wins over right", 100, 40, 5, 30, 0, 40},
    };
    for (const Case& c : cases) {
        int32_t dest, src, len;
        AlignAxis(c.d, c.s, c.bits, &dest, &src, &len);
        EXPECT_EQ(dest, c.dest) << c.name;
        EXPECT_EQ(src, c.src) << c.name;
        EXPECT_EQ(len, c.len) << c.name;
    }
}

TEST(RenderSurface, RegionsAndClippedDrawing) {
    Region a = RegionCreateRect(0, 0, 10, 10);
    Region b = RegionCreateRect(5, 5, 15, 15);
    // The result region has to exist before it can receive a combination; an empty one will do, as
    // each call replaces its contents.
    Region r = RegionCreateRect(0, 0, 0, 0);
    // The point 7,2 shows that a difference need not be a rectangle. It lies in a, and its x is
    // within b, but b starts only at y = 5, so an L-shaped rest of a remains and includes it.
    struct Case {
        const char* name;
        int32_t mode;
        int32_t x, y;
        int inside;
    } cases[] = {
        {"and: overlap", REGION_AND, 7, 7, 1},  {"and: a only", REGION_AND, 2, 2, 0},
        {"or: b only", REGION_OR, 12, 12, 1},   {"or: outside", REGION_OR, 12, 2, 0},
        {"diff: a only", REGION_DIFF, 2, 2, 1}, {"diff: overlap", REGION_DIFF, 7, 7, 0},
        {"diff: strip", REGION_DIFF, 7, 2, 1},  {"copy", REGION_COPY, 9, 9, 1},
    };
    for (const Case& c : cases) {
        ASSERT_GE(RegionCombine(r, a, b, c.mode), 0) << c.name;
        EXPECT_EQ(RegionContains(r, c.x, c.y), c.inside) << c.name;
    }
    // Drawing through a clip of a minus b.
    RegionCombine(r, a, b, REGION_DIFF);
    Surface s;
    Bitmap bm;
    ASSERT_EQ(SurfaceCreate(20, 20, &s, &bm), 0);
    // The last case of the loop left a plain copy of a in r, so the difference was made again
    // before being used as a clip.
    SurfaceSetClip(s, r);
    Rect all{0, 0, 20, 20};
    SurfaceFillRect(s, &all, 0x0000FF);
    EXPECT_EQ(Pixel(s, 2, 2), 0x0000FFu) << "inside the clip";
    EXPECT_EQ(Pixel(s, 7, 7), 0u) << "clipped away";
    EXPECT_EQ(Pixel(s, 12, 2), 0u) << "outside the region";
    SurfaceFree(s, bm);
    RegionFree(a);
    RegionFree(b);
    RegionFree(r);
    // The old handle is passed again on purpose: freeing twice must be answered with an error and
    // must not disturb anything.
    EXPECT_EQ(RegionFree(r), -1) << "a freed region is refused";
}

TEST(RenderSurface, HighDensityPicturesKeepLogicalCoordinates) {
    SurfaceSetPixelRatio(2.0);
    Surface s;
    Bitmap b;
    ASSERT_EQ(SurfaceCreate(10, 10, &s, &b), 0);
    // The ratio matters only while a picture is being created. It goes back to 1 at once, and the
    // checks below show that the picture keeps its own ratio of 2.
    SurfaceSetPixelRatio(1.0);
    int32_t dw, dh, stride;
    uint32_t* px;
    ASSERT_EQ(SurfaceGetPixels(s, &px, &stride, &dw, &dh), 0);
    EXPECT_EQ(dw, 20);
    EXPECT_EQ(dh, 20);
    // Logical 3,4 becomes device columns 6 and 7 in rows 8 and 9. The colour 0x0000FF is red,
    // which is stored with the red byte above green and blue and a full top byte.
    SurfaceSetPixel(s, 3, 4, 0x0000FF);
    // One logical pixel covers 2 x 2 device pixels, stored 0xFFRRGGBB.
    EXPECT_EQ(px[8 * dw + 6], 0xFFFF0000u);
    EXPECT_EQ(px[9 * dw + 7], 0xFFFF0000u);
    // Column 8 belongs to the next logical pixel, so the write must have stopped before it. It
    // also shows that a new surface is black with the top byte set.
    EXPECT_EQ(px[8 * dw + 8], 0xFF000000u);
    EXPECT_EQ(Pixel(s, 3, 4), 0x0000FFu);
    SurfaceFree(s, b);
}

// Two lit cells far apart, one after the other: the paint puts back the old cell and lights the
// new one, and the layer is asked to show those two small areas, not the strip between them.
TEST_F(RenderTest, FarCellsRepaintAsTwoSmallRectangles) {
    Window w = MakeMain();
    int32_t id = AddKeyboard(0, 0, 16, 10, 20, 16, 2, 0x00A000, 0x000000); // 320 x 200
    ASSERT_EQ(BuildPlaySurfaces(w), 0);
    Surface play = PlaySurface();
    Surface screen = WindowGetPicture(w);
    WindowSetFocus(w);
    Paint(id, 10, 10, 1);
    // Lighting the first cell has its own rectangle, which must not be counted with those of the
    // move.
    shown.clear();
    Paint(id, 310, 190, 1);
    ASSERT_EQ(shown.size(), 2u) << "one rectangle for each cell";
    // A cell is 16 pixels wide, so a side of 26 leaves five pixels on each side for its outline.
    // One rectangle around both cells would cover nearly the whole screen and fail this at once.
    for (const Rect& r : shown)
        EXPECT_LE((r.right - r.left) * (r.bottom - r.top), 26 * 26) << "a cell and its outline";
    EXPECT_EQ(Hex(Pixel(screen, 8, 8)), Hex(Pixel(play, 8, 8))) << "the old cell is put back";
    EXPECT_EQ(Hex(Pixel(screen, 310, 190)), Hex(HighlightColour(Pixel(play, 302, 182))));
    EXPECT_EQ(Hex(Pixel(screen, 160, 100)), Hex(Pixel(play, 160, 100))) << "between them";
}

// Piece count and base of a picture.
int32_t Pieces(Surface s) {
    // With no buffer and room for none, the call just returns the number of pieces.
    return SurfaceGetPieces(s, nullptr, 0);
}
const uint32_t* Base(Surface s) {
    // Null is a meaningful answer here, namely a picture without pixels of its own. The pointer
    // therefore starts with a different value, so that a call that writes nothing cannot pass for
    // that answer.
    const uint32_t* base = reinterpret_cast<const uint32_t*>(1);
    EXPECT_EQ(SurfaceGetBase(s, &base, nullptr, nullptr, nullptr), 0);
    return base;
}

// In play mode the window's picture holds no screen of its own: it shows the play picture's
// pixels, with the lit cell and the take's mark as small pieces over them that a release or the
// take's end drops again. So one picture of the screen's size stays, at any pixel ratio.
TEST_F(RenderTest, TheWindowShowsThePlayPictureWithPiecesOverIt) {
    for (double ratio : {1.0, 2.0}) {
        // The ratio is set before the window is made, so the window's picture and the play picture
        // are both created with it.
        SurfaceSetPixelRatio(ratio);
        Window w = MakeMain();
        int32_t id = AddKeyboard(0, 0, 16, 10, 20, 16, 2, 0x00A000, 0x000000);
        ASSERT_EQ(BuildPlaySurfaces(w), 0) << ratio;
        Surface play = PlaySurface();
        Surface screen = WindowGetPicture(w);
        WindowSetFocus(w);
        Paint(0, 0, 0, 0, 0);
        // Without this check the comparison on the next line would also hold for two pictures that
        // have no pixels at all.
        ASSERT_NE(Base(play), nullptr) << ratio << ": the keyboards are drawn";
        EXPECT_EQ(Base(screen), Base(play)) << ratio << ": the same pixels, not a copy";
        EXPECT_EQ(Pieces(screen), 0) << ratio;

        Paint(id, 50, 50, 1, 0);
        ASSERT_EQ(Pieces(screen), 1) << ratio << ": the lit cell";
        SurfacePiece piece;
        SurfaceGetPieces(screen, &piece, 1);
        // The pieces are measured in device pixels, so the limit grows with the ratio: 26 at ratio
        // 1 and 52 at ratio 2.
        int32_t side = (int32_t)(26 * ratio);
        EXPECT_LE(piece.rect.right - piece.rect.left, side) << ratio;
        EXPECT_LE(piece.rect.bottom - piece.rect.top, side) << ratio;
        EXPECT_EQ(Hex(Pixel(screen, 50, 50)), Hex(HighlightColour(Pixel(play, 42, 42)))) << ratio;

        // The release and the start of the take fall into one paint. The count stays at one, but
        // it is now a different piece, as the plain pixel at 50,50 shows.
        Paint(id, 50, 50, 0, 1);
        EXPECT_EQ(Pieces(screen), 1) << ratio << ": released; the take's mark alone";
        EXPECT_EQ(Hex(Pixel(screen, 50, 50)), Hex(Pixel(play, 50, 50))) << ratio;
        Paint(id, 50, 50, 0, 0);
        EXPECT_EQ(Pieces(screen), 0) << ratio << ": the take ended";
        EXPECT_EQ(Base(screen), Base(play)) << ratio;
        // Everything is taken down by hand so that the second ratio starts afresh. main_ is
        // cleared so that TearDown leaves the destroyed window alone.
        FreePlaySurfaces();
        WindowDestroy(main_);
        main_ = nullptr;
        PaletResetAll();
    }
    SurfaceSetPixelRatio(1.0);
}

// The background of a 4K screen is black with the title: it keeps the title's pixels alone, and
// the window showing it shares them.
TEST_F(RenderTest, TheBackgroundHoldsOnlyTheTitle) {
    Screen(3840, 2160);
    static int painted = 0;
    auto proc = [](Window w, uint32_t message, WParam, LParam) -> LResult {
        if (message == WM_PAINT) painted += PaintBackground(w) == 0;
        return 0;
    };
    main_ = WindowCreateMain(proc, "Sorvane");
    ASSERT_EQ(BuildBackground(main_), 0);
    Surface bg = BackgroundPicture();
    EXPECT_EQ(Base(bg), nullptr) << "black needs no pixels";
    ASSERT_EQ(Pieces(bg), 1);
    SurfacePiece title;
    SurfaceGetPieces(bg, &title, 1);
    EXPECT_EQ(title.rect.left, (3840 - TITLE_IMAGE_WIDTH) / 2);
    EXPECT_EQ(title.rect.top, (2160 - TITLE_IMAGE_HEIGHT) / 2);
    EXPECT_EQ(title.rect.right - title.rect.left, TITLE_IMAGE_WIDTH);
    EXPECT_EQ(title.rect.bottom - title.rect.top, TITLE_IMAGE_HEIGHT);
    WindowInvalidate(main_);
    WindowUpdate(main_);
    EXPECT_EQ(painted, 1);
    Surface screen = WindowGetPicture(main_);
    EXPECT_EQ(Base(screen), nullptr);
    EXPECT_EQ(Pieces(screen), 1);
    EXPECT_EQ(Pixel(screen, 1920, 1080), Pixel(bg, 1920, 1080));
}

// A picture copied whole shares the source's pixels; drawing into either afterwards changes that
// one alone. Each step is done to a shared copy and to a copy with pixels of its own, and the
// two must agree pixel for pixel, at one and at two device pixels per pixel.
TEST(RenderSurface, SharedPicturesStayApartWhenEitherIsDrawn) {
    for (double ratio : {1.0, 2.0}) {
        SurfaceSetPixelRatio(ratio);
        // Four pictures play fixed parts: a is the source, shared is a copy that shares its
        // pixels, own is the same copy with pixels of its own, and a2 keeps what the source looked
        // like so that changes to a can be noticed.
        Surface a, shared, own, a2;
        Bitmap ab, sb, ob, a2b;
        ASSERT_EQ(SurfaceCreate(40, 30, &a, &ab), 0);
        ASSERT_EQ(SurfaceCreate(40, 30, &shared, &sb), 0);
        ASSERT_EQ(SurfaceCreate(40, 30, &own, &ob), 0);
        ASSERT_EQ(SurfaceCreate(40, 30, &a2, &a2b), 0);
        Rect big{2, 2, 30, 25};
        SurfaceFillRect(a, &big, 0x336699);
        Pen pen{PEN_SOLID, 3, 0x00FF00};
        Brush brush{BRUSH_SOLID, 0x0000FF};
        Rect box{10, 8, 20, 16};
        SurfaceDrawRect(a, &box, &pen, &brush);
        ASSERT_EQ(SurfaceCopy(shared, 0, 0, 40, 30, a, 0, 0), 0);
        ASSERT_EQ(SurfaceCopy(own, 0, 0, 40, 30, a, 0, 0), 0);
        ASSERT_EQ(SurfaceCopy(a2, 0, 0, 40, 30, a, 0, 0), 0);
        uint32_t* px;
        int32_t stride, dw, dh;
        // Asking for writable pixels forces a picture to stop sharing. That is the whole purpose
        // of these two calls; the pointers and sizes they return are not used. shared must not be
        // asked, or there would be nothing left to test.
        ASSERT_EQ(SurfaceGetPixels(own, &px, &stride, &dw, &dh), 0) << "pixels of its own";
        ASSERT_EQ(SurfaceGetPixels(a2, &px, &stride, &dw, &dh), 0);
        EXPECT_EQ(Base(shared), Base(a)) << ratio << ": shared";
        EXPECT_NE(Base(own), Base(a)) << ratio;
        // The clip ends at x = 25, so the clipped rectangle, which runs from 20 to 34, is cut in
        // the middle.
        Region clip = RegionCreateRect(0, 0, 25, 30);
        // The steps build on one another, since shared and own are not reset between them. Each
        // therefore also tests what the steps before it left behind, and their order is part of
        // the test.
        struct Step {
            const char* name;
            void (*run)(Surface target, Surface source, Region clip);
        } steps[] = {
            {"fill",
             [](Surface t, Surface, Region) {
                 Rect r{5, 5, 9, 12};
                 SurfaceFillRect(t, &r, 0xFFFFFF);
             }},
            {"clipped rectangle",
             [](Surface t, Surface, Region c) {
                 SurfaceSetClip(t, c);
                 Pen p{PEN_SOLID, 2, 0x123456};
                 Brush b{BRUSH_SOLID, 0x654321};
                 Rect r{20, 3, 34, 20};
                 SurfaceDrawRect(t, &r, &p, &b);
                 // The clip is removed again, or every later step would be cut off at x = 25 as
                 // well.
                 SurfaceSetClip(t, nullptr);
             }},
            {"part of the source elsewhere",
             [](Surface t, Surface s, Region) { SurfaceCopy(t, 22, 18, 15, 10, s, 8, 6); }},
            {"onto itself, downward and upward",
             [](Surface t, Surface, Region) {
                 // Source and target overlap. Copying down with the top row first would read rows
                 // that have already been overwritten, and copying up has the same trouble from
                 // the other end, so the two calls need opposite row orders.
                 SurfaceCopy(t, 3, 6, 20, 15, t, 1, 2);
                 SurfaceCopy(t, 1, 0, 20, 15, t, 4, 5);
             }},
            {"back from the source",
             [](Surface t, Surface s, Region) { SurfaceCopy(t, 4, 4, 12, 12, s, 4, 4); }},
            {"dotted outline",
             [](Surface t, Surface, Region) {
                 Pen p{PEN_DOT, 1, 0x646464};
                 Brush b{BRUSH_HOLLOW, 0};
                 Rect r{1, 1, 39, 29};
                 SurfaceDrawRect(t, &r, &p, &b);
             }},
            {"many single pixels",
             [](Surface t, Surface, Region) {
                 // The points repeat only after 120 steps, the least common multiple of 40 and 30,
                 // so the 100 writes hit 100 different pixels scattered over the picture.
                 for (int32_t i = 0; i < 100; i++)
                     SurfaceSetPixel(t, (i * 7) % 40, (i * 11) % 30, 0x0000C0 + (uint32_t)i);
             }},
        };
        for (const Step& step : steps) {
            // Both targets get the same source and the same clip, so any difference between them
            // can only come from the sharing.
            step.run(shared, a, clip);
            step.run(own, a, clip);
            int differ = 0;
            for (int32_t y = 0; y < 30; y++)
                for (int32_t x = 0; x < 40; x++)
                    differ += Pixel(shared, x, y) != Pixel(own, x, y);
            EXPECT_EQ(differ, 0) << ratio << ": " << step.name;
            // a is never the target of a step. If it differs from a2, a write to shared went
            // through to the pixels the two had in common.
            int changed = 0;
            for (int32_t y = 0; y < 30; y++)
                for (int32_t x = 0; x < 40; x++)
                    changed += Pixel(a, x, y) != Pixel(a2, x, y);
            EXPECT_EQ(changed, 0) << ratio << ": " << step.name << " leaves the source alone";
        }
        // Drawing into the source leaves its shared copy as it was.
        Surface copy;
        Bitmap copyBitmap;
        ASSERT_EQ(SurfaceCreate(40, 30, &copy, &copyBitmap), 0);
        SurfaceCopy(copy, 0, 0, 40, 30, a, 0, 0);
        SurfaceFillRect(a, &big, 0xABCDEF);
        // The point 3,3 lies in the large fill but outside the box drawn at 10,8, so the copy
        // still has the fill's first colour there.
        EXPECT_EQ(Hex(Pixel(copy, 3, 3)), Hex(0x336699)) << ratio;
        EXPECT_EQ(Hex(Pixel(a, 3, 3)), Hex(0xABCDEF)) << ratio;
        RegionFree(clip);
        for (auto [s, b] : {std::pair{a, ab}, std::pair{shared, sb}, std::pair{own, ob},
                            std::pair{a2, a2b}, std::pair{copy, copyBitmap}})
            SurfaceFree(s, b);
    }
    SurfaceSetPixelRatio(1.0);
}

// What was drawn comes back as rectangles: touching ones as one, far ones apart, and never more
// than asked for.
TEST(RenderSurface, DrawnAreasComeBackAsFewRectangles) {
    Surface s;
    Bitmap b;
    ASSERT_EQ(SurfaceCreate(200, 100, &s, &b), 0);
    // The array has room for eight, which is also the largest max in the table. A case with a
    // larger one would need a larger array.
    Rect got[8];
    struct Case {
        const char* name;
        std::vector<Rect> fills;
        int32_t max;
        int least, most; // rectangles expected
    } cases[] = {
        {"nothing", {}, 8, 0, 0},
        {"two touching", {{0, 0, 10, 10}, {10, 0, 20, 10}}, 8, 1, 1},
        {"a cell and its neighbour one pixel apart", {{0, 0, 10, 10}, {11, 0, 21, 10}}, 8, 1, 1},
        {"two far", {{0, 0, 10, 10}, {180, 80, 190, 90}}, 8, 2, 2},
        {"twelve far", {}, 8, 2, 8},
        {"two far, room for one", {{0, 0, 10, 10}, {180, 80, 190, 90}}, 1, 1, 1},
    };
    // The squares are 4 pixels wide and start every 16 pixels, alternating between rows 0 and 50.
    // Twelve of them do not fit into eight rectangles, so some have to be merged. The index 4 must
    // follow the case if the table is reordered.
    for (int32_t i = 0; i < 12; i++)
        cases[4].fills.push_back(Rect{i * 16, (i % 2) * 50, i * 16 + 4, (i % 2) * 50 + 4});
    for (const Case& c : cases) {
        // Passing null throws away what has been recorded so far, so each case sees only its own
        // fills.
        SurfaceTakeDrawn(s, nullptr);
        for (const Rect& r : c.fills)
            SurfaceFillRect(s, &r, 0xFFFFFF);
        int n = SurfaceTakeDrawnRects(s, got, c.max);
        EXPECT_GE(n, c.least) << c.name;
        EXPECT_LE(n, c.most) << c.name;
        for (const Rect& r : c.fills) {
            // A fill must lie wholly within one of the rectangles. This keeps merging honest: a
            // result may cover more than was drawn, but never less.
            bool covered = false;
            for (int i = 0; i < n; i++)
                covered |= r.left >= got[i].left && r.top >= got[i].top &&
                           r.right <= got[i].right && r.bottom <= got[i].bottom;
            EXPECT_TRUE(covered) << c.name << ": every fill lies in a rectangle";
        }
        // Taking the rectangles also empties the record, so a second call finds nothing.
        EXPECT_EQ(SurfaceTakeDrawnRects(s, got, 8), 0) << c.name << ": taken";
    }
    SurfaceFree(s, b);
}

// Which samples need a paint at all: only those that light, move or take away the cell or the
// take's mark. A hover or a move inside the lit cell asks for none.
TEST_F(RenderTest, OnlySamplesThatChangeTheScreenAskForAPaint) {
    Window w = MakeMain();
    int32_t id = AddKeyboard(0, 0, 16, 10, 20, 16, 2, 0x00A000, 0x000000);
    ASSERT_EQ(BuildPlaySurfaces(w), 0);
    WindowSetFocus(w);
    // Even a sample without a note needs a paint at first. Once the play picture is up, the same
    // sample is the first case below and needs none.
    EXPECT_EQ(PlayScreenNeedsPaint(w, id, 50, 50, 0, 0), 1) << "the play picture is not shown yet";
    Paint(0, 0, 0, 0, 0);
    // Nothing is painted between these cases. Each is asked against the same screen, with no cell
    // lit and no mark, so their order does not matter.
    struct Case {
        const char* name;
        int32_t id, x, y;
        int sounding, recording;
        int expected;
    } cases[] = {
        {"hover over a keyboard", id, 50, 50, 0, 0, 0},
        {"hover off the keyboards", 0, 50, 50, 0, 0, 0},
        {"a press lights a cell", id, 50, 50, 1, 0, 1},
        {"a take starts", id, 50, 50, 0, 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlayScreenNeedsPaint(w, c.id, c.x, c.y, c.sounding, c.recording), c.expected)
            << c.name;
    Paint(id, 50, 50, 1, 0);
    // Now the cell from 42 to 58 is lit. 55,45 is still inside it, 70 falls into the cell from 62
    // to 78, and 320 is past the last column, where the lit cell has to go without another taking
    // its place.
    Case lit[] = {
        {"a move inside the lit cell", id, 55, 45, 1, 0, 0},
        {"into the next cell", id, 70, 50, 1, 0, 1},
        {"the release", id, 50, 50, 0, 0, 1},
        {"onto the keyboard's edge line", id, 320, 50, 1, 0, 1},
    };
    for (const Case& c : lit)
        EXPECT_EQ(PlayScreenNeedsPaint(w, c.id, c.x, c.y, c.sounding, c.recording), c.expected)
            << c.name;
    WindowSetFocus(nullptr);
    // This is the sample that needed no paint in the first case above; only the focus has changed.
    EXPECT_EQ(PlayScreenNeedsPaint(w, id, 55, 45, 1, 0), 1) << "without the focus the cell goes";
}
} // namespace

namespace {
// The plain way to draw a keyboard, as its pictures have always looked: the frame, then every
// cell in note order as a fill with an outline of the inset's width (the first with the frame's
// pen), a single pixel for a one-pixel cell.
void DrawKeyboardPlainly(Surface s, int32_t id, int32_t right, int32_t bottom) {
    PaletGeometry g{};
    ASSERT_EQ(PaletGetGeometry(id, &g), 0);
    // The frame's line is one pixel thinner than the inset once the inset is 2 or more, so an
    // inset of 3 gives a frame 2 pixels wide. The first cell is drawn with this same pen.
    Pen pen{PEN_SOLID, (int32_t)(g.inset >= 2 ? g.inset - 1 : g.inset), g.TLCOL};
    Brush brush{BRUSH_SOLID, g.BKCOL};
    Rect frame{0, 0, right, bottom};
    ASSERT_EQ(SurfaceDrawRect(s, &frame, &pen, &brush), 0);
    brush.colour = g.TLCOL;
    uint32_t col = 0, row = 0;
    uint32_t count = CellWalkFirst(g.ORDER, g.WCNT - 1, g.HCNT - 1, &col, &row);
    uint32_t period = 0;
    // Beyond 380 cells the shading restarts every period cells. Orders 5 to 8 take the number of
    // columns as the period and the others the number of rows: 127 by 3 cells in order 1 have a
    // period of 3. The product is made in 64 bits so that it cannot wrap.
    if ((uint64_t)g.WCNT * g.HCNT > 380) period = (g.ORDER >= 5 && g.ORDER <= 8) ? g.WCNT : g.HCNT;
    ShadeStepper shade;
    ShadeStart(&shade, g.TLCOL, period);
    for (uint32_t i = 0; i < count; i++) {
        int32_t width = (int32_t)g.innerWidth + (col < g.narrowCols ? 0 : 1);
        int32_t height = (int32_t)g.innerHeight + (row < g.narrowRows ? 0 : 1);
        // Each wider column pushes those after it one pixel further. With cells of 10, inset 2 and
        // narrowCols 3, column 3 starts at 32 and column 4 at 40 + 2 + 1 = 43. Rows are handled in
        // the same way.
        int32_t left = (int32_t)(col * g.cellWidth + g.inset) +
                       (col < g.narrowCols ? 0 : (int32_t)(col - g.narrowCols));
        int32_t top = (int32_t)(row * g.cellHeight + g.inset) +
                      (row < g.narrowRows ? 0 : (int32_t)(row - g.narrowRows));
        if (width * height == 1) {
            SurfaceSetPixel(s, left, top, brush.colour);
        } else {
            Rect cell{left, top, left + width, top + height};
            SurfaceDrawRect(s, &cell, &pen, &brush);
        }
        // The shade moves on only after the cell is drawn, which leaves the first cell in TLCOL.
        // From the second cell on, the pen has the cell's own colour and the full inset as its
        // width.
        uint32_t next = ShadeNext(&shade);
        pen = Pen{PEN_SOLID, (int32_t)g.inset, next};
        brush = Brush{BRUSH_SOLID, next};
        CellWalkNext(g.ORDER, g.WCNT - 1, g.HCNT - 1, &col, &row);
    }
}
} // namespace

// However the keyboard picture is drawn quickly, every pixel is the one the plain drawing gives:
// all orders of both grid kinds, cells from one pixel to large, every inset, wider columns and
// taller rows, and grids of more than 380 cells whose shading runs in rows.
TEST_F(RenderTest, KeyboardPicturesMatchThePlainDrawingPixelForPixel) {
    struct Case {
        int32_t width, height;
        uint32_t cols, rows, base, top;
        bool mapVolume;
    } cases[] = {
        {160, 90, 16, 8, 0, 0, false},  {37, 23, 8, 4, 20, 0, false},
        {300, 200, 4, 2, 60, 0, false}, {12, 9, 8, 8, 0, 0, false},
        {200, 120, 0, 0, 10, 70, true}, {400, 64, 0, 0, 0, 127, true},
        {90, 300, 0, 0, 40, 52, true},
    };
    for (const Case& c : cases) {
        // Grids that map volume are tried with orders 1 to 8 and the others with 1 to 16, so the
        // table expands to 88 keyboards.
        for (uint32_t order = 1; order <= (c.mapVolume ? 8u : 16u); order++) {
            PaletResetAll();
            int32_t id = PaletCreate(0, 0, c.width, c.height, nullptr);
            ASSERT_NE(id, 0);
            ASSERT_EQ(PaletClearOptions(id, PLTOPT_AUTO_GRID), 0);
            ASSERT_EQ(PaletSetNoteLayout(id, c.base, c.top, c.cols, c.rows, c.mapVolume), 0);
            ASSERT_EQ(PaletSetOrder(id, order, c.mapVolume), 0);
            // The layout and the order are set first and the geometry is worked out from them
            // here, so it must be read after this call.
            ASSERT_EQ(PaletRecompute(id), 0);
            PaletGeometry g{};
            ASSERT_EQ(PaletGetGeometry(id, &g), 0);
            Surface fast = nullptr, plain = nullptr;
            Bitmap fastBitmap = nullptr, plainBitmap = nullptr;
            ASSERT_EQ(SurfaceCreate(c.width, c.height, &fast, &fastBitmap), 0);
            ASSERT_EQ(SurfaceCreate(c.width, c.height, &plain, &plainBitmap), 0);
            ASSERT_EQ(DrawKeyboard(fast, id, 0, 0, c.width, c.height), 0);
            // The plain drawing leaves out the keyboard's position and starts at 0,0. The two
            // pictures match only because the keyboard is created there.
            DrawKeyboardPlainly(plain, id, c.width, c.height);
            int differing = 0;
            std::string first;
            for (int32_t y = 0; y < c.height; y++) {
                for (int32_t x = 0; x < c.width; x++) {
                    uint32_t a = 0, b = 0;
                    SurfaceGetPixel(fast, x, y, &a);
                    SurfaceGetPixel(plain, x, y, &b);
                    if (a == b) continue;
                    // Only the first difference is written down, in reading order from the top
                    // left. Together with the count it shows where to look without a message for
                    // every pixel.
                    if (differing++ == 0)
                        first = std::to_string(x) + "," + std::to_string(y) + ": " + Hex(a) +
                                " instead of " + Hex(b);
                }
            }
            EXPECT_EQ(differing, 0)
                << c.width << " x " << c.height << ", " << g.WCNT << " x " << g.HCNT
                << " cells, inset " << g.inset << ", order " << order << ": first at " << first;
            SurfaceFree(fast, fastBitmap);
            SurfaceFree(plain, plainBitmap);
        }
    }
}
