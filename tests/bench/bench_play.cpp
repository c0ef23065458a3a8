// Figures of the play engine: time per input packet for a pen moving over 32 keyboards into a
// device that discards everything, with and without the hit test, and the number of heap
// allocations the user-interface thread made on that path (expected 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "midi/midi_port.h"
#include "palet/palet.h"
#include "platform/midi.h"
#include "platform/window.h"
#include "play/play_engine.h"
#include "support/null_device.h"
#include "system/system_state.h"

// Counts allocations of the thread that measures; other threads (the timer thread posting) do
// not count.
namespace {
thread_local bool countAllocations = false;
thread_local uint64_t allocations = 0;
} // namespace

void* operator new(std::size_t size) {
    if (countAllocations) ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

const MidiOutDriver kNullDriver = NullMidiDriver("Null");

LResult IgnoreProc(Window, uint32_t, WParam, LParam) {
    return 0;
}

struct Packet {
    int16_t x, y;
    uint32_t pressure;
    int32_t id;
};

struct PlayBench {
    MidiPort port = nullptr;
    Window window = nullptr;
    std::vector<Packet> path;
    LResult (*proc)(Window, uint32_t, WParam, LParam) = nullptr;

    // 32 keyboards of 128 x 192 pixels covering a 1024 x 768 screen, options varied, channels
    // shared in pairs; a pen path of 8192 packets sweeping the whole screen with varying
    // pressure and a lift every 97 packets.
    PlayBench() {
        SetScreenAndPressure({1024, 768}, 1023);
        MidiOutSetSystemDevicesEnabled(0);
        int device = MidiOutAddDevice(&kNullDriver);
        SetMidiDevice(device, "Null", 4);
        SetSoundSource(SRC_GS);
        for (int k = 0; k < 32; ++k) {
            int32_t id = PaletCreate((k % 8) * 128, (k / 8) * 192, 128, 192, nullptr);
            SoundPalet* p = PaletGet(id);
            p->PLTOPT = (k % 2) ? (uint32_t)PLTOPT_SLIDE : 0u;
            p->arrangement.noteCols = 4;
            p->arrangement.noteRows = 6;
            p->noteRange.BASENOTE = 36 + k;
            p->geometry.ORDER = 1 + k % 16;
            p->midiInfo.EFONOFF = (k % 3 == 0)   ? (EF_EXPRESSION | EF_PITCH_BEND)
                                  : (k % 3 == 1) ? EF_PITCH_BEND
                                                 : EF_EXPRESSION;
            p->midiInfo.RELTIME = 1 + k % 3;
            PaletRecompute(id);
        }
        OpenPlayPort(&port);
        SendKeyboardSetup(port);
        window = WindowCreateVirtual(IgnoreProc);
        for (int i = 0; i < 8192; ++i) {
            double t = i / 8192.0 * 2 * M_PI;
            Packet p;
            p.x = (int16_t)(512 + 510 * std::sin(3 * t));
            p.y = (int16_t)(384 + 382 * std::sin(5 * t + 0.5));
            p.pressure = (i % 97 == 96) ? 0 : (uint32_t)(300 + 700 * std::fabs(std::sin(11 * t)));
            p.id = PaletHitTest(p.x, p.y);
            path.push_back(p);
        }
    }
};

PlayBench& Bench() {
    static PlayBench bench;
    return bench;
}

void RunPath(benchmark::State& state, bool hitTest) {
    PlayBench& b = Bench();
    size_t i = 0;
    allocations = 0;
    for (auto _ : state) {
        const Packet& p = b.path[i];
        countAllocations = true;
        int32_t id = hitTest ? PaletHitTest(p.x, p.y) : p.id;
        PlayPoint(b.window, b.port, id, p.x, p.y, p.pressure);
        countAllocations = false;
        if (++i == b.path.size()) {
            i = 0;
            WindowDispatchPosted(); // release messages of the lifts, as the event loop would
        }
    }
    WindowDispatchPosted();
    state.counters["allocs"] = (double)allocations;
    state.SetItemsProcessed(state.iterations());
}

// One packet: hit test and engine, as the play mode controller runs them.
void BM_PlayPointWithHitTest(benchmark::State& state) {
    RunPath(state, true);
}
// One packet through the engine alone.
void BM_PlayPoint(benchmark::State& state) {
    RunPath(state, false);
}

BENCHMARK(BM_PlayPoint)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlayPointWithHitTest)->Repetitions(10)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
