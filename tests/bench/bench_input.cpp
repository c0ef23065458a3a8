// From a pen packet to the note's bytes at the output device: the whole road of one sample in
// play mode (packet ring, WT_PACKET through the main window to the play mode handler, hit test,
// play engine, channel layer, device send), measured at a capture device.
//
// Reports the microseconds from queueing the packet to the arrival of the note-on at the device:
// median and 99th percentile over all iterations (target: p99 below 100).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "app/flow_harness.h"
#include "app/main_window.h"
#include "app/start_menu.h"
#include "palet/palet.h"
#include "platform/clock.h"
#include "platform/pen.h"
#include "platform/qt/qt_layer.h"
#include "platform/test_hooks.h"
#include "platform/ui.h"
#include "support/capture_device.h"

namespace {

// Microseconds at which the last note-on arrived, or 0.
uint64_t LastNoteOnTime() {
    uint64_t at = 0;
    for (const CapturedMessage& m : CaptureMessages())
        if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0)
            at = m.microseconds;
    return at;
}

// Median and 99th percentile of the latencies into the benchmark's counters.
void ReportLatencies(benchmark::State& state, std::vector<double>* latencies) {
    if (latencies->empty()) {
        state.SkipWithError("no note-on reached the device");
        return;
    }
    std::sort(latencies->begin(), latencies->end());
    state.counters["median_us"] = (*latencies)[latencies->size() / 2];
    state.counters["p99_us"] =
        (*latencies)[std::min(latencies->size() - 1, latencies->size() * 99 / 100)];
    state.counters["samples"] = (double)latencies->size();
}

void BM_PenPacketToNoteOn(benchmark::State& state) {
    FlowHarness h;
    PenSetDevicePresent(1); // pressure play: the tablet plays, the mouse does not
    h.dialogSteps = {ChoosePlayMode(8), Click(IDC_START_PLAY)}; // the guitar sample
    h.Start();
    h.Pump();
    int32_t ids[PALET_MAX];
    PaletGeometry g{};
    if (MainWindowMode() != 2 || PaletListIds(ids, PALET_MAX) == 0 ||
        PaletGetGeometry(ids[0], &g) != 0) {
        state.SkipWithError("play mode did not start");
        return;
    }
    int32_t x = g.SX + g.WIDTH / 2;
    int32_t y = g.SY + g.HEIGHT / 2;
    std::vector<double> latencies;
    latencies.reserve(1 << 20);
    for (auto _ : state) {
        InputSample down{x, y, 600, 0, 0, 0, INPUT_PEN};
        uint64_t start = ClockMicroseconds();
        PenQueueSample(&down);
        WindowDispatchPosted();
        state.PauseTiming();
        uint64_t at = LastNoteOnTime();
        if (at >= start) latencies.push_back((double)(at - start));
        InputSample up{x, y, 0, 0, 0, 0, INPUT_PEN};
        PenQueueSample(&up); // same point: the note ends at once
        WindowDispatchPosted();
        CaptureClear();
        state.ResumeTiming();
    }
    ReportLatencies(state, &latencies);
    PenSetDevicePresent(0);
}
BENCHMARK(BM_PenPacketToNoteOn)->Iterations(20000)->Unit(benchmark::kMicrosecond);

// The same road from the toolkit's side: a tablet press sent to the main window's widget as Qt
// delivers it, through the Qt layer's packet queue and the posted WT_PACKET, to the note-on at
// the device. Needs a display (QT_QPA_PLATFORM=offscreen will do).
void BM_TabletEventToNoteOn(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "bench_input";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr && PlatformUiInit(&argc, argv) != 0) {
        state.SkipWithError("no display for the user-interface layer");
        return;
    }
    QPointingDevice pen(
        "bench pen", 77, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    FlowHarness h;
    PenSetDevicePresent(1);
    h.dialogSteps = {ChoosePlayMode(8), Click(IDC_START_PLAY)}; // the guitar sample
    h.Start();
    for (int i = 0; i < 20; i++) {
        QCoreApplication::processEvents();
        h.Pump();
    }
    int32_t ids[PALET_MAX];
    PaletGeometry g{};
    QWidget* widget = QtWidgetOf(h.window);
    if (MainWindowMode() != 2 || widget == nullptr || PaletListIds(ids, PALET_MAX) == 0 ||
        PaletGetGeometry(ids[0], &g) != 0) {
        state.SkipWithError("play mode did not start");
        return;
    }
    QPointF at(g.SX + g.WIDTH / 2, g.SY + g.HEIGHT / 2);
    QPointF global = widget->mapToGlobal(at);
    std::vector<double> latencies;
    latencies.reserve(1 << 20);
    for (auto _ : state) {
        QTabletEvent press(QEvent::TabletPress, &pen, at, global, 0.6, 0, 0, 0, 0, 0,
                           Qt::NoModifier, Qt::LeftButton, Qt::LeftButton);
        uint64_t start = ClockMicroseconds();
        QApplication::sendEvent(widget, &press);
        QCoreApplication::processEvents();
        WindowDispatchPosted();
        state.PauseTiming();
        uint64_t arrived = LastNoteOnTime();
        if (arrived >= start) latencies.push_back((double)(arrived - start));
        QTabletEvent release(QEvent::TabletRelease, &pen, at, global, 0.0, 0, 0, 0, 0, 0,
                             Qt::NoModifier, Qt::LeftButton, Qt::NoButton);
        QApplication::sendEvent(widget, &release);
        // Let the repaint of the released cell finish, as it does between two pen samples
        // (a tablet reports every 5 ms or so), so the next press meets an idle event loop.
        for (int i = 0; i < 3; i++) {
            QCoreApplication::processEvents();
            WindowDispatchPosted();
        }
        CaptureClear();
        state.ResumeTiming();
    }
    ReportLatencies(state, &latencies);
    PenSetDevicePresent(0);
}
BENCHMARK(BM_TabletEventToNoteOn)->Iterations(5000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
