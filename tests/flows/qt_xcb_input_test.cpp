// The Qt layer on a real X server (the CTest entry QtXcbInput runs this under under_xvfb.sh;
// under any other platform these tests are skipped): pointer moves that queue up while the
// program is busy all reach the window procedure, so a fast slide plays every cell it crosses.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWidget>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/qt/qt_layer.h"
#include "platform/ui.h"
#include "platform/window.h"
#include "qt_flow_environment.h"
#include "xtest_pointer.h"

namespace {

std::vector<LParam> xcbMoves; // lParam of every WM_MOUSEMOVE, in order

LResult XcbMoveProc(Window w, uint32_t message, WParam wParam, LParam lParam) {
    if (message == WM_MOUSEMOVE) xcbMoves.push_back(lParam);
    return WindowDefaultProc(w, message, wParam, lParam);
}

// Lets the toolkit run until pred holds or ms have passed.
template <typename Pred> bool SpinUntil(Pred pred, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class QtXcbInput : public ::testing::Test {
  protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the X platform (the CTest entry QtXcbInput runs it so)";
        ASSERT_TRUE(XTestPointerOpen()) << "no connection to the X server with its test extension";
        xcbMoves.clear();
        main_ = WindowCreateMain(XcbMoveProc, "Sorvane");
        ASSERT_NE(main_, nullptr);
        QWidget* widget = QtWidgetOf(main_);
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(SpinUntil([widget] { return widget->isVisible(); }, 5000));
        // The pointer is over the window once a move of the test's own arrives there.
        ASSERT_TRUE(SpinUntil(
            [] {
                XTestPointerMove(200, 200);
                XTestPointerSync();
                return !xcbMoves.empty();
            },
            5000))
            << "no pointer move reached the main window";
    }
    void TearDown() override {
        if (main_) WindowDestroy(main_);
        QCoreApplication::processEvents();
        XTestPointerClose();
    }
    Window main_ = nullptr;
};

TEST_F(QtXcbInput, MovesQueuedWhileTheProgramIsBusyAllArriveInOrder) {
    constexpr int kMoves = 200;
    xcbMoves.clear();
    // The X server has taken every move before the toolkit runs again: they all wait in the
    // program's queue at once, as a burst of pen moves does behind a slow paint.
    for (int i = 0; i < kMoves; ++i)
        XTestPointerMove(100 + i, 300 + (i % 7));
    XTestPointerSync();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    SpinUntil([] { return xcbMoves.size() >= (size_t)kMoves; }, 5000);
    SpinUntil([] { return false; }, 100); // and none more than that
    ASSERT_EQ(xcbMoves.size(), (size_t)kMoves) << "moves were merged or lost on the way";
    for (int i = 0; i < kMoves; ++i) {
        EXPECT_EQ(PointParamX(xcbMoves[(size_t)i]), 100 + i) << "move " << i;
        EXPECT_EQ(PointParamY(xcbMoves[(size_t)i]), 300 + (i % 7)) << "move " << i;
    }
}

// Where a press lands, to the device pixel, at any scale factor (the CTest entry QtXcbHiDpiInput
// runs this at 2): the pixel a window's picture shows is the window's, and the toolkit's rounding
// to logical pixels moves no edge. A keyboard's sizing edge is its last drawn pixels.
struct Press {
    Window window;
    int32_t x, y;
};
std::vector<Press> xcbPresses;
LResult XcbPressProc(Window w, uint32_t message, WParam wParam, LParam lParam) {
    if (message == WM_LBUTTONDOWN)
        xcbPresses.push_back(Press{w, PointParamX(lParam), PointParamY(lParam)});
    return WindowDefaultProc(w, message, wParam, lParam);
}

TEST_F(QtXcbInput, APressBelongsToTheWindowThatShowsItsDevicePixel) {
    Window child = WindowCreateChild(main_, XcbPressProc, 100, 100, 100, 50, 0);
    ASSERT_NE(child, nullptr);
    WindowSetProc(main_, XcbPressProc);
    QWidget* widget = QtWidgetOf(child);
    ASSERT_TRUE(SpinUntil([widget] { return widget->isVisible(); }, 5000));
    const double ratio = QtWidgetOf(main_)->devicePixelRatioF();
    const int r = (int)ratio;
    ASSERT_EQ((double)r, ratio) << "a whole device pixel ratio";
    struct Case {
        const char* name;
        int deviceX; // on the row through the child's middle
        bool inChild;
        int32_t x; // logical, in the client of the window pressed
    } cases[] = {
        {"the last device pixel left of the child", 100 * r - 1, false, 99},
        {"the child's first device pixel", 100 * r, true, 0},
        {"the child's last device pixel", 200 * r - 1, true, 99},
        {"the first device pixel right of it", 200 * r, false, 200},
    };
    const int deviceY = 125 * r;
    for (const Case& c : cases) {
        xcbPresses.clear();
        XTestPointerMove(c.deviceX, deviceY);
        XTestPointerButton(1, true);
        XTestPointerButton(1, false);
        XTestPointerSync();
        ASSERT_TRUE(SpinUntil([] { return !xcbPresses.empty(); }, 5000)) << c.name;
        SpinUntil([] { return false; }, 50);
        ASSERT_EQ(xcbPresses.size(), 1u) << c.name;
        EXPECT_EQ(xcbPresses[0].window, c.inChild ? child : main_) << c.name;
        EXPECT_EQ(xcbPresses[0].x, c.x) << c.name;
        EXPECT_EQ(xcbPresses[0].y, c.inChild ? 25 : 125) << c.name;
    }
    WindowSetProc(main_, XcbMoveProc);
}

// A double click is two presses for the program: the X platform delivers its second press as
// the double click's event alone.
TEST_F(QtXcbInput, ADoubleClickPressesTwice) {
    WindowSetProc(main_, XcbPressProc);
    xcbPresses.clear();
    XTestPointerMove(300, 200);
    for (int click = 0; click < 2; click++) {
        XTestPointerButton(1, true);
        XTestPointerButton(1, false);
    }
    XTestPointerSync();
    SpinUntil([] { return xcbPresses.size() >= 2; }, 5000);
    SpinUntil([] { return false; }, 50);
    EXPECT_EQ(xcbPresses.size(), 2u);
    WindowSetProc(main_, XcbMoveProc);
}

} // namespace
