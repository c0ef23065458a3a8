// Note grid: the 16 cell orders and the cell walk, arrangement (fixed, automatic, degenerate),
// cells under a point, note and velocity lookups, the grid-kind switch and the pen displacement.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <vector>

#include "palet/palet.h"
#include "system/system_state.h"

namespace {

// Shared fixture: the aliases further down give it several suite names, and gtest reports tests
// under the alias while building this same class. The state behind the Palet and system calls
// outlives a test, so it is reset on both sides of each one. After the reset, the first keyboard
// created gets id 1, which the tests rely on when they pass 1 as the id.
class PaletGridTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SystemStateReset();
        // This has to come before any PaletCreate, because a new keyboard takes its pressure range
        // and its starting grid kind from here. With 1023 it starts as a note grid;
        // MousePlayKeyboardMapsVolume sets 0 and gets a volume-mapping grid instead.
        SetScreenAndPressure({1024, 768}, 1023);
        PaletResetAll();
    }
    void TearDown() override {
        PaletResetAll();
        SystemStateReset();
    }
    // Returns a copy, so a test can keep the geometry from before a change and compare it later;
    // fetch it again after any call that re-arranges. EXPECT is used because gtest's ASSERT macros
    // need a function returning void. If the lookup fails, the caller still gets a defined struct.
    static PaletGeometry Geo(int32_t id) {
        PaletGeometry g = {};
        EXPECT_EQ(PaletGetGeometry(id, &g), 0);
        return g;
    }
};

// The 5-column, 4-row numbering of every order, each row of cells from the top, left to right.
const char* const kOrders5x4[17] = {
    nullptr,
    "0 4 8 12 16 1 5 9 13 17 2 6 10 14 18 3 7 11 15 19",
    "3 7 11 15 19 2 6 10 14 18 1 5 9 13 17 0 4 8 12 16",
    "16 12 8 4 0 17 13 9 5 1 18 14 10 6 2 19 15 11 7 3",
    "19 15 11 7 3 18 14 10 6 2 17 13 9 5 1 16 12 8 4 0",
    "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19",
    "4 3 2 1 0 9 8 7 6 5 14 13 12 11 10 19 18 17 16 15",
    "15 16 17 18 19 10 11 12 13 14 5 6 7 8 9 0 1 2 3 4",
    "19 18 17 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1 0",
    "0 1 3 6 10 2 4 7 11 14 5 8 12 15 17 9 13 16 18 19",
    "0 2 5 9 13 1 4 8 12 16 3 7 11 15 18 6 10 14 17 19",
    "6 10 14 17 19 3 7 11 15 18 1 4 8 12 16 0 2 5 9 13",
    "9 13 16 18 19 5 8 12 15 17 2 4 7 11 14 0 1 3 6 10",
    "10 6 3 1 0 14 11 7 4 2 17 15 12 8 5 19 18 16 13 9",
    "13 9 5 2 0 16 12 8 4 1 18 15 11 7 3 19 17 14 10 6",
    "19 17 14 10 6 18 15 11 7 3 16 12 8 4 1 13 9 5 2 0",
    "19 18 16 13 9 17 15 12 8 5 14 11 7 4 2 10 6 3 1 0",
};

using PaletOrder = PaletGridTest;

// The orders table is indexed by order number, which is why entry 0 is null and the loop starts at
// 1. The stream hands out the numbers in text order, so rows must stay the outer loop and columns
// the inner one, or the right numbers would be compared with the wrong cells.
TEST_F(PaletOrder, EveryOrderNumbersTheFiveByFourGrid) {
    for (uint32_t order = 1; order <= 16; order++) {
        std::istringstream in(kOrders5x4[order]);
        for (uint32_t row = 0; row < 4; row++) {
            for (uint32_t col = 0; col < 5; col++) {
                int32_t expect;
                in >> expect;
                EXPECT_EQ(CellIndex(order, 5, 4, col, row), expect)
                    << "order " << order << " col " << col << " row " << row;
            }
        }
    }
}

// Every order numbers each cell once, and the walk visits the cells in that numbering, for
// shapes with one row, one column, more rows than columns and the reverse.
TEST_F(PaletOrder, WalkVisitsCellsInIndexOrderOnEveryShape) {
    // Columns come first in each pair. The 1-wide and 1-high shapes make an order turn at every
    // step, and the unequal shapes expose code that swaps the column and row counts, which a
    // square would hide.
    const uint32_t shapes[][2] = {{1, 1}, {1, 7}, {7, 1}, {5, 4}, {4, 5}, {3, 9}, {16, 8}, {2, 2}};
    for (uint32_t order = 1; order <= 16; order++) {
        for (const auto& s : shapes) {
            const uint32_t C = s[0], R = s[1];
            SCOPED_TRACE(::testing::Message() << "order " << order << " " << C << "x" << R);
            // A set drops duplicates, so C * R distinct values with minimum 0 and maximum C * R -
            // 1 can only be the full run 0..C*R-1. For 5x4 that means 20 values from 0 to 19.
            std::set<int32_t> seen;
            for (uint32_t c = 0; c < C; c++)
                for (uint32_t r = 0; r < R; r++)
                    seen.insert(CellIndex(order, C, R, c, r));
            ASSERT_EQ(seen.size(), C * R);
            EXPECT_EQ(*seen.begin(), 0);
            EXPECT_EQ(*seen.rbegin(), (int32_t)(C * R - 1));
            // 99 lies outside every shape in the list, so a walk that failed to store its first
            // cell would be caught by the range checks in the loop.
            uint32_t col = 99, row = 99;
            // The walk functions take the last column and row, not the counts, but the return
            // value is the number of cells. A 5x4 grid is passed as 4 and 3 and answers 20.
            ASSERT_EQ(CellWalkFirst(order, C - 1, R - 1, &col, &row), C * R);
            for (uint32_t k = 0; k < C * R; k++) {
                ASSERT_LT(col, C);
                ASSERT_LT(row, R);
                ASSERT_EQ(CellIndex(order, C, R, col, row), (int32_t)k) << "walk step " << k;
                // The step is skipped after the last cell, since no cell follows it; the caller
                // keeps the count, and the walk is not asked to signal its end.
                if (k + 1 < C * R) CellWalkNext(order, C - 1, R - 1, &col, &row);
            }
        }
    }
}

TEST_F(PaletOrder, OutsideCellsAndBadOrdersGiveMinusOne) {
    struct Case {
        uint32_t order, cols, rows, col, row;
    };
    // Orders 0 and 17 sit just outside the valid 1..16, and column 5 and row 4 just outside a 5x4
    // grid. 0xFFFFFFFF is what -1 becomes when passed as unsigned. 70000 x 70000 is 4,900,000,000
    // cells, too many for a 32-bit index, so even cell 0,0 is refused.
    const Case cases[] = {{0, 5, 4, 0, 0},        {17, 5, 4, 0, 0}, {1, 5, 4, 5, 0},
                          {9, 5, 4, 0, 4},        {5, 0, 0, 0, 0},  {16, 5, 4, 0xFFFFFFFF, 0},
                          {4, 70000, 70000, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CellIndex(c.order, c.cols, c.rows, c.col, c.row), -1)
            << "order " << c.order << " " << c.cols << "x" << c.rows << " cell " << c.col << ","
            << c.row;
    uint32_t col = 7, row = 7;
    // With a bad order the count is 0, so a caller looping over the count visits nothing.
    EXPECT_EQ(CellWalkFirst(0, 4, 3, &col, &row), 0u);
    EXPECT_EQ(CellWalkFirst(17, 4, 3, &col, &row), 0u);
}

// CellAxes splits an index into a major position u of U and a minor position v of V, so that the
// index equals u * V + v. For order 5, column 1, row 2 this gives u = 2, v = 1, V = 5 and index
// 11, the value in the table above. Orders 1 to 4 run along columns first, so U is the column
// count; orders 5 to 8 swap the roles.
TEST_F(PaletOrder, AxesOfTheRowAndColumnOrders) {
    struct Case {
        uint32_t order, col, row;
        uint32_t u, v, U, V;
    };
    // 5 columns, 4 rows.
    const Case cases[] = {
        {1, 1, 2, 1, 2, 5, 4}, {2, 0, 3, 0, 0, 5, 4}, {2, 4, 0, 4, 3, 5, 4},
        {3, 4, 0, 0, 0, 5, 4}, {4, 0, 0, 4, 3, 5, 4}, {5, 1, 2, 2, 1, 4, 5},
        {6, 4, 0, 0, 0, 4, 5}, {7, 0, 3, 0, 0, 4, 5}, {8, 0, 0, 3, 4, 4, 5},
    };
    for (const Case& c : cases) {
        uint32_t u, v, U, V;
        ASSERT_EQ(CellAxes(c.order, 5, 4, c.col, c.row, &u, &v, &U, &V), 0) << c.order;
        EXPECT_EQ(u, c.u) << "order " << c.order;
        EXPECT_EQ(v, c.v) << "order " << c.order;
        EXPECT_EQ(U, c.U) << "order " << c.order;
        EXPECT_EQ(V, c.V) << "order " << c.order;
    }
    uint32_t u, v, U, V;
    // Order 9 is valid for CellIndex but runs diagonally, so no pair of independent axes describes
    // it. Volume mapping needs such a pair, which is why it refuses these orders.
    EXPECT_EQ(CellAxes(9, 5, 4, 0, 0, &u, &v, &U, &V), -1);
    EXPECT_EQ(CellAxes(0, 5, 4, 0, 0, &u, &v, &U, &V), -1);
    EXPECT_EQ(CellAxes(1, 5, 4, 5, 0, &u, &v, &U, &V), -1);
}

// ---- Arrangement ----

struct ArrangeCase {
    const char* what;
    int32_t w, h;
    uint32_t cols, rows;
    int automatic;
    uint32_t C, R, cw, ch; // expected arranged counts and base sizes
    uint32_t narrowCols, inset;
};

using PaletArrange = PaletGridTest;

// Worked row: 100 pixels over 3 columns give a base width of 33 and a remainder of 1, so 2 columns
// stay narrow and the third is 34 wide, 66 + 34 = 100. When there are fewer pixels than cells, the
// count is cut until a cell is one pixel: 16 rows in 10 pixels become 10.
TEST_F(PaletArrange, FixedAndAutomaticArrangements) {
    const ArrangeCase cases[] = {
        {"100 wide, 3 columns", 100, 30, 3, 1, 0, 3, 1, 33, 30, 2, 3},
        {"8x16 fixed in 100x10: one-pixel rows", 100, 10, 8, 16, 0, 8, 10, 12, 1, 4, 0},
        {"auto 128 in 800x600", 800, 600, 8, 16, 1, 16, 8, 50, 75, 16, 3},
        {"auto 128 in 100x100", 100, 100, 8, 16, 1, 11, 11, 9, 9, 10, 2},
        {"auto 12 in 1024x768", 1024, 768, 3, 4, 1, 4, 3, 256, 256, 4, 3},
        {"auto 100 in 300x200", 300, 200, 10, 10, 1, 12, 8, 25, 25, 12, 3},
        {"auto with fewer pixels than cells", 10, 5, 8, 16, 1, 10, 5, 1, 1, 10, 0},
        {"fixed with fewer pixels than columns", 5, 50, 8, 2, 0, 5, 2, 1, 25, 5, 0},
    };
    for (const ArrangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        PaletGeometry g = {};
        g.ORDER = 4;
        // The negative origin shows that SX and SY are stored as given and play no part in the
        // division into cells.
        uint32_t cells = GridArrange(&g, 7, -3, c.w, c.h, c.cols, c.rows, c.automatic);
        EXPECT_EQ(g.SX, 7);
        EXPECT_EQ(g.SY, -3);
        EXPECT_EQ(g.WCNT, c.C);
        EXPECT_EQ(g.HCNT, c.R);
        EXPECT_EQ(cells, c.C * c.R);
        EXPECT_EQ(g.cellWidth, c.cw);
        EXPECT_EQ(g.cellHeight, c.ch);
        EXPECT_EQ(g.narrowCols, c.narrowCols);
        EXPECT_EQ(g.narrowWidth, c.narrowCols * c.cw);
        EXPECT_EQ(g.inset, c.inset);
        // The inset is taken off both sides, and the base width is used even where wider columns
        // exist. For 33 with inset 3 the inner width is 27.
        EXPECT_EQ(g.innerWidth, c.cw - 2 * c.inset);
        // Columns and rows fill the keyboard exactly.
        EXPECT_EQ(g.narrowWidth + (g.WCNT - g.narrowCols) * (g.cellWidth + 1), (uint32_t)c.w);
        EXPECT_EQ(g.narrowHeight + (g.HCNT - g.narrowRows) * (g.cellHeight + 1), (uint32_t)c.h);
    }
}

// The smaller side of the cell decides the inset: below 3 pixels it is 0, from 3 to 7 it is 1,
// from 8 to 11 it is 2, and from 12 up it is 3. The cases stand on both sides of each step, for
// example 12x11 giving 2 and 12x12 giving 3.
TEST_F(PaletArrange, InsetByCellSize) {
    struct Case {
        uint32_t cw, ch, inset;
    };
    const Case cases[] = {{12, 11, 2}, {8, 8, 2}, {7, 20, 1},  {2, 50, 0}, {12, 12, 3},
                          {3, 3, 1},   {7, 7, 1}, {11, 30, 2}, {1, 1, 0}};
    for (const Case& c : cases) {
        PaletGeometry g = {};
        // The keyboard is an exact multiple of the cell, 2 columns by 3 rows, so nothing remains
        // to be spread and the base size is exactly cw x ch.
        GridArrange(&g, 0, 0, (int32_t)c.cw * 2, (int32_t)c.ch * 3, 2, 3, 0);
        EXPECT_EQ(g.inset, c.inset) << c.cw << "x" << c.ch;
        EXPECT_EQ(g.innerHeight, c.ch - 2 * c.inset) << c.cw << "x" << c.ch;
    }
}

// Shapes and counts that would divide by zero or wrap: always at least one row and column, the
// arranged cells within the pixels, and no cell where a size is 0.
TEST_F(PaletArrange, DegenerateShapesStaySafe) {
    struct Case {
        const char* what;
        int32_t w, h;
        uint32_t cols, rows;
        int automatic;
    };
    const Case cases[] = {
        {"very flat, auto", 800, 5, 8, 16, 1},
        {"very narrow, auto", 5, 1000, 8, 16, 1},
        {"one pixel, auto", 1, 1, 8, 16, 1},
        {"one pixel, fixed", 1, 1, 8, 16, 0},
        {"zero size, auto", 0, 0, 8, 16, 1},
        {"zero width, fixed", 0, 100, 8, 16, 0},
        {"negative size", -50, -10, 8, 16, 1},
        {"zero counts, fixed", 100, 100, 0, 0, 0},
        {"zero counts, auto", 100, 100, 0, 0, 1},
        {"huge counts, auto", 300, 200, 0xFFFFFFFF, 0xFFFFFFFF, 1},
        {"huge counts, fixed", 300, 200, 0xFFFFFFFF, 0xFFFFFFFF, 0},
        {"huge size, auto", INT32_MAX, INT32_MAX, 8, 16, 1},
        {"huge size, fixed", INT32_MAX, 3, 8, 16, 0},
        {"one row asked in a tall keyboard", 100, 1000, 128, 1, 1},
        {"one column asked in a wide keyboard", 1000, 10, 1, 128, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PaletGeometry g = {};
        g.ORDER = 4;
        uint32_t cells = GridArrange(&g, 0, 0, c.w, c.h, c.cols, c.rows, c.automatic);
        EXPECT_GE(g.WCNT, 1u);
        EXPECT_GE(g.HCNT, 1u);
        EXPECT_GE(cells, 1u);
        if (c.w > 0) {
            EXPECT_LE(g.WCNT, (uint32_t)c.w);
            EXPECT_GE(g.cellWidth, 1u);
            // The sum is done in 64 bits so that the check itself cannot wrap for the INT32_MAX
            // widths.
            EXPECT_LE((uint64_t)g.narrowWidth +
                          (uint64_t)(g.WCNT - g.narrowCols) * (g.cellWidth + 1),
                      (uint64_t)c.w);
        } else {
            // A keyboard without width still reports at least one column, so counts alone do not
            // show that it is empty; the zero cell size does.
            EXPECT_EQ(g.cellWidth, 0u);
        }
        if (c.h > 0) {
            EXPECT_LE(g.HCNT, (uint32_t)c.h);
            EXPECT_GE(g.cellHeight, 1u);
        }
    }
    // In 800x5 the 128 cells form one row, in 5x1000 one column. The whole request is kept on the
    // long side while the short side stays at its minimum of one.
    PaletGeometry flat = {};
    GridArrange(&flat, 0, 0, 800, 5, 8, 16, 1);
    EXPECT_EQ(flat.HCNT, 1u);
    EXPECT_EQ(flat.WCNT, 128u);
    PaletGeometry narrow = {};
    GridArrange(&narrow, 0, 0, 5, 1000, 8, 16, 1);
    EXPECT_EQ(narrow.WCNT, 1u);
    EXPECT_EQ(narrow.HCNT, 128u);
}

TEST_F(PaletArrange, OrderOutsideRangeBecomesDefault) {
    const uint32_t orders[] = {0, 17, 1000, 0xFFFFFFFF};
    for (uint32_t o : orders) {
        PaletResetAll();
        ASSERT_EQ(PaletCreate(0, 0, 160, 80, nullptr), 1);
        SoundPalet* p = PaletGet(1);
        // The order is written straight into the record. PaletCreate has already arranged the
        // grid, so the -1 that follows comes from the bad order and not from missing cells.
        // PaletRecompute then replaces it with 4, and notes can be found again.
        p->geometry.ORDER = o;
        EXPECT_EQ(PaletNoteAt(1, 5, 5), -1) << "order " << o << " before arranging";
        ASSERT_EQ(PaletRecompute(1), 0);
        EXPECT_EQ(PaletGetOrder(1), 4u) << "order " << o;
        EXPECT_GE(PaletNoteAt(1, 5, 5), 0);
    }
    for (uint32_t o = 1; o <= 16; o++) {
        PaletGeometry g = {};
        g.ORDER = o;
        GridArrange(&g, 0, 0, 10, 10, 2, 2, 0);
        EXPECT_EQ(g.ORDER, o);
    }
}

// ---- Keyboards: cells, notes, velocities ----

using PaletNotes = PaletGridTest;

// 100 pixels wide, 3 columns, one row, order 5 (left to right): the note tells the column.
TEST_F(PaletNotes, ColumnEdgesOfUnevenWidths) {
    // The keyboard sits at 50,50 so that screen and local coordinates differ: PaletNoteAt takes
    // local points, while PaletHitTest takes screen points.
    ASSERT_EQ(PaletCreate(50, 50, 100, 20, nullptr), 1);
    // A new note keyboard has automatic arrangement switched on, which would be free to choose
    // counts other than the 3 x 1 asked for here. It has to be cleared before PaletRecompute.
    ASSERT_EQ(PaletClearOptions(1, PLTOPT_AUTO_GRID), 0);
    ASSERT_EQ(PaletSetNoteLayout(1, 60, 0, 3, 1, 0), 0);
    ASSERT_EQ(PaletSetOrder(1, 5, 0), 0);
    ASSERT_EQ(PaletRecompute(1), 0);
    PaletGeometry g = Geo(1);
    ASSERT_EQ(g.cellWidth, 33u);
    ASSERT_EQ(g.narrowCols, 2u);
    ASSERT_EQ(g.narrowWidth, 66u);
    struct Case {
        int x, y, note;
    };
    // Columns cover 0..32, 33..65 and 66..99. Dividing by 33 throughout would put x = 99 in a
    // fourth column, so points from narrowWidth on must be divided by 34 instead: 2 + (99 - 66) /
    // 34 = 2, which is note 62.
    const Case cases[] = {{0, 0, 60},   {32, 0, 60},  {33, 0, 61},  {65, 0, 61},
                          {66, 0, 62},  {99, 0, 62},  {100, 0, -1}, {-1, 0, -1},
                          {50, 19, 61}, {50, 20, -1}, {50, -1, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(PaletNoteAt(1, c.x, c.y), c.note) << "x " << c.x << " y " << c.y;
    EXPECT_EQ(PaletHitTest(150, 60), 1) << "the hit test still answers x = SX + WIDTH";

    PaletRect r;
    // The rectangle is the inner part of the cell, in local coordinates. A 33x20 cell has inset 3,
    // so the first one starts at 3 and is 27 wide; the last column, one pixel wider, starts at 69
    // and is 28 wide.
    EXPECT_EQ(PaletCellRect(1, 10, 5, &r), 0);
    EXPECT_EQ(r.left, (int)g.inset);
    EXPECT_EQ(r.right - r.left, 33 - 2 * (int)g.inset);
    EXPECT_EQ(PaletCellRect(1, 70, 5, &r), 0);
    EXPECT_EQ(r.left, 66 + (int)g.inset);
    EXPECT_EQ(r.right - r.left, 34 - 2 * (int)g.inset);
    EXPECT_EQ(PaletCellRect(1, 100, 5, &r), -1);
}

TEST_F(PaletNotes, NewKeyboardIsAutomaticNoteGrid) {
    ASSERT_EQ(PaletCreate(0, 0, 800, 600, nullptr), 1);
    PaletGeometry g = Geo(1);
    EXPECT_EQ(g.WCNT, 16u);
    EXPECT_EQ(g.HCNT, 8u);
    EXPECT_EQ(g.ORDER, 4u);
    // Testing with all bits set returns the whole option word, so this also proves that no other
    // option is on.
    EXPECT_EQ(PaletTestOptions(1, 0xFFFFFFFF), (int32_t)PLTOPT_AUTO_GRID);
    PaletNoteRange nr;
    PaletGetNoteRange(1, &nr);
    EXPECT_EQ(nr.cellCount, 128u);
    PaletVolumeRange vr;
    PaletGetVolumeRange(1, &vr);
    EXPECT_EQ(vr.pressureMax, 1023u);
    // Both ends of the velocity range count: 30..127 holds 127 - 30 + 1 = 98 steps.
    EXPECT_EQ(vr.volumeSpan, 98u);
    SoundPalet* p = PaletGet(1);
    // Pen displacement is looked up in a grid of twice the width and twice the height with one
    // cell per pixel, hence 4 * W * H entries, here 1,920,000.
    EXPECT_EQ(p->offsetRange.count, 4u * 800 * 600);
    EXPECT_EQ(p->offsetRange.last, 4u * 800 * 600 - 1);
    // Order 4 starts bottom right and goes up each column.
    EXPECT_EQ(PaletNoteAt(1, 799, 599), 0);
    EXPECT_EQ(PaletNoteAt(1, 799, 0), 7);
    EXPECT_EQ(PaletNoteAt(1, 0, 0), 127);
}

// Without pen pressure the velocity has to come from the position, so the new keyboard maps 128
// notes across and 98 velocities up. At 256x196 each cell is 2x2 pixels. The bottom left gives
// note 0 at velocity 30, and the top right gives note 127 at 30 + 97 = 127.
TEST_F(PaletNotes, MousePlayKeyboardMapsVolume) {
    SystemStateReset();
    SetScreenAndPressure({1024, 768}, 0);
    ASSERT_EQ(PaletCreate(0, 0, 256, 196, nullptr), 1);
    EXPECT_EQ(PaletTestOptions(1, 0xFFFFFFFF), (int32_t)PLTOPT_MAP_VOLUME);
    PaletGeometry g = Geo(1);
    EXPECT_EQ(g.ORDER, 2u);
    EXPECT_EQ(g.WCNT, 128u);
    EXPECT_EQ(g.HCNT, 98u);
    int32_t note = -1, vel = -1;
    ASSERT_EQ(PaletNoteVolumeAt(1, 0, 195, &note, &vel), 0);
    EXPECT_EQ(note, 0);
    EXPECT_EQ(vel, 30);
    ASSERT_EQ(PaletNoteVolumeAt(1, 255, 0, &note, &vel), 0);
    EXPECT_EQ(note, 127);
    EXPECT_EQ(vel, 127);
}

TEST_F(PaletNotes, VolumeMappingCorners) {
    ASSERT_EQ(PaletCreate(0, 0, 240, 122, nullptr), 1);
    // The last argument selects volume mapping, where the range 48..59 replaces the column and row
    // counts. Automatic arrangement need not be cleared here, because this grid kind has its own
    // options and starts without it.
    ASSERT_EQ(PaletSetNoteLayout(1, 48, 59, 0, 0, 1), 0);
    ASSERT_EQ(PaletSetVolumeRange(1, 40, 100), 0);
    ASSERT_EQ(PaletSetOrder(1, 2, 1), 0);
    ASSERT_EQ(PaletRecompute(1), 0);
    PaletGeometry g = Geo(1);
    ASSERT_EQ(g.WCNT, 12u);
    ASSERT_EQ(g.HCNT, 61u);
    struct Case {
        int x, y, note, vel;
    };
    // Twelve notes across 240 pixels make columns of 20, and 61 velocities over 122 pixels make
    // rows of 2. The middle point 120,60 is column 6, row 30: note 48 + 6 = 54, and counted from
    // the bottom 60 - 30 = 30, so velocity 40 + 30 = 70.
    const Case cases[] = {{0, 121, 48, 40},
                          {239, 0, 59, 100},
                          {0, 0, 48, 100},
                          {239, 121, 59, 40},
                          {120, 60, 54, 70}};
    for (const Case& c : cases) {
        int32_t note = -1, vel = -1;
        ASSERT_EQ(PaletNoteVolumeAt(1, c.x, c.y, &note, &vel), 0) << c.x << "," << c.y;
        EXPECT_EQ(note, c.note) << c.x << "," << c.y;
        EXPECT_EQ(vel, c.vel) << c.x << "," << c.y;
    }
    int32_t note, vel;
    EXPECT_EQ(PaletNoteVolumeAt(1, 240, 0, &note, &vel), -1);
    // An automatic grid has more columns than notes: past topNote nothing plays, and the
    // velocity never goes past MAXVOL.
    ASSERT_EQ(PaletSetOptions(1, PLTOPT_AUTO_GRID), 0);
    ASSERT_EQ(PaletRecompute(1), 0);
    g = Geo(1);
    for (uint32_t col = 0; col < g.WCNT; col++) {
        for (uint32_t row = 0; row < g.HCNT; row++) {
            // First pixel of the column: narrow columns come first at cellWidth each, and those
            // after them start at narrowWidth and are one pixel wider. The row below is computed
            // the same way, so the loop probes one point in each cell.
            int32_t x = (int32_t)(col < g.narrowCols
                                      ? col * g.cellWidth
                                      : g.narrowWidth + (col - g.narrowCols) * (g.cellWidth + 1));
            int32_t y = (int32_t)(row < g.narrowRows
                                      ? row * g.cellHeight
                                      : g.narrowHeight + (row - g.narrowRows) * (g.cellHeight + 1));
            if (PaletNoteVolumeAt(1, x, y, &note, &vel) == 0) {
                EXPECT_GE(note, 48);
                EXPECT_LE(note, 59);
                EXPECT_GE(vel, 40);
                EXPECT_LE(vel, 100);
            }
        }
    }
}

// Under volume mapping the axes are the note and velocity ranges whatever the size: a resize
// that the ranges do not fit cuts each axis to its pixels (as PaletRecompute does), and only
// PLTOPT_AUTO_GRID arranges automatically. A layout file can then give back what was shown.
TEST_F(PaletNotes, ResizeKeepsTheAxesOfAVolumeMappingGrid) {
    ASSERT_EQ(PaletCreate(0, 0, 240, 122, nullptr), 1);
    ASSERT_EQ(PaletSetNoteLayout(1, 48, 59, 0, 0, 1), 0);
    ASSERT_EQ(PaletSetVolumeRange(1, 40, 100), 0);
    ASSERT_EQ(PaletSetOrder(1, 2, 1), 0);
    ASSERT_EQ(PaletRecompute(1), 0);
    struct Case {
        int32_t w, h;
        uint32_t C, R;
        int32_t topRightNote, topRightVel; // at (w - 1, 0)
    };
    // The bottom-left point stays at note 48 and velocity 40 because a cut drops values from the
    // high end. The last case regains 12 x 61, which shows that the counts are worked out from the
    // stored ranges again, not from the previously cut grid.
    const Case cases[] = {
        {16, 183, 12, 61, 59, 100},  // the velocities fit, the notes too
        {10, 400, 10, 61, 57, 100},  // ten columns of one pixel: notes 48..57
        {300, 30, 12, 30, 59, 69},   // thirty rows of one pixel: velocities 40..69
        {240, 122, 12, 61, 59, 100}, // back to a size both fit
    };
    for (const Case& c : cases) {
        ASSERT_EQ(PaletResize(1, c.w, c.h), 0);
        PaletGeometry g = Geo(1);
        EXPECT_EQ(g.WCNT, c.C) << c.w << "x" << c.h;
        EXPECT_EQ(g.HCNT, c.R) << c.w << "x" << c.h;
        int32_t note = -1, vel = -1;
        ASSERT_EQ(PaletNoteVolumeAt(1, 0, c.h - 1, &note, &vel), 0) << c.w << "x" << c.h;
        EXPECT_EQ(note, 48) << c.w << "x" << c.h;
        EXPECT_EQ(vel, 40) << c.w << "x" << c.h;
        ASSERT_EQ(PaletNoteVolumeAt(1, c.w - 1, 0, &note, &vel), 0) << c.w << "x" << c.h;
        EXPECT_EQ(note, c.topRightNote) << c.w << "x" << c.h;
        EXPECT_EQ(vel, c.topRightVel) << c.w << "x" << c.h;
    }
    // Automatic on request: 12 x 61 = 732 square-ish cells.
    ASSERT_EQ(PaletSetOptions(1, PLTOPT_AUTO_GRID), 0);
    ASSERT_EQ(PaletResize(1, 100, 400), 0);
    PaletGeometry g = Geo(1);
    EXPECT_NE(g.WCNT * 1000 + g.HCNT, 10u * 1000 + 61u) << g.WCNT << "x" << g.HCNT;
    PaletGeometry automatic{};
    // Calling GridArrange directly with the range sizes 12 and 61 must give the same grid, so the
    // resize feeds the ranges, not the last arranged counts, into the automatic arrangement.
    EXPECT_EQ(GridArrange(&automatic, 0, 0, 100, 400, 12, 61, 1), g.WCNT * g.HCNT);
    EXPECT_EQ(automatic.WCNT, g.WCNT);
    EXPECT_EQ(automatic.HCNT, g.HCNT);
}

TEST_F(PaletNotes, VelocityFromPressure) {
    ASSERT_EQ(PaletCreate(0, 0, 100, 100, nullptr), 1);
    struct Case {
        int32_t pressure, vel;
    };
    // The values agree with 30 + pressure * 98 / 1023 in whole numbers: 11 adds 1 and 512 adds 49.
    // Full pressure would add 98 and reach 128, so the result is held at MAXVOL. Negative pressure
    // counts as none, and INT32_MAX must not overflow in the product.
    const Case cases[] = {{0, 30},     {1, 30},     {11, 31},         {512, 79}, {1022, 127},
                          {1023, 127}, {5000, 127}, {INT32_MAX, 127}, {-1, 30}};
    for (const Case& c : cases)
        EXPECT_EQ(PaletVelocity(1, c.pressure), c.vel) << "pressure " << c.pressure;
    ASSERT_EQ(PaletSetVolumeRange(1, 64, 64), 0);
    EXPECT_EQ(PaletVelocity(1, 0), 64);
    EXPECT_EQ(PaletVelocity(1, 1023), 64);
    EXPECT_EQ(PaletVelocity(2, 10), -1);
    // An unchecked record with no pressure range does not divide by zero.
    PaletGet(1)->volumeRange.pressureMax = 0;
    EXPECT_EQ(PaletVelocity(1, 10), 64);
}

TEST_F(PaletNotes, VolumeRangeChecks) {
    ASSERT_EQ(PaletCreate(0, 0, 100, 100, nullptr), 1);
    struct Case {
        uint32_t base, max;
        int result;
    };
    // A range is accepted when base <= max <= 127, and equal ends are allowed. The loop restores
    // 30..127 first, so a refused call can be seen to leave the previous range and its span
    // untouched.
    const Case cases[] = {{0, 127, 0}, {127, 127, 0}, {50, 49, -1}, {0, 128, -1}, {200, 100, -1}};
    for (const Case& c : cases) {
        ASSERT_EQ(PaletSetVolumeRange(1, 30, 127), 0);
        EXPECT_EQ(PaletSetVolumeRange(1, c.base, c.max), c.result) << c.base << ".." << c.max;
        PaletVolumeRange vr;
        PaletGetVolumeRange(1, &vr);
        EXPECT_EQ(vr.BASEVOL, c.result == 0 ? c.base : 30u);
        EXPECT_EQ(vr.MAXVOL, c.result == 0 ? c.max : 127u);
        EXPECT_EQ(vr.volumeSpan, vr.MAXVOL - vr.BASEVOL + 1);
    }
    // A refused stored range stops a re-arrangement before it arranges.
    SoundPalet* p = PaletGet(1);
    p->volumeRange.BASEVOL = 100;
    p->volumeRange.MAXVOL = 20;
    // Zero serves as a marker: had PaletRecompute arranged anything, the count would be at least 1
    // afterwards. The note lookup must also cope with this zero count.
    p->geometry.WCNT = 0;
    EXPECT_EQ(PaletRecompute(1), -1);
    EXPECT_EQ(p->geometry.WCNT, 0u);
    EXPECT_EQ(PaletNoteAt(1, 10, 10), -1);
}

TEST_F(PaletNotes, NoteLayoutRulesWithoutVolumeMapping) {
    ASSERT_EQ(PaletCreate(0, 0, 200, 100, nullptr), 1);
    struct Case {
        const char* what;
        uint32_t base, cols, rows;
        int result;
    };
    // The last note must stay within 127, so base + cols * rows may be at most 128, and the counts
    // must also fit the pixels. The 101-row case would pass the note rule, so it isolates the
    // HEIGHT check. 65536 * 65536 wraps to 0 in 32 bits, so a wrapped product would look small
    // enough.
    const Case cases[] = {
        {"base 0 with 8x16", 0, 8, 16, 0},
        {"base 1 with 8x16 (129 > 128)", 1, 8, 16, -1},
        {"base 127 with 1x1", 127, 1, 1, 0},
        {"base 128", 128, 1, 1, -1},
        {"0 rows", 0, 8, 0, -1},
        {"0 columns", 0, 0, 8, -1},
        {"more rows than HEIGHT pixels", 0, 1, 101, -1},
        {"more columns than WIDTH pixels", 0, 201, 1, -1},
        {"rows x cols product wraps 32 bits", 0, 65536, 65536, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stores a known layout before each case, so that a refused call can be checked to have
        // changed nothing.
        ASSERT_EQ(PaletSetNoteLayout(1, 10, 0, 4, 4, 0), 0);
        EXPECT_EQ(PaletSetNoteLayout(1, c.base, 0, c.cols, c.rows, 0), c.result);
        PaletNoteRange nr;
        PaletGetNoteRange(1, &nr);
        PaletArrangementMemory m;
        PaletGetArrangementMemory(1, &m);
        EXPECT_EQ(nr.BASENOTE, c.result == 0 ? c.base : 10u);
        EXPECT_EQ(m.noteCols, c.result == 0 ? c.cols : 4u);
        EXPECT_EQ(m.noteRows, c.result == 0 ? c.rows : 4u);
    }
}

// The argument given as -1 is the one being asked for; the other two are fixed. A count's limit is
// (128 - base) / other count, rounded down, then cut to the pixels and raised to at least 1. For
// base 60 and 8 columns, 68 / 8 = 8 rows, cut to the HEIGHT of 6.
TEST_F(PaletNotes, GridLimits) {
    ASSERT_EQ(PaletCreate(0, 0, 200, 6, nullptr), 1);
    struct Case {
        const char* what;
        int32_t base, cols, rows;
        int result;
        int32_t max, min;
    };
    const Case cases[] = {
        {"rows for base 60 and 8 columns, HEIGHT 6", 60, 8, -1, 0, 6, 1},
        {"columns for base 60 and 8 rows", 60, -1, 8, 0, 8, 1},
        {"columns for base 0 and 1 row, cut to WIDTH", 0, -1, 1, 0, 128, 1},
        {"base for 8x16", -1, 8, 16, 0, 0, 0},
        {"base for 4x4", -1, 4, 4, 0, 112, 0},
        {"base for 9x16 fails", -1, 9, 16, -1, 0, 0},
        {"base 129 fails", 129, 8, -1, -1, 0, 0},
        {"rows for base 128: raised to min", 128, 8, -1, 0, 1, 1},
        {"rows with 0 columns: 0 divides as 1, cut to HEIGHT", 60, 0, -1, 0, 6, 1},
        {"columns with 0 rows: 0 divides as 1", 60, -1, 0, 0, 68, 1},
        {"rows with both counts asked fails", 60, -1, -1, -1, 0, 0},
        {"rows with negative columns fails", 60, -5, -1, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t max = 0, min = 0;
        EXPECT_EQ(PaletGridLimit(1, c.base, c.cols, c.rows, &max, &min), c.result);
        if (c.result == 0) {
            EXPECT_EQ(max, c.max);
            EXPECT_EQ(min, c.min);
        }
    }
    // With room for 100 rows the pixel cut no longer applies, and the same question now gives the
    // note limit of 8.
    PaletGet(1)->geometry.HEIGHT = 100;
    int32_t max = 0, min = 0;
    ASSERT_EQ(PaletGridLimit(1, 60, 8, -1, &max, &min), 0);
    EXPECT_EQ(max, 8);
    EXPECT_EQ(min, 1);
}

// The note grid and the volume grid each keep their own order, options and arrangement, and a
// switch puts one set away and brings the other back. The test gives the two kinds different
// settings, then goes there and back twice.
TEST_F(PaletNotes, GridKindSwitchRestoresEachKind) {
    ASSERT_EQ(PaletCreate(0, 0, 300, 200, nullptr), 1);
    ASSERT_EQ(PaletSetOptions(1, PLTOPT_SLIDE), 0);
    ASSERT_EQ(PaletSetOrder(1, 13, 0), 0);
    ASSERT_EQ(PaletRecompute(1), 0);
    const PaletGeometry before = Geo(1);
    const int32_t optsBefore = PaletTestOptions(1, 0xFFFFFFFF);

    ClearModified();
    ASSERT_EQ(PaletSetOrder(1, 7, 1), 0); // on, and order 7 for the volume kind
    EXPECT_EQ(IsModified(), 1);
    EXPECT_EQ(PaletTestOptions(1, PLTOPT_MAP_VOLUME), (int32_t)PLTOPT_MAP_VOLUME);
    EXPECT_EQ(PaletTestOptions(1, PLTOPT_SLIDE), 0) << "the volume kind has its own options";
    // The refusal must also leave the stored order 7 alone; the last switch in this test depends
    // on that.
    EXPECT_EQ(PaletSetOrder(1, 9, 1), -1) << "diagonal orders have no axes";
    ASSERT_EQ(PaletSetOptions(1, PLTOPT_SLIDE), 0);
    ASSERT_EQ(PaletRecompute(1), 0);

    ASSERT_EQ(PaletSetOrder(1, 13, 0), 0); // back to the note kind
    // There is no PaletRecompute between the switch and this read, so the counts come back with
    // the switch itself.
    PaletGeometry after = Geo(1);
    EXPECT_EQ(after.ORDER, before.ORDER);
    EXPECT_EQ(after.WCNT, before.WCNT);
    EXPECT_EQ(after.HCNT, before.HCNT);
    EXPECT_EQ(PaletTestOptions(1, 0xFFFFFFFF), optsBefore);

    ClearModified();
    // Changing the order within the same grid kind does not set the modified mark; switching the
    // kind does.
    ASSERT_EQ(PaletSetOrder(1, 3, 0), 0);
    EXPECT_EQ(IsModified(), 0) << "no switch, no mark";
    ASSERT_EQ(PaletSetNoteLayout(1, 0, 127, 0, 0, 1), 0);
    EXPECT_EQ(PaletGetOrder(1), 7u) << "the volume kind's order came back";
    EXPECT_EQ(PaletTestOptions(1, PLTOPT_SLIDE | PLTOPT_MAP_VOLUME),
              (int32_t)(PLTOPT_SLIDE | PLTOPT_MAP_VOLUME));
}

TEST_F(PaletNotes, ResizeRearranges) {
    ASSERT_EQ(PaletCreate(0, 0, 100, 100, nullptr), 1);
    ASSERT_EQ(PaletClearOptions(1, PLTOPT_AUTO_GRID), 0);
    ASSERT_EQ(PaletSetNoteLayout(1, 0, 0, 10, 4, 0), 0);
    ASSERT_EQ(PaletRecompute(1), 0);
    ClearModified();
    EXPECT_EQ(PaletResize(1, 100, 100), 0);
    EXPECT_EQ(IsModified(), 0) << "same size";
    struct Case {
        int32_t w, h;
        uint32_t C, R;
    };
    // 10 x 4 asked: fixed while it fits, automatic (40 square-ish cells) when it does not.
    const Case cases[] = {
        {200, 40, 10, 4}, {20, 400, 10, 4}, {8, 800, 1, 40}, {50, 4, 10, 4}, {100, 3, 40, 1}};
    for (const Case& c : cases) {
        ClearModified();
        EXPECT_EQ(PaletResize(1, c.w, c.h), 0);
        PaletGeometry g = Geo(1);
        EXPECT_EQ(g.WIDTH, c.w);
        EXPECT_EQ(g.HEIGHT, c.h);
        EXPECT_EQ(g.WCNT, c.C) << c.w << "x" << c.h;
        EXPECT_EQ(g.HCNT, c.R) << c.w << "x" << c.h;
        // The displacement range depends on the pixel size, so a resize has to refresh it too:
        // 200x40 gives 32,000.
        EXPECT_EQ(PaletGet(1)->offsetRange.count, 4u * c.w * c.h);
        EXPECT_EQ(IsModified(), 1);
    }
}

TEST_F(PaletNotes, EmptyOrBrokenKeyboardsPlayNothing) {
    // The record is filled by hand rather than through PaletCreate and the setters, so it can hold
    // sizes and counts that the layout setter would refuse.
    SoundPalet* p = PaletAllocate();
    ASSERT_NE(p, nullptr);
    const int32_t id = p->id;
    struct Case {
        const char* what;
        int32_t w, h;
        uint32_t cols, rows;
    };
    const Case cases[] = {{"zero size", 0, 0, 8, 16},
                          {"negative size", -10, -10, 8, 16},
                          {"zero counts", 100, 100, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p->geometry.WIDTH = c.w;
        p->geometry.HEIGHT = c.h;
        p->arrangement.noteCols = c.cols;
        p->arrangement.noteRows = c.rows;
        p->PLTOPT = PLTOPT_AUTO_GRID;
        // Arranging an empty keyboard succeeds; it is the lookups afterwards that answer -1.
        ASSERT_EQ(PaletRecompute(id), 0);
        const int pts[][2] = {{0, 0}, {1, 1}, {-1, -1}, {50, 50}};
        for (const auto& pt : pts) {
            int32_t n = PaletNoteAt(id, pt[0], pt[1]);
            PaletRect r;
            // The result is not checked; the call is here to run the rectangle lookup on empty
            // grids and on points outside them.
            PaletCellRect(id, pt[0], pt[1], &r);
            PaletOffset o;
            if (c.w <= 0) {
                EXPECT_EQ(n, -1);
                EXPECT_EQ(PaletOffsetIndex(id, 0, 0, pt[0], pt[1], &o), -1);
            }
        }
        EXPECT_EQ(p->offsetRange.count, c.w > 0 ? 4u * c.w * c.h : 0u);
    }
    // A start note from a file above the note range plays nothing.
    p->geometry.WIDTH = 10;
    p->geometry.HEIGHT = 10;
    p->arrangement.noteCols = 1;
    p->arrangement.noteRows = 1;
    // One cell on 10x10 pixels means the point 5,5 does hit a cell with index 0, so the -1 must
    // come from the check on the resulting note.
    p->noteRange.BASENOTE = 0xFFFFFFF0;
    ASSERT_EQ(PaletRecompute(id), 0);
    EXPECT_EQ(PaletNoteAt(id, 5, 5), -1);
}

// ---- Pen displacement ----

using PaletOffsets = PaletGridTest;

// Displacement is measured in a grid of 2W x 2H one-pixel cells, with the unmoved pen at cell W,H.
// Here that is 80x60 and cell 40,30, so order 5 gives 30 * 80 + 40 = 2440. Moves from -W to W - 1
// and from -H to H - 1 fit; a move of exactly W or H falls outside.
TEST_F(PaletOffsets, IndexOfTheDisplacedPoint) {
    ASSERT_EQ(PaletCreate(0, 0, 40, 30, nullptr), 1);
    const uint32_t W = 40, H = 30;
    struct Case {
        uint32_t order;
        int x0, y0, x, y;
        int result;
        uint32_t index;
    };
    const Case cases[] = {
        {5, 10, 10, 10, 10, 0, 2 * W * H + W},         // unmoved, rows left to right
        {5, 10, 10, 11, 10, 0, 2 * W * H + W + 1},     // one to the right
        {5, 10, 10, 10, 11, 0, 2 * W * H + W + 2 * W}, // one down: next row of 2W
        {1, 10, 10, 10, 10, 0, W * 2 * H + H},         // columns of 2H
        {2, 10, 10, 10, 10, 0, W * 2 * H + (H - 1)},   // up each column
        {5, 20, 15, -20, 15, 0, 2 * W * H},            // dx = -W: left edge
        {5, 20, 15, 60, 15, -1, 0},                    // dx = W: outside
        {5, 20, 15, 20, -15, 0, W},                    // dy = -H: top row
        {5, 20, 15, 20, 45, -1, 0},                    // dy = H: outside
        {9, 0, 0, 0, 0, 0, 0},                         // checked against CellIndex below
        {16, 5, 5, 3, 8, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "order " << c.order << " from " << c.x0 << "," << c.y0
                                          << " to " << c.x << "," << c.y);
        // The order is changed in the record without arranging again, which is enough here because
        // the displacement grid depends on the size and order, not on the note cells.
        PaletGet(1)->geometry.ORDER = c.order;
        PaletOffset o = {7, 7};
        ASSERT_EQ(PaletOffsetIndex(1, c.x0, c.y0, c.x, c.y, &o), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(o.count, 4 * W * H);
        // Diagonal orders have no simple formula, so the expected value comes from CellIndex on
        // the doubled grid. For order 16 the move from 5,5 to 3,8 is cell 40 - 2, 30 + 3 = 38,33.
        int32_t expect = c.order >= 9
                             ? CellIndex(c.order, 2 * W, 2 * H, W + c.x - c.x0, H + c.y - c.y0)
                             : (int32_t)c.index;
        EXPECT_EQ(o.index, (uint32_t)expect);
    }
}

TEST_F(PaletOffsets, AxesOfTheDisplacedPoint) {
    ASSERT_EQ(PaletCreate(0, 0, 40, 30, nullptr), 1);
    struct Case {
        uint32_t order;
        int dx, dy;
        int result;
        uint32_t nPos, nExt, vPos, vExt;
    };
    // Positions are the two axes of the same doubled 80x60 grid. For order 2 and a move of 5,-3
    // the note position is 40 + 5 = 45 and the velocity position, counted from the bottom, is 59 -
    // 27 = 32. Order 7 swaps them, so the note extent becomes 60 and the velocity extent 80.
    const Case cases[] = {
        {2, 0, 0, 0, 40, 80, 29, 60}, // note axis along x from the left, velocity up
        {2, 5, -3, 0, 45, 80, 32, 60},  {4, 5, 0, 0, 34, 80, 29, 60}, // from the right
        {7, 0, 0, 0, 29, 60, 40, 80},                                 // note axis up the rows
        {5, -40, -30, 0, 0, 60, 0, 80}, // top-left corner of the doubled grid
        {9, 0, 0, -1, 0, 0, 0, 0},      // no axes for diagonal orders
        {2, 40, 0, -1, 0, 0, 0, 0},     // beyond the doubled grid
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "order " << c.order << " d " << c.dx << "," << c.dy);
        PaletGet(1)->geometry.ORDER = c.order;
        PaletAxisOffset n = {}, v = {};
        ASSERT_EQ(PaletOffsetAxes(1, 10, 10, 10 + c.dx, 10 + c.dy, &n, &v), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(n.position, c.nPos);
        EXPECT_EQ(n.extent, c.nExt);
        EXPECT_EQ(v.position, c.vPos);
        EXPECT_EQ(v.extent, c.vExt);
    }
}

TEST_F(PaletOffsets, ToLocalIsSixteenBit) {
    ASSERT_EQ(PaletCreate(-100, 200, 40, 30, nullptr), 1);
    struct Case {
        int x, y, lx, ly;
    };
    // Local means the point minus the keyboard's origin, stored in 16 bits. 32767 + 100 = 32867
    // does not fit and wraps to 32867 - 65536 = -32669.
    const Case cases[] = {{-100, 200, 0, 0}, {0, 0, 100, -200}, {32767, 0, -32669, -200}};
    for (const Case& c : cases) {
        int16_t lx, ly;
        ASSERT_EQ(PaletToLocal(1, c.x, c.y, &lx, &ly), 0);
        EXPECT_EQ(lx, c.lx) << c.x;
        EXPECT_EQ(ly, c.ly) << c.y;
    }
    int16_t lx, ly;
    EXPECT_EQ(PaletToLocal(2, 0, 0, &lx, &ly), -1);
}

} // namespace
