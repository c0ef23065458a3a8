// Rendering at 3840 x 2160: building the play picture for 32 keyboards when play mode starts,
// and the repaint when the pen enters a new cell (target: median below 2 ms). Headless main
// window; the time is the drawing itself, as the layer then only shows the changed area.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "palet/palet.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "render/render.h"
#include "system/system_state.h"

namespace {
const int32_t kWidth = 3840, kHeight = 2160;

struct PaintArgs {
    int32_t id, x, y;
    bool whole; // paint the whole play picture, as on entering play mode
} args;

LResult Proc(Window w, uint32_t message, WParam, LParam) {
    if (message != WM_PAINT) return 0;
    if (args.whole)
        PaintPlaySurface(w);
    else
        PaintPlayCell(w, args.id, args.x, args.y, 1);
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
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["cells"] = 32.0 * cols * rows;
    Teardown(w);
}
BENCHMARK(BM_BuildPlaySurfaces)
    ->Args({12, 4})
    ->Args({24, 16})
    ->Args({120, 60})
    ->Unit(benchmark::kMillisecond);

// The pen moves from one cell into the next, back and forth.
void BM_HighlightNewCell(benchmark::State& state) {
    Window w = Setup(12, 4);
    BuildPlaySurfaces(w);
    PaletGeometry g;
    PaletGetGeometry(10, &g);
    int32_t xs[2] = {g.SX + (int32_t)g.cellWidth / 2, g.SX + (int32_t)(g.cellWidth * 3) / 2};
    args = PaintArgs{10, xs[0], g.SY + (int32_t)g.cellHeight / 2, false};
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
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
    Teardown(w);
}
BENCHMARK(BM_HighlightNewCell)->Unit(benchmark::kMicrosecond);

// For comparison: the whole play picture copied to the window (entering play mode, a picture
// rebuilt). A lifted pen no longer costs this: only the old highlight is put back.
void BM_FullScreenCopy(benchmark::State& state) {
    Window w = Setup(12, 4);
    BuildPlaySurfaces(w);
    args = PaintArgs{0, 0, 0, true};
    for (auto _ : state) {
        WindowInvalidate(w);
        WindowUpdate(w);
    }
    Teardown(w);
}
BENCHMARK(BM_FullScreenCopy)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
