// Input the layer reports, headless: a captured window gets every mouse message in its own client
// coordinates (a drag that leaves it still ends there), a disabled window gets no input, and a
// release acts only in the window that received its press.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window.h"
#include "platform/window_backend.h"

namespace {
struct Seen {
    Window window;
    uint32_t message;
    int32_t x, y;
};
// A window procedure gets no context of the test's own, so the messages are gathered in a global
// that each case clears just before its input.
std::vector<Seen> seen;

// Keeps just the three messages the cases send as their input, so the button-down that prepares a
// release is not counted. For a key the two coordinates mean nothing and are not checked.
LResult Record(Window window, uint32_t message, WParam, LParam lParam) {
    if (message == WM_MOUSEMOVE || message == WM_LBUTTONUP || message == WM_KEYDOWN)
        seen.push_back(Seen{window, message, PointParamX(lParam), PointParamY(lParam)});
    return 0;
}

// Every message with its wParam, for the press-and-release cases.
struct Got {
    Window window;
    uint32_t message;
    WParam wParam;
};
std::vector<Got> got;
// Leaves out painting, creation, size and focus messages, which come from handling the windows and
// not from input. WM_MOUSEACTIVATE is let through on purpose, as the click cases expect it before
// the press.
LResult RecordAll(Window window, uint32_t message, WParam wParam, LParam) {
    if (message != WM_PAINT && message != WM_SIZE && message != WM_MOVE && message != WM_CREATE &&
        message != WM_SETFOCUS && message != WM_KILLFOCUS && message != WM_DESTROY)
        got.push_back(Got{window, message, wParam});
    return 0;
}

TEST(WindowInput, CaptureAndDisabledWindowsDecideWhereInputGoes) {
    // The values index who[] below, so NONE must stay first, where the null window is.
    enum Who { NONE, MAIN, CHILD };
    // The child's origin lies at 100, 100 in the main window. The main window's point 150, 120 is
    // therefore 50, 20 for the captured child, and 40, 90 becomes -60, -10, so negative
    // coordinates must survive the packing into lParam. A point that arrives at the child itself
    // is not shifted.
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
        Window who[] = {nullptr, main, child};
        if (c.capture != NONE) {
            // Capture is taken before any window is disabled, so the row with a captured and
            // disabled child tests a capture that was valid when it began.
            EXPECT_EQ(WindowSetCapture(who[c.capture]), 0) << c.name;
        }
        if (c.disabled != NONE) {
            EXPECT_EQ(WindowEnable(who[c.disabled], 0), 0) << c.name;
        }
        // A release acts only where its press went: the button goes down at the same point.
        if (c.message == WM_LBUTTONUP)
            WindowNoteMouse(who[c.arrivesAt], WM_LBUTTONDOWN, MK_LBUTTON, c.x, c.y);
        // Cleared after the preparing press, so that what is left comes from the one message under
        // test.
        seen.clear();
        if (c.message == WM_KEYDOWN)
            WindowNoteKey(who[c.arrivesAt], c.message, VK_SPACE);
        else
            WindowNoteMouse(who[c.arrivesAt], c.message, 0, c.x, c.y);
        if (c.reaches == NONE) {
            EXPECT_TRUE(seen.empty()) << c.name;
        } else {
            // Exactly one window may get the message, and the checks below need an element to
            // read.
            ASSERT_EQ(seen.size(), 1u) << c.name;
            EXPECT_EQ(seen[0].window, who[c.reaches]) << c.name;
            EXPECT_EQ(seen[0].message, c.message) << c.name;
            if (c.message != WM_KEYDOWN) {
                EXPECT_EQ(seen[0].x, c.seenX) << c.name;
                EXPECT_EQ(seen[0].y, c.seenY) << c.name;
            }
        }
        // The capture does not belong to one case: left in place, it could redirect the input of
        // the next row.
        WindowReleaseCapture();
        WindowDestroy(main);
    }
}

TEST(WindowInput, ReleasingOrDestroyingTheCapturedWindowEndsTheCapture) {
    Window main = WindowCreateMain(Record, "input");
    ASSERT_NE(main, nullptr);
    Window child = WindowCreateChild(main, Record, 100, 100, 40, 30, 0);
    ASSERT_EQ(WindowSetCapture(child), 0);
    EXPECT_EQ(WindowGetCapture(), child);
    WindowReleaseCapture();
    // Forgets everything up to here, so the single entry expected below is the move sent after the
    // release.
    seen.clear();
    WindowNoteMouse(main, WM_MOUSEMOVE, 0, 150, 120);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].window, main) << "released: the window under the mouse again";

    ASSERT_EQ(WindowSetCapture(child), 0);
    WindowDestroy(child);
    // The handle of a destroyed window must not be given out as the capture, so the answer is null
    // and not the old value.
    EXPECT_EQ(WindowGetCapture(), nullptr);
    seen.clear();
    WindowNoteMouse(main, WM_MOUSEMOVE, 0, 150, 120);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].window, main) << "a destroyed window holds no capture";
    WindowDestroy(main);
}
// What the user pressed in a menu, a message box or a dialog (none of the program's windows)
// must not act in the window that has the focus when that closed: Escape that closes a menu must
// not reach a keyboard window as a release and ask to quit.
TEST(WindowInput, AReleaseActsOnlyInTheWindowThatReceivedItsPress) {
    // A is the main window and B its child. The values index who[] and are also what the compared
    // strings print for a window.
    enum Who { A, B };
    struct Step {
        Who to;
        uint32_t message;
        WParam keys; // mouse buttons held, or the key code
    };
    // Hides the Seen at the top of the file inside this test; this one names the window by its
    // role, because the tables exist before any window does.
    struct Seen {
        Who at;
        uint32_t message;
        WParam wParam;
    };
    // Two rules lie behind the less obvious rows. The first press in a window is preceded by
    // WM_MOUSEACTIVATE. The buttons reported with a move are only those pressed in this window, so
    // MK_LBUTTON | MK_SHIFT arrives as MK_SHIFT when the press went elsewhere: the button is taken
    // out and the shift key stays.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Seen> expected;
    } cases[] = {
        {"a key pressed and released in one window",
         {{A, WM_KEYDOWN, VK_ESCAPE}, {A, WM_KEYUP, VK_ESCAPE}},
         {{A, WM_KEYDOWN, VK_ESCAPE}, {A, WM_KEYUP, VK_ESCAPE}}},
        {"a release whose press went to a menu", {{A, WM_KEYUP, VK_ESCAPE}}, {}},
        {"a release in another window than its press",
         {{A, WM_KEYDOWN, VK_ESCAPE}, {B, WM_KEYUP, VK_ESCAPE}},
         {{A, WM_KEYDOWN, VK_ESCAPE}}},
        {"a release counts once",
         {{A, WM_KEYDOWN, VK_RETURN}, {A, WM_KEYUP, VK_RETURN}, {A, WM_KEYUP, VK_RETURN}},
         {{A, WM_KEYDOWN, VK_RETURN}, {A, WM_KEYUP, VK_RETURN}}},
        {"each key on its own",
         {{A, WM_KEYDOWN, VK_DELETE}, {A, WM_KEYUP, VK_ESCAPE}, {A, WM_KEYUP, VK_DELETE}},
         {{A, WM_KEYDOWN, VK_DELETE}, {A, WM_KEYUP, VK_DELETE}}},
        {"a click: activation, press, release",
         {{A, WM_LBUTTONDOWN, MK_LBUTTON}, {A, WM_LBUTTONUP, 0}},
         {{A, WM_MOUSEACTIVATE, 0}, {A, WM_LBUTTONDOWN, MK_LBUTTON}, {A, WM_LBUTTONUP, 0}}},
        {"a button release whose press closed a dialog",
         {{A, WM_LBUTTONUP, 0}, {A, WM_RBUTTONUP, 0}},
         {}},
        {"a button held since a press elsewhere is not held here",
         {{A, WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT}, {A, WM_LBUTTONUP, 0}},
         {{A, WM_MOUSEMOVE, MK_SHIFT}}},
        {"a button held since a press here is",
         {{A, WM_RBUTTONDOWN, MK_RBUTTON}, {A, WM_MOUSEMOVE, MK_RBUTTON}, {A, WM_RBUTTONUP, 0}},
         {{A, WM_MOUSEACTIVATE, 0},
          {A, WM_RBUTTONDOWN, MK_RBUTTON},
          {A, WM_MOUSEMOVE, MK_RBUTTON},
          {A, WM_RBUTTONUP, 0}}},
    };
    for (const Case& c : cases) {
        Window main = WindowCreateMain(RecordAll, "input");
        ASSERT_NE(main, nullptr) << c.name;
        Window child = WindowCreateChild(main, RecordAll, 100, 100, 40, 30, 0);
        ASSERT_NE(child, nullptr) << c.name;
        Window who[] = {main, child};
        // Must come after both windows exist, so that messages from creating them do not count as
        // the result of a step.
        got.clear();
        for (const Step& s : c.steps) {
            // Keys and mouse enter by different calls. The mouse point is a fixed 5, 5 because
            // these cases compare windows, messages and wParam but no coordinates.
            if (s.message == WM_KEYDOWN || s.message == WM_KEYUP)
                WindowNoteKey(who[s.to], s.message, (uint32_t)s.keys);
            else
                WindowNoteMouse(who[s.to], s.message, s.keys, 5, 5);
        }
        // Both lists are turned into text, so a failure prints the two whole sequences side by
        // side, including their order and any surplus message.
        std::string want, saw;
        for (const Seen& e : c.expected)
            want += std::to_string(e.at) + ":" + std::to_string(e.message) + "/" +
                    std::to_string(e.wParam) + " ";
        // A window other than main is printed as B, which is enough here since the child is the
        // only other one.
        for (const Got& g : got)
            saw += std::to_string(g.window == main ? A : B) + ":" + std::to_string(g.message) +
                   "/" + std::to_string(g.wParam) + " ";
        EXPECT_EQ(saw, want) << c.name << " (window:message/wParam)";
        WindowDestroy(main);
    }
}

TEST(WindowInput, BringingAWindowToTheTopChangesTheStackingOfItsSiblingsOnly) {
    Window main = WindowCreateMain(RecordAll, "input");
    ASSERT_NE(main, nullptr);
    Window a = WindowCreateChild(main, RecordAll, 0, 0, 40, 30, 1);
    Window b = WindowCreateChild(main, RecordAll, 10, 10, 40, 30, 1);
    Window c = WindowCreateChild(main, RecordAll, 20, 20, 40, 30, 1);
    Window inner = WindowCreateChild(a, RecordAll, 1, 1, 5, 5, 0);
    ASSERT_TRUE(a && b && c && inner);
    // One slot more than there are children, so a surplus child would not be hidden by a full
    // array.
    Window top[4] = {};
    ASSERT_EQ(WindowListChildren(main, top, 4), 3);
    EXPECT_EQ(top[0], c) << "the newest is on top";
    // The order from the top was c, b, a. Raising a gives a, c, b: the two others move down but
    // keep their order between themselves.
    EXPECT_EQ(WindowBringToTop(a), 0);
    ASSERT_EQ(WindowListChildren(main, top, 4), 3);
    EXPECT_EQ(top[0], a);
    EXPECT_EQ(top[1], c);
    EXPECT_EQ(top[2], b);
    // Listing the children of a shows that inner still belongs to it; the check on main's three
    // children above shows that it did not become one of those.
    ASSERT_EQ(WindowListChildren(a, top, 4), 1);
    EXPECT_EQ(top[0], inner) << "its own child goes along";
    EXPECT_EQ(WindowBringToTop(nullptr), -1);
    WindowDestroy(main);
}
} // namespace
