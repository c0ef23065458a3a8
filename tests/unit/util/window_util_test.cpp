// Window utilities on headless windows: the sizing zones of a child window's frame, points kept
// inside a client area, and closing, listing and messaging the children of a window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window.h"
#include "support/test_support.h"
#include "util/window_util.h"

namespace {

const uint32_t kPing = WM_USER + 77;

// What the children saw, in order: "close <n>" or "ping <n>", n being the child's number.
std::vector<std::string> seen;
std::vector<Window> made; // child number - 1 -> window
// Numbers of the children that destroy themselves on a ping, and of the one that also
// destroys the next sibling below it.
std::vector<int> selfDestroying;
int destroysSibling = 0;

int NumberOf(Window window) {
    for (size_t i = 0; i < made.size(); i++)
        if (made[i] == window) return (int)i + 1;
    return 0;
}

LResult ParentProc(Window window, uint32_t message, WParam wParam, LParam lParam) {
    return WindowDefaultProc(window, message, wParam, lParam);
}

LResult ChildProc(Window window, uint32_t message, WParam wParam, LParam lParam) {
    const int n = NumberOf(window);
    if (message == WM_CLOSE) seen.push_back("close " + std::to_string(n));
    if (message == kPing) {
        seen.push_back("ping " + std::to_string(wParam) + " " + std::to_string(n));
        for (int d : selfDestroying)
            if (d == n) {
                if (n == destroysSibling && n >= 2) WindowDestroy(made[n - 2]);
                WindowDestroy(window);
                return 0;
            }
    }
    return WindowDefaultProc(window, message, wParam, lParam);
}

// A child that ignores WM_CLOSE.
LResult StubbornProc(Window window, uint32_t message, WParam wParam, LParam lParam) {
    if (message == WM_CLOSE) {
        seen.push_back("refused");
        return 0;
    }
    return WindowDefaultProc(window, message, wParam, lParam);
}

class UtilWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        seen.clear();
        made.clear();
        selfDestroying.clear();
        destroysSibling = 0;
        main_ = WindowCreateMain(ParentProc, "test");
        ASSERT_NE(main_, nullptr);
    }
    void TearDown() override { WindowDestroy(main_); }
    // Children 1..count, each created above the one before (the last is topmost).
    void MakeChildren(int count) {
        for (int i = 0; i < count; i++) {
            Window w = WindowCreateChild(main_, ChildProc, 10 * i, 0, 50, 40, 1);
            ASSERT_NE(w, nullptr);
            made.push_back(w);
        }
    }
    Window main_ = nullptr;
};

TEST_F(UtilWindows, BorderZonesFollowTheMarginOnEachEdge) {
    // A 40 x 30 child at (100, 200) of the main window, which covers the screen from (0, 0).
    Window child = WindowCreateChild(main_, ChildProc, 100, 200, 40, 30, 1);
    ASSERT_NE(child, nullptr);
    struct Case {
        int32_t x, y; // client point
        int32_t zone;
    };
    const Case cases[] = {
        {0, 0, HT_TOPLEFT},
        {2, 2, HT_TOPLEFT},
        {3, 3, 0},
        {20, 0, HT_TOP},
        {20, 2, HT_TOP},
        {20, 3, 0},
        {39, 0, HT_TOPRIGHT},
        {37, 2, HT_TOPRIGHT},
        {36, 2, HT_TOP},
        {0, 15, HT_LEFT},
        {2, 15, HT_LEFT},
        {36, 15, 0},
        {37, 15, HT_RIGHT},
        {39, 15, HT_RIGHT},
        {20, 26, 0},
        {20, 27, HT_BOTTOM},
        {20, 29, HT_BOTTOM},
        {0, 29, HT_BOTTOMLEFT},
        {2, 27, HT_BOTTOMLEFT},
        {39, 29, HT_BOTTOMRIGHT},
        {37, 27, HT_BOTTOMRIGHT},
        {3, 27, HT_BOTTOM},
        {20, 15, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BorderHitTest(child, 100 + c.x, 200 + c.y, 3), c.zone)
            << "client point " << c.x << ", " << c.y;
    // A margin of 0 has no zones at all inside the window.
    EXPECT_EQ(BorderHitTest(child, 100, 200, 0), 0);
    EXPECT_EQ(BorderHitTest(child, 139, 229, 0), 0);
}

TEST_F(UtilWindows, BorderHitTestOnAWindowThatIsGoneTracesAndGivesZero) {
    Window child = WindowCreateChild(main_, ChildProc, 0, 0, 40, 30, 1);
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(WindowDestroy(child), 0);
    TraceCapture trace;
    EXPECT_EQ(BorderHitTest(child, 0, 0, 3), 0);
    EXPECT_EQ(BorderHitTest(nullptr, 0, 0, 3), 0);
    EXPECT_NE(trace.text().find("FILE:util"), std::string::npos) << trace.text();
}

TEST_F(UtilWindows, ClampKeepsAPointInsideTheClientAreaEndsIncluded) {
    Window child = WindowCreateChild(main_, ChildProc, 5, 5, 200, 100, 0);
    ASSERT_NE(child, nullptr);
    struct Case {
        int16_t x, y, wantX, wantY;
    };
    const Case cases[] = {
        {-1, -1, 0, 0},       {0, 0, 0, 0},           {200, 100, 200, 100},
        {201, 101, 200, 100}, {-32768, 50, 0, 50},    {32767, 50, 200, 50},
        {120, -5, 120, 0},    {120, 32767, 120, 100}, {199, 99, 199, 99},
    };
    for (const Case& c : cases) {
        int16_t x = c.x, y = c.y;
        ASSERT_EQ(ClampToClient(child, &x, &y), 0);
        EXPECT_EQ(x, c.wantX) << c.x << ", " << c.y;
        EXPECT_EQ(y, c.wantY) << c.x << ", " << c.y;
    }
}

TEST_F(UtilWindows, ClampRefusesAMissingWindowOrPointAndChangesNothing) {
    TraceCapture trace;
    int16_t x = -4, y = 900;
    EXPECT_EQ(ClampToClient(nullptr, &x, &y), -1);
    EXPECT_EQ(x, -4);
    EXPECT_EQ(y, 900);
    EXPECT_EQ(ClampToClient(main_, nullptr, &y), -1);
    EXPECT_EQ(ClampToClient(main_, &x, nullptr), -1);
    EXPECT_EQ(y, 900);
    EXPECT_NE(trace.text().find("FILE:util"), std::string::npos);
}

TEST_F(UtilWindows, ChildrenAreListedTopmostFirstAndCutAtMax) {
    MakeChildren(4);
    Window out[8] = {};
    ASSERT_EQ(ListChildrenByZOrder(main_, out, 8), 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(out[i], made[3 - i]) << i;
    Window two[2] = {};
    ASSERT_EQ(ListChildrenByZOrder(main_, two, 2), 2);
    EXPECT_EQ(two[0], made[3]);
    EXPECT_EQ(two[1], made[2]);
    EXPECT_EQ(ListChildrenByZOrder(main_, out, 0), 0);
    EXPECT_EQ(ListChildrenByZOrder(nullptr, out, 8), 0);
    EXPECT_EQ(ListChildrenByZOrder(made[0], out, 8), 0); // a child without children
}

TEST_F(UtilWindows, CloseAllChildrenClosesFromTheTopUntilNoneIsLeft) {
    MakeChildren(3);
    EXPECT_EQ(CloseAllChildren(main_), 3);
    EXPECT_EQ(seen, (std::vector<std::string>{"close 3", "close 2", "close 1"}));
    Window out[4];
    EXPECT_EQ(ListChildrenByZOrder(main_, out, 4), 0);
    EXPECT_EQ(CloseAllChildren(main_), 0);
}

TEST_F(UtilWindows, CloseAllChildrenGivesUpOnAChildThatNeverCloses) {
    Window stubborn = WindowCreateChild(main_, StubbornProc, 0, 0, 10, 10, 0);
    ASSERT_NE(stubborn, nullptr);
    TraceCapture trace;
    EXPECT_EQ(CloseAllChildren(main_), 256);
    EXPECT_EQ(seen.size(), 256u);
    EXPECT_NE(trace.text().find("FILE:util"), std::string::npos);
}

TEST_F(UtilWindows, BroadcastReachesEveryChildOnceEvenWhenReceiversDestroyThemselves) {
    struct Case {
        const char* name;
        std::vector<int> selfDestroying;
        int destroysSibling; // also destroys the sibling below it
        std::vector<std::string> want;
        int wantSent;
        int wantLeft;
    };
    const Case cases[] = {
        {"nobody leaves", {}, 0, {"ping 7 3", "ping 7 2", "ping 7 1"}, 3, 3},
        {"every receiver leaves", {1, 2, 3}, 0, {"ping 7 3", "ping 7 2", "ping 7 1"}, 3, 0},
        {"the topmost leaves", {3}, 0, {"ping 7 3", "ping 7 2", "ping 7 1"}, 3, 2},
        // Child 3 takes child 2 with it: 2 is skipped, 1 still gets the message.
        {"a receiver takes its sibling along", {3}, 3, {"ping 7 3", "ping 7 1"}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloseAllChildren(main_);
        made.clear();
        seen.clear();
        MakeChildren(3);
        selfDestroying = c.selfDestroying;
        destroysSibling = c.destroysSibling;
        EXPECT_EQ(BroadcastToChildren(main_, kPing, 7, 0), c.wantSent);
        EXPECT_EQ(seen, c.want);
        Window out[4];
        EXPECT_EQ(ListChildrenByZOrder(main_, out, 4), c.wantLeft);
        selfDestroying.clear();
    }
    EXPECT_EQ(BroadcastToChildren(nullptr, kPing, 0, 0), 0);
}

} // namespace
