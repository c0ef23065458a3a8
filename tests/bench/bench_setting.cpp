// Setting mode at 3840 x 2160: one step of dragging a keyboard window across the screen,
// including the repaint the step causes (target: median below 4 ms, so a 240 Hz pointer is
// followed), headless and through the Qt layer's widgets; and rebuilding the picture of a
// screen-sized keyboard of 120 x 60 cells after a resize (target: below 16 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <vector>

#include "palet/palet.h"
#include "platform/qt/qt_layer.h"
#include "platform/ui.h"
#include "platform/window.h"
#include "render/render.h"
#include "setting/setting_mode.h"
#include "system/messages.h"
#include "system/system_state.h"

namespace {
// Counts the paint events the toolkit delivers to a widget.
class PaintCounter : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) paints++;
        return false;
    }
};

const int32_t kWidth = 3840, kHeight = 2160;

// The main window of setting mode without the rest of the program.
LResult MainProc(Window w, uint32_t message, WParam wParam, LParam lParam) {
    if (SettingModeHandler(w, message, wParam, lParam) == 1) return 0;
    return WindowDefaultProc(w, message, wParam, lParam);
}

Window Setup() {
    SystemStateReset();
    PaletResetAll();
    SettingModeReset();
    ScreenSetSize(kWidth, kHeight);
    SetScreenAndPressure({kWidth, kHeight}, 1023);
    Window main = WindowCreateMain(MainProc, "Sorvane");
    if (main == nullptr) return nullptr;
    WindowSetRect(main, 0, 0, kWidth, kHeight);
    if (BuildBackground(main) != 0) return nullptr;
    WindowSend(main, UM_ENTER_MODE, 0, 0);
    WindowUpdate(main);
    return main;
}

void Teardown(Window main) {
    WindowSend(main, UM_CLEAR_MODE, 0, 0);
    FreeBackground();
    WindowDestroy(main);
    PaletResetAll();
    SystemStateReset();
}

void Report(benchmark::State& state, std::vector<double>* ms) {
    if (ms->empty()) return;
    std::sort(ms->begin(), ms->end());
    state.counters["median_ms"] = (*ms)[ms->size() / 2];
    state.counters["p99_ms"] = (*ms)[ms->size() * 99 / 100];
}

// Moves the keyboard by one pointer step (16 pixels right, 9 down, wrapping at the screen's
// edges) and runs the paints it causes; qt also lets the toolkit repaint its widgets.
void MoveSteps(benchmark::State& state, Window main, Window keyboard, bool qt) {
    const int32_t w = 800, h = 450;
    int32_t x = 0, y = 0;
    std::vector<double> ms;
    ms.reserve(1 << 16);
    QWidget* mainWidget = qt ? QtWidgetOf(main) : nullptr;
    QWidget* keyboardWidget = qt ? QtWidgetOf(keyboard) : nullptr;
    PaintCounter mainPaints, keyboardPaints;
    if (mainWidget != nullptr && keyboardWidget != nullptr) {
        mainWidget->installEventFilter(&mainPaints);
        keyboardWidget->installEventFilter(&keyboardPaints);
    }
    for (auto _ : state) {
        x = (x + 16) % (kWidth - w);
        y = (y + 9) % (kHeight - h);
        auto t0 = std::chrono::steady_clock::now();
        WindowSetRect(keyboard, x, y, w, h);
        WindowUpdate(main);
        WindowUpdate(keyboard);
        // The toolkit repaints what the move uncovered of the main widget, from the main
        // window's picture; the keyboard widget's pixels it moves without a paint.
        if (mainWidget != nullptr) QCoreApplication::processEvents();
        auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    Report(state, &ms);
    if (mainWidget != nullptr && keyboardWidget != nullptr) {
        mainWidget->removeEventFilter(&mainPaints);
        keyboardWidget->removeEventFilter(&keyboardPaints);
        // The time includes the toolkit's paints, counted here.
        state.counters["main_paints_per_step"] = (double)mainPaints.paints / (double)ms.size();
        state.counters["keyboard_paints_per_step"] =
            (double)keyboardPaints.paints / (double)ms.size();
    }
    PaletGeometry g{};
    if (PaletGetGeometry(1, &g) != 0 || g.SX != x || g.SY != y)
        state.SkipWithError("the keyboard did not follow its window");
}

void BM_MoveKeyboardWindow(benchmark::State& state) {
    Window main = Setup();
    if (main == nullptr || CreateKeyboardFromDrag(main, 0, 0, 800, 450) != 0) {
        state.SkipWithError("setting mode did not start");
        return;
    }
    MoveSteps(state, main, KeyboardWindow(1), false);
    Teardown(main);
}
BENCHMARK(BM_MoveKeyboardWindow)->Iterations(5000)->Unit(benchmark::kMicrosecond);

// The same through the Qt layer (QT_QPA_PLATFORM=offscreen will do): the widgets move and
// repaint as on screen.
void BM_MoveKeyboardWidget(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "bench_setting";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr && PlatformUiInit(&argc, argv) != 0) {
        state.SkipWithError("no display for the user-interface layer");
        return;
    }
    Window main = Setup();
    QWidget* widget = main ? QtWidgetOf(main) : nullptr;
    if (widget == nullptr || CreateKeyboardFromDrag(main, 0, 0, 800, 450) != 0) {
        state.SkipWithError("setting mode did not start");
        return;
    }
    // Out of full screen, so that the widget may be larger than the offscreen screen.
    widget->showNormal();
    widget->setGeometry(0, 0, kWidth, kHeight);
    for (int i = 0; i < 5; i++)
        QCoreApplication::processEvents();
    state.counters["widget_w"] = widget->width();
    state.counters["widget_h"] = widget->height();
    MoveSteps(state, main, KeyboardWindow(1), true);
    Teardown(main);
    PlatformUiShutdown();
}
BENCHMARK(BM_MoveKeyboardWidget)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// A resize of a screen-sized keyboard of 120 x 60 cells: its picture is freed and drawn again.
void BM_RebuildKeyboardPicture(benchmark::State& state) {
    Window main = Setup();
    if (main == nullptr || CreateKeyboardFromDrag(main, 0, 0, kWidth, kHeight) != 0) {
        state.SkipWithError("setting mode did not start");
        return;
    }
    SoundPalet* p = PaletGet(1);
    GridArrange(&p->geometry, 0, 0, kWidth, kHeight, 120, 60, 0);
    Window keyboard = KeyboardWindow(1);
    // Setting mode's own picture stays in its record; the loop frees and draws one of its own.
    Surface picture = nullptr;
    Bitmap bitmap = nullptr;
    std::vector<double> ms;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        FreeKeyboardSurface(picture, bitmap);
        int r = BuildKeyboardSurface(keyboard, 1, &picture, &bitmap);
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(r);
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    FreeKeyboardSurface(picture, bitmap);
    Report(state, &ms);
    state.counters["cells"] = (double)p->geometry.WCNT * p->geometry.HCNT;
    Teardown(main);
}
BENCHMARK(BM_RebuildKeyboardPicture)->Iterations(100)->Unit(benchmark::kMillisecond);

// The floor of the rebuild in the same run: a fresh screen of 32-bit pixels written twice, once
// for the keyboard's background and once for its cells, which is what any drawing of it costs.
void BM_RebuildFloorTwoScreenFills(benchmark::State& state) {
    std::vector<double> ms;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::vector<uint32_t> px((size_t)kWidth * kHeight, 0xFF000000u);
        std::fill(px.begin(), px.end(), 0xFF808080u);
        benchmark::DoNotOptimize(px.data());
        benchmark::ClobberMemory();
        auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    Report(state, &ms);
}
BENCHMARK(BM_RebuildFloorTwoScreenFills)->Iterations(100)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
