// Figures of the play engine: time per input packet for a pen moving over 32 keyboards into a
// device that discards everything, with and without the hit test, and the number of heap
// allocations the user-interface thread made on that path (expected 0). Then a whole stroke
// through play mode on a 3840 x 2160 screen: per packet the hit test, the note, the send to a
// capture device and the paint of the changed cell into the window picture, with the number of
// cells crossed that played no note (expected 0) and the packets per second this keeps up with.
// Then ten fingers at once on that screen, every finger moving into another cell in every frame
// of touches, in channel mode and under polyphonic expression: the CPU time of one frame through
// the engine alone and through play mode (ring, message, hit test, engine, device, paint), with
// the allocations per sample.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "midi/midi_port.h"
#include "palet/palet.h"
#include "platform/midi.h"
#include "platform/pen.h"
#include "platform/test_hooks.h"
#include "platform/window.h"
#include "play/play_engine.h"
#include "play/play_mode.h"
#include "render/render.h"
#include "support/capture_device.h"
#include "support/null_device.h"
#include "system/messages.h"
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

// A device that keeps only counts of what it was sent, so a benchmark shows it did the work it
// times: note-ons (velocity above 0) and pitch bends.
struct SentCounts {
    uint64_t noteOns = 0, bends = 0;
};
SentCounts sent;
int CountingOpen(void*, const char*, void** handle) {
    *handle = nullptr;
    return 0;
}
int CountingSend(void*, const uint8_t* bytes, size_t length) {
    if (length == 3 && (bytes[0] & 0xF0) == 0x90 && bytes[2] > 0) sent.noteOns++;
    if (length == 3 && (bytes[0] & 0xF0) == 0xE0) sent.bends++;
    return 0;
}
int CountingClose(void*) {
    return 0;
}
const MidiOutDriver kCountingDriver{"Counting", nullptr, CountingOpen, CountingSend, CountingClose};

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
        OpenPlayPort(&port, nullptr);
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
        const InputSample sample{p.x, p.y, p.pressure, 0, 0, 0, INPUT_PEN};
        PlayPoint(b.window, b.port, id, &sample);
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

LResult PlayModeProc(Window w, uint32_t message, WParam wParam, LParam lParam) {
    return PlayModeHandler(w, message, wParam, lParam);
}

// A held slide across every keyboard of a 3840 x 2160 screen (32 keyboards of 12 x 4 cells
// that jump to the note under the pen), one packet every 7 pixels, each packet handled as the
// event loop does: the mouse message to the play mode controller, then the paint it asked for.
void BM_StrokeThroughPlayModeAt4K(benchmark::State& state) {
    const int32_t kW = 3840, kH = 2160;
    SystemStateReset();
    PaletResetAll();
    ScreenSetSize(kW, kH);
    SetScreenAndPressure({kW, kH}, 0);
    SetFlags(MOUSE_PLAY);
    int device = CaptureInstall("Capture");
    SetMidiDevice(device, "Capture", 7);
    SetSoundSource(SRC_GM);
    SetFlags(NO_RESET);
    for (int k = 0; k < 32; ++k) {
        int32_t x = (k % 8) * (kW / 8), y = (k / 8) * (kH / 4);
        int32_t id = PaletCreate(x, y, kW / 8, kH / 4, nullptr);
        SoundPalet* p = PaletGet(id);
        p->PLTOPT = PLTOPT_SLIDE;
        p->arrangement.noteCols = 12;
        p->arrangement.noteRows = 4;
        p->noteRange.BASENOTE = 24 + k;
        p->geometry.ORDER = 1;
        p->geometry.TLCOL = 0x204080 + (uint32_t)k * 0x030201;
        p->midiInfo.CHANNEL = (uint32_t)(k % 16);
        p->midiInfo.RELTIME = 0;
        PaletRecompute(id);
    }
    Window w = WindowCreateMain(PlayModeProc, "Sorvane");
    WindowSetFocus(w);
    WindowSend(w, UM_ENTER_MODE, 0, 0);
    WindowUpdate(w);
    if (PlayModePort() == nullptr) {
        state.SkipWithError("play mode did not open its port");
        return;
    }
    // The path: along the middle of every cell row, left to right, row after row.
    std::vector<std::pair<int16_t, int16_t>> path;
    for (int32_t band = 0; band < 4; band++)
        for (int32_t row = 0; row < 4; row++) {
            int32_t y = band * (kH / 4) + row * (kH / 16) + kH / 32;
            for (int32_t x = 1; x < kW - 1; x += 7)
                path.emplace_back((int16_t)x, (int16_t)y);
        }
    // Note-ons the stroke must play: one for every change of keyboard or of note under the pen.
    int64_t expected = 0;
    int32_t lastId = -1, lastNote = -1;
    for (auto [x, y] : path) {
        int32_t id = PaletHitTest(x, y);
        PaletGeometry g;
        if (id == 0 || PaletGetGeometry(id, &g) != 0) continue;
        int32_t note = PaletNoteAt(id, x - g.SX, y - g.SY);
        if (note < 0) continue;
        if (id != lastId || note != lastNote) expected++;
        lastId = id;
        lastNote = note;
    }
    std::vector<double> us;
    us.reserve(path.size() * 4);
    int64_t played = 0, strokes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CaptureClear();
        WindowSend(w, WM_LBUTTONUP, 0, MakePointParam(path.back().first, path.back().second));
        WindowUpdate(w);
        WindowDispatchPosted();
        CaptureClear();
        state.ResumeTiming();
        bool first = true;
        for (auto [x, y] : path) {
            auto t0 = std::chrono::steady_clock::now();
            WindowSend(w, first ? WM_LBUTTONDOWN : WM_MOUSEMOVE, MK_LBUTTON, MakePointParam(x, y));
            WindowUpdate(w);
            auto t1 = std::chrono::steady_clock::now();
            us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            first = false;
        }
        state.PauseTiming();
        for (const std::vector<uint8_t>& m : CaptureBytes())
            if (m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] > 0) played++;
        strokes++;
        state.ResumeTiming();
    }
    double mean = 0;
    for (double u : us)
        mean += u;
    mean = us.empty() ? 0 : mean / (double)us.size();
    std::sort(us.begin(), us.end());
    state.counters["packets"] = (double)path.size();
    state.counters["mean_us"] = mean;
    state.counters["median_us"] = us.empty() ? 0 : us[us.size() / 2];
    state.counters["p99_us"] = us.empty() ? 0 : us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["max_us"] = us.empty() ? 0 : us.back();
    state.counters["packets_per_s"] = mean > 0 ? 1e6 / mean : 0;
    state.counters["notes_expected"] = (double)expected;
    state.counters["notes_missed"] = strokes ? (double)(expected * strokes - played) / strokes : 0;
    WindowSend(w, UM_CLEAR_MODE, 0, 0);
    WindowDestroy(w);
    CaptureUninstall();
    PaletResetAll();
    SystemStateReset();
}
BENCHMARK(BM_StrokeThroughPlayModeAt4K)->Iterations(5)->Unit(benchmark::kMillisecond);

// 32 keyboards of 12 x 4 sliding cells, each 40 x 135 pixels, over a 3840 x 2160 screen; the
// ten fingers play keyboards 0 .. 9, one each, along the middle of their top row. Polyphonic
// expression on when mpe is 1 (each finger bends its own member channel from cell to cell),
// channel mode otherwise (each cell change starts a note on the keyboard's channel).
struct TouchBench {
    static constexpr int32_t kW = 3840, kH = 2160, kFingers = 10, kCols = 12;
    Window window = nullptr;
    uint32_t frame = 0;

    void Start(int mpe) {
        SystemStateReset();
        PaletResetAll();
        ScreenSetSize(kW, kH);
        SetScreenAndPressure({kW, kH}, 0);
        MidiOutSetSystemDevicesEnabled(0);
        int device = MidiOutAddDevice(&kCountingDriver);
        SetMidiDevice(device, "Counting", 8);
        SetSoundSource(SRC_GM);
        SetFlags(NO_RESET);
        const MpeSettings settings{mpe, 15, 48, MPE_TIMBRE_POSITION, TILT_CONTROLLER_NONE};
        SetMpeSettings(&settings);
        for (int k = 0; k < 32; ++k) {
            int32_t id =
                PaletCreate((k % 8) * (kW / 8), (k / 8) * (kH / 4), kW / 8, kH / 4, nullptr);
            SoundPalet* p = PaletGet(id);
            p->PLTOPT = PLTOPT_SLIDE;
            p->arrangement.noteCols = kCols;
            p->arrangement.noteRows = 4;
            p->noteRange.BASENOTE = 24 + k;
            p->geometry.ORDER = 1;
            p->midiInfo.CHANNEL = (uint32_t)(k % 16);
            p->midiInfo.EFONOFF = EF_EXPRESSION | EF_PITCH_BEND;
            p->midiInfo.RELTIME = 0;
            PaletRecompute(id);
        }
        window = WindowCreateMain(PlayModeProc, "Sorvane");
        WindowSetFocus(window);
        WindowSend(window, UM_ENTER_MODE, 0, 0);
        WindowUpdate(window);
        for (int f = 0; f < kFingers; ++f)
            Queue(f, INPUT_FLAG_BEGIN);
        WindowDispatchPosted();
        WindowUpdate(window);
    }
    // Finger f's sample of the current frame: the middle of cell (frame + f) % kCols of its
    // keyboard's top row, so every frame moves every finger into another cell.
    InputSample Sample(int f, uint32_t flags) const {
        const int32_t cellW = kW / 8 / kCols;
        InputSample s{};
        s.x = (f % 8) * (kW / 8) + (int32_t)((frame + (uint32_t)f) % kCols) * cellW + cellW / 2;
        s.y = (f / 8) * (kH / 4) + kH / 32;
        s.pressure = 400 + (frame * 37 + (uint32_t)f * 101) % 600;
        s.source = INPUT_TOUCH;
        s.stroke = 100 + (uint32_t)f;
        s.flags = flags;
        return s;
    }
    void Queue(int f, uint32_t flags) {
        InputSample s = Sample(f, flags);
        PenQueueTouch(&s);
    }
    void Stop() {
        for (int f = 0; f < kFingers; ++f)
            Queue(f, INPUT_FLAG_END);
        WindowDispatchPosted();
        WindowSend(window, UM_CLEAR_MODE, 0, 0);
        WindowDestroy(window);
        WindowDispatchPosted();
        MidiOutRemoveAddedDevices();
        PaletResetAll();
        SystemStateReset();
    }
};

// What a frame of ten fingers sent: a channel-mode frame is ten note-ons (each finger's new
// cell starts its note), a frame under polyphonic expression ten bends (each finger's note
// slides to its new cell on its own member channel); anything less means the frame played less
// than it should and its time says nothing.
void ReportTouchCounters(benchmark::State& state) {
    const double frames = (double)state.iterations();
    state.counters["allocs_per_sample"] = (double)allocations / (frames * TouchBench::kFingers);
    state.counters["note_ons_per_frame"] = (double)sent.noteOns / frames;
    state.counters["bends_per_frame"] = (double)sent.bends / frames;
}

// One frame of ten fingers through the whole of play mode, as the event loop runs it: the ten
// samples queued in the ring and posted, their messages handled (hit test, engine, device), and
// the one paint they asked for.
void BM_TenFingersThroughPlayModeAt4K(benchmark::State& state) {
    TouchBench b;
    b.Start((int)state.range(0));
    allocations = 0;
    sent = {};
    for (auto _ : state) {
        ++b.frame;
        countAllocations = true;
        for (int f = 0; f < TouchBench::kFingers; ++f)
            b.Queue(f, 0);
        WindowDispatchPosted();
        WindowUpdate(b.window);
        countAllocations = false;
    }
    ReportTouchCounters(state);
    b.Stop();
}
BENCHMARK(BM_TenFingersThroughPlayModeAt4K)
    ->ArgName("mpe")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

// The same frames through the hit test and the engine alone.
void BM_TenFingersThroughTheEngineAt4K(benchmark::State& state) {
    TouchBench b;
    b.Start((int)state.range(0));
    MidiPort port = PlayModePort();
    allocations = 0;
    sent = {};
    for (auto _ : state) {
        ++b.frame;
        countAllocations = true;
        for (int f = 0; f < TouchBench::kFingers; ++f) {
            InputSample s = b.Sample(f, 0);
            PlayPoint(b.window, port, PaletHitTest((int16_t)s.x, (int16_t)s.y), &s);
        }
        countAllocations = false;
    }
    ReportTouchCounters(state);
    b.Stop();
}
BENCHMARK(BM_TenFingersThroughTheEngineAt4K)
    ->ArgName("mpe")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
