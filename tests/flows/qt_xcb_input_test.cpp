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

} // namespace
