// From a pen packet to the note's bytes at the output device: the whole road of one sample in
// play mode (packet ring, WT_PACKET through the main window to the play mode handler, hit test,
// play engine, channel layer, device send), measured at a capture device.
//
// Reports the microseconds from queueing the packet to the arrival of the note-on at the device:
// median and 99th percentile over all iterations (target: p99 below 100).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "app/main_window.h"
#include "app/start_menu.h"
#include "app_flow/flow_harness.h"
#include "palet/palet.h"
#include "platform/clock.h"
#include "platform/tablet.h"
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
        PenPacket down{0, 1, x, y, 600, 0, 0, 0};
        uint64_t start = ClockMicroseconds();
        PenQueuePacket(&down);
        WindowDispatchPosted();
        state.PauseTiming();
        uint64_t at = LastNoteOnTime();
        if (at >= start) latencies.push_back((double)(at - start));
        PenPacket up{0, 0, x, y, 0, 0, 0, 0};
        PenQueuePacket(&up); // same point: the note ends at once
        WindowDispatchPosted();
        CaptureClear();
        state.ResumeTiming();
    }
    if (latencies.empty()) {
        state.SkipWithError("no note-on reached the device");
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_us"] = latencies[latencies.size() / 2];
    state.counters["p99_us"] =
        latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    state.counters["samples"] = (double)latencies.size();
    PenSetDevicePresent(0);
}
BENCHMARK(BM_PenPacketToNoteOn)->Iterations(20000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
