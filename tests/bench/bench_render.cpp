// Rendering at 3840 x 2160: building the play picture for 32 keyboards when play mode starts,
// the program's paint when the pen enters a new cell, and what the user waits for after each
// kind of pen event: the program's paint into the window picture plus the toolkit's repaint of
// the widget (Qt's offscreen platform, a screen of the same size). Next to each, the floor of the
// same run: a plain memcpy of as many pixels as the toolkit repainted for that event.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPaintEvent>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "palet/palet.h"
#include "platform/qt/qt_layer.h"
#include "platform/surface.h"
#include "platform/ui.h"
#include "platform/window.h"
#include "render/render.h"
#include "system/system_state.h"

namespace {
const int32_t kWidth = 3840, kHeight = 2160;

struct PaintArgs {
    int32_t id, x, y;
    int sounding;
    bool whole; // paint the whole play picture, as on entering play mode
} args;

LResult Proc(Window w, uint32_t message, WParam, LParam) {
    if (message != WM_PAINT) return 0;
    if (args.whole)
        PaintPlaySurface(w);
    else
        PaintPlayCell(w, args.id, args.x, args.y, args.sounding);
    return 0;
}

// 32 keyboards in an 8 x 4 grid covering the screen, cols x rows cells each, overlapping their
// right neighbour by a tenth so that the visible regions are not plain rectangles.
Window Setup(uint32_t cols, uint32_t rows) {
    SystemStateReset();
    PaletResetAll();
    ScreenSetSize(kWidth, kHeight);
    SetScreenAndPressure({kWidth, kHeight}, 1023);
    Window w = WindowCreateMain(Proc, "Sorvane");
    int32_t kw = kWidth / 8, kh = kHeight / 4;
    for (int i = 0; i < 32; i++) {
        int32_t x = (i % 8) * kw, y = (i / 8) * kh;
        int32_t width = std::min(kw + kw / 10, kWidth - x);
        int32_t id = PaletCreate(x, y, width, kh, nullptr);
        SoundPalet* p = PaletGet(id);
        GridArrange(&p->geometry, (int16_t)x, (int16_t)y, width, kh, cols, rows, 0);
        p->geometry.TLCOL = 0x204080 + (uint32_t)i * 0x030201;
        p->geometry.BKCOL = 0x101010;
    }
    WindowSetFocus(w);
    return w;
}

void Teardown(Window w) {
    FreePlaySurfaces();
    WindowDestroy(w);
    PaletResetAll();
    SystemStateReset();
}

double Median(std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double P99(std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

void BM_BuildPlaySurfaces(benchmark::State& state) {
    uint32_t cols = (uint32_t)state.range(0), rows = (uint32_t)state.range(1);
    Window w = Setup(cols, rows);
    std::vector<double> ms;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        int r = BuildPlaySurfaces(w);
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(r);
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        state.PauseTiming();
        FreePlaySurfaces();
        state.ResumeTiming();
    }
    state.counters["median_ms"] = Median(ms);
    state.counters["cells"] = 32.0 * cols * rows;
    Teardown(w);
}
BENCHMARK(BM_BuildPlaySurfaces)
    ->Args({12, 4})
    ->Args({24, 16})
    ->Args({120, 60})
    ->Unit(benchmark::kMillisecond);

// The pen moves from one cell into the next, back and forth: the program's paint alone.
void BM_HighlightNewCell(benchmark::State& state) {
    Window w = Setup(12, 4);
    BuildPlaySurfaces(w);
    PaletGeometry g;
    PaletGetGeometry(10, &g);
    int32_t xs[2] = {g.SX + (int32_t)g.cellWidth / 2, g.SX + (int32_t)(g.cellWidth * 3) / 2};
    args = PaintArgs{10, xs[0], g.SY + (int32_t)g.cellHeight / 2, 1, false};
    WindowInvalidate(w);
    WindowUpdate(w);
    std::vector<double> ms;
    int k = 1;
    for (auto _ : state) {
        args.x = xs[k];
        k ^= 1;
        auto t0 = std::chrono::steady_clock::now();
        WindowInvalidate(w);
        WindowUpdate(w);
        auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    state.counters["median_ms"] = Median(ms);
    state.counters["p99_ms"] = P99(ms);
    Teardown(w);
}
BENCHMARK(BM_HighlightNewCell)->Unit(benchmark::kMicrosecond);

// For comparison: the whole play picture painted into the window (entering play mode, a picture
// rebuilt).
void BM_FullScreenPaint(benchmark::State& state) {
    Window w = Setup(12, 4);
    BuildPlaySurfaces(w);
    args = PaintArgs{0, 0, 0, 0, true};
    for (auto _ : state) {
        WindowInvalidate(w);
        WindowUpdate(w);
    }
    Teardown(w);
}
BENCHMARK(BM_FullScreenPaint)->Unit(benchmark::kMillisecond);

// ---- Through the toolkit ----

// Counts the pixels the toolkit repaints: the area of every paint event's region.
class PaintCounter : public QObject {
  public:
    int64_t points = 0; // logical pixels
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                points += (int64_t)r.width() * r.height();
        return false;
    }
};

// The offscreen platform with one screen of the benchmark's size.
bool StartToolkit() {
    if (QApplication::instance() != nullptr) return true;
    static std::string config = "/tmp/sorvane-bench-screen-" + std::to_string(getpid()) + ".json";
    FILE* f = fopen(config.c_str(), "w");
    if (f == nullptr) return false;
    fprintf(f,
            "{\"screens\": [{\"name\": \"bench\", \"x\": 0, \"y\": 0, \"width\": %d, "
            "\"height\": %d, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}\n",
            kWidth, kHeight);
    fclose(f);
    std::string platform = "offscreen:configfile=" + config;
    setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    static int argc = 1;
    static char name[] = "bench_render";
    static char* argv[] = {name, nullptr};
    bool started = PlatformUiInit(&argc, argv) == 0;
    unlink(config.c_str()); // read when the platform started
    return started;
}

// Microseconds of a memcpy of n 32-bit pixels (median of a few).
double MemcpyMicroseconds(int64_t n) {
    if (n <= 0) return 0;
    static std::vector<uint32_t> from, to;
    if ((int64_t)from.size() < n) {
        from.assign((size_t)n, 0xFF102030u);
        to.assign((size_t)n, 0);
    }
    std::vector<double> us;
    for (int i = 0; i < 31; i++) {
        auto t0 = std::chrono::steady_clock::now();
        memcpy(to.data(), from.data(), (size_t)n * sizeof(uint32_t));
        benchmark::ClobberMemory();
        auto t1 = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    return Median(us);
}

enum EventKind { kCellChange = 0, kRelease = 1, kHover = 2, kFarCells = 3 };

// One kind of pen event, from the program's paint to the toolkit's repaint of the widget.
//   cell change: a held note moves into the next cell;
//   release: the pen lifts from a lit cell;
//   hover: the pen moves with no note held;
//   far cells: the highlight jumps between two cells at opposite corners of the screen.
void BM_EventOnScreen(benchmark::State& state) {
    if (!StartToolkit()) {
        state.SkipWithError("no offscreen platform");
        return;
    }
    EventKind kind = (EventKind)state.range(0);
    Window w = Setup(12, 4);
    QWidget* widget = QtWidgetOf(w);
    if (widget == nullptr || BuildPlaySurfaces(w) != 0) {
        state.SkipWithError("no widget or no play picture");
        Teardown(w);
        return;
    }
    for (int i = 0; i < 5; i++)
        QCoreApplication::processEvents();
    args = PaintArgs{0, 0, 0, 0, true};
    WindowInvalidate(w);
    WindowUpdate(w);
    QCoreApplication::processEvents();
    args.whole = false;
    PaletGeometry g, far;
    PaletGetGeometry(10, &g);
    PaletGetGeometry(32, &far);
    int32_t y = g.SY + (int32_t)g.cellHeight / 2;
    int32_t xs[2] = {g.SX + (int32_t)g.cellWidth / 2, g.SX + (int32_t)(g.cellWidth * 3) / 2};
    PaintCounter counter;
    widget->installEventFilter(&counter);
    std::vector<double> us;
    int64_t points = 0, events = 0;
    int k = 0;
    auto step = [&](int32_t id, int32_t x, int32_t yy, int sounding) {
        args.id = id;
        args.x = x;
        args.y = yy;
        args.sounding = sounding;
        WindowInvalidate(w);
        WindowUpdate(w);
        QCoreApplication::processEvents();
    };
    for (auto _ : state) {
        state.PauseTiming();
        // The state before the event.
        if (kind == kRelease) step(10, xs[0], y, 1);
        k ^= 1;
        counter.points = 0;
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        switch (kind) {
        case kCellChange:
            step(10, xs[k], y, 1);
            break;
        case kRelease:
            step(10, xs[0], y, 0);
            break;
        case kHover:
            step(10, xs[k], y, 0);
            break;
        case kFarCells:
            if (k)
                step(10, xs[0], y, 1);
            else
                step(32, far.SX + far.WIDTH - (int32_t)far.cellWidth / 2,
                     far.SY + far.HEIGHT - (int32_t)far.cellHeight / 2, 1);
            break;
        }
        auto t1 = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        points += counter.points;
        events++;
    }
    widget->removeEventFilter(&counter);
    double ratio = widget->devicePixelRatioF();
    double perEvent = events ? (double)points / (double)events * ratio * ratio : 0;
    state.counters["median_us"] = Median(us);
    state.counters["p99_us"] = P99(us);
    state.counters["repainted_px"] = perEvent;
    state.counters["floor_us"] = MemcpyMicroseconds((int64_t)perEvent);
    state.counters["screen_memcpy_us"] = MemcpyMicroseconds((int64_t)kWidth * kHeight);
    Teardown(w);
}
BENCHMARK(BM_EventOnScreen)
    ->ArgName("cell_change")
    ->Arg(kCellChange)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EventOnScreen)->ArgName("release")->Arg(kRelease)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EventOnScreen)->ArgName("hover")->Arg(kHover)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EventOnScreen)->ArgName("far_cells")->Arg(kFarCells)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
