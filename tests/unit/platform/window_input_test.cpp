// Input the layer reports, headless: a captured window gets every mouse message in its own client
// coordinates (a drag that leaves it still ends there), and a disabled window gets no input.
#include <gtest/gtest.h>

#include <vector>

#include "platform/window.h"
#include "platform/window_backend.h"

namespace {
// One delivered message, with its position already unpacked from lParam. For WM_KEYDOWN the two
// numbers are not a position, so the table test leaves them unchecked.
struct Seen {
    Window window;
    uint32_t message;
    int32_t x, y;
};
std::vector<Seen> seen;

// Serves as the procedure of both main and child, so the recorded window tells which of them was
// reached. Other messages are answered but not stored; otherwise one caused by creating, enabling
// or capturing could upset the checks that exactly one arrived.
LResult Record(Window window, uint32_t message, WParam, LParam lParam) {
    if (message == WM_MOUSEMOVE || message == WM_LBUTTONUP || message == WM_KEYDOWN)
        seen.push_back(Seen{window, message, PointParamX(lParam), PointParamY(lParam)});
    return 0;
}

// Each case builds a main window with a child at (100, 100), sets capture and disabling, then
// reports one input to arrivesAt. The child's position explains the expected points: (150, 120) in
// main is (50, 20) in the child, and (40, 90) is (-60, -10), outside the child but still delivered
// to it.
TEST(WindowInput, CaptureAndDisabledWindowsDecideWhereInputGoes) {
    enum Who { NONE, MAIN, CHILD };
    struct Case {
        const char* name;
        Who capture, disabled, arrivesAt;
        uint32_t message;
        int32_t x, y; // client point of the window it arrives at
        Who reaches;
        int32_t seenX, seenY;
    } cases[] = {
        {"no capture: the window under the mouse", NONE, NONE, MAIN, WM_MOUSEMOVE, 150, 120, MAIN,
         150, 120},
        {"the captured child, in its coordinates", CHILD, NONE, MAIN, WM_MOUSEMOVE, 150, 120, CHILD,
         50, 20},
        {"a button-up left of the captured child", CHILD, NONE, MAIN, WM_LBUTTONUP, 40, 90, CHILD,
         -60, -10},
        {"capture on the window it arrives at", CHILD, NONE, CHILD, WM_LBUTTONUP, 5, 6, CHILD, 5,
         6},
        {"a disabled window gets no mouse", NONE, MAIN, MAIN, WM_MOUSEMOVE, 10, 10, NONE, 0, 0},
        {"nor does a disabled captured one", CHILD, CHILD, MAIN, WM_LBUTTONUP, 10, 10, NONE, 0, 0},
        {"a disabled window gets no key", NONE, MAIN, MAIN, WM_KEYDOWN, 0, 0, NONE, 0, 0},
        {"keys ignore the capture", CHILD, NONE, MAIN, WM_KEYDOWN, 0, 0, MAIN, 0, 0},
    };
    for (const Case& c : cases) {
        Window main = WindowCreateMain(Record, "input");
        ASSERT_NE(main, nullptr) << c.name;
        Window child = WindowCreateChild(main, Record, 100, 100, 40, 30, 0);
        ASSERT_NE(child, nullptr) << c.name;
        // Indexed by Who, so the order must match the enum; NONE picks the null entry.
        Window who[] = {nullptr, main, child};
        if (c.capture != NONE) {
            EXPECT_EQ(WindowSetCapture(who[c.capture]), 0) << c.name;
        }
        if (c.disabled != NONE) {
            EXPECT_EQ(WindowEnable(who[c.disabled], 0), 0) << c.name;
        }
        // Cleared after the setup, so that only the input reported next is counted.
        seen.clear();
        if (c.message == WM_KEYDOWN)
            WindowNoteKey(who[c.arrivesAt], c.message, VK_SPACE);
        else
            WindowNoteMouse(who[c.arrivesAt], c.message, 0, c.x, c.y);
        if (c.reaches == NONE) {
            EXPECT_TRUE(seen.empty()) << c.name;
        } else {
            ASSERT_EQ(seen.size(), 1u) << c.name;
            EXPECT_EQ(seen[0].window, who[c.reaches]) << c.name;
            EXPECT_EQ(seen[0].message, c.message) << c.name;
            if (c.message != WM_KEYDOWN) {
                EXPECT_EQ(seen[0].x, c.seenX) << c.name;
                EXPECT_EQ(seen[0].y, c.seenY) << c.name;
            }
        }
        // Ends the capture before its window goes, so the next case starts without one.
        WindowReleaseCapture();
        WindowDestroy(main);
    }
}

// Capture ends in two ways here, and both are checked with the same mouse move at (150, 120) of
// main, which would go to the child as (50, 20) if the capture were still held.
TEST(WindowInput, ReleasingOrDestroyingTheCapturedWindowEndsTheCapture) {
    Window main = WindowCreateMain(Record, "input");
    ASSERT_NE(main, nullptr);
    Window child = WindowCreateChild(main, Record, 100, 100, 40, 30, 0);
    ASSERT_EQ(WindowSetCapture(child), 0);
    EXPECT_EQ(WindowGetCapture(), child);
    WindowReleaseCapture();
    seen.clear();
    WindowNoteMouse(main, WM_MOUSEMOVE, 0, 150, 120);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].window, main) << "released: the window under the mouse again";

    ASSERT_EQ(WindowSetCapture(child), 0);
    WindowDestroy(child);
    EXPECT_EQ(WindowGetCapture(), nullptr);
    seen.clear();
    WindowNoteMouse(main, WM_MOUSEMOVE, 0, 150, 120);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].window, main) << "a destroyed window holds no capture";
    WindowDestroy(main);
}
} // namespace
