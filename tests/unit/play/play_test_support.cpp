/*
 * Sets up and takes down the surroundings the play engine tests share, and lets them move time.
 * PumpFor and ElapseFor both go through Pass, which sleeps in real time or, once
 * InstallManualTimers has run, steps the manual clock one millisecond at a time. On that clock
 * FireDue runs due routines on the calling thread. Messages posted to the virtual window reach
 * ReleaseProc when the queue is dispatched, and it counts them and passes them to the engine with
 * testPort.
 */
#include "play/play_test_support.h"

#include <gtest/gtest.h>

#include "palet/palet.h"
#include "platform/clock.h"
#include "platform/test_hooks.h"
#include "play/play_engine.h"
#include "play/timer_slots.h"
#include "support/capture_device.h"
#include "system/messages.h"
#include "system/system_state.h"

MidiPort testPort = nullptr;
int releaseMessagesSeen = 0;

// Returns 0 on failure, and a keyboard whose recompute failed is not removed here. The fields are
// written straight into the record, so PaletRecompute has to come after the last of them.
int32_t AddTestKeyboard(const TestKeyboard& k) {
    int32_t id = PaletCreate(k.x, k.y, k.width, k.height, nullptr);
    SoundPalet* p = PaletGet(id);
    if (p == nullptr) return 0;
    p->PLTOPT = k.options;
    p->geometry.WCNT = k.cols;
    p->geometry.HCNT = k.rows;
    p->arrangement.noteCols = k.cols; // the counts a note-only grid is arranged from
    p->arrangement.noteRows = k.rows;
    p->geometry.ORDER = k.order;
    p->noteRange.BASENOTE = k.base;
    p->midiInfo.CHANNEL = k.channel;
    p->midiInfo.EFONOFF = k.efonoff;
    p->midiInfo.RELTIME = k.reltime;
    if (PaletRecompute(id) != 0) return 0;
    return id;
}

// With width 320 and 8 columns w is 40, so column 2 gives k.x + 80 + 20. Integer division drops
// any remainder.
int32_t CellCentreX(const TestKeyboard& k, uint32_t col) {
    int32_t w = k.width / (int32_t)k.cols;
    return k.x + (int32_t)col * w + w / 2;
}

int32_t CellCentreY(const TestKeyboard& k, uint32_t row) {
    int32_t h = k.height / (int32_t)k.rows;
    return k.y + (int32_t)row * h + h / 2;
}

namespace {
LResult ReleaseProc(Window, uint32_t message, WParam wParam, LParam lParam) {
    if (message != UM_RELEASE_TIMER) return 0;
    ++releaseMessagesSeen;
    ReleaseTimerMessage(testPort, wParam, lParam);
    return 0;
}
} // namespace

Window CreateReleaseWindow() {
    return WindowCreateVirtual(ReleaseProc);
}

Window SetUpPlayTest(uint32_t source, bool noReset, int* deviceOut) {
    PaletResetAll();
    SystemStateReset();
    ResetHeldNote();
    SetScreenAndPressure({1024, 768}, 1023);
    int device = CaptureInstall();
    // This return comes before *deviceOut is written, so the caller's variable keeps its old
    // value.
    if (device < 0) {
        ADD_FAILURE() << "the capture device could not be installed";
        return nullptr;
    }
    if (deviceOut != nullptr) *deviceOut = device;
    SetMidiDevice(device, "Capture", 7);
    SetSoundSource(source);
    if (noReset) SetFlags(NO_RESET);
    releaseMessagesSeen = 0;
    return CreateReleaseWindow();
}

void TearDownPlayTest(Window window) {
    // The port closes first, while the timer source, window and capture device it was used with
    // are still in place.
    ClosePlayPort(&testPort);
    UninstallManualTimers();
    WindowDestroyVirtual(window);
    CaptureUninstall();
    PaletResetAll();
    SystemStateReset();
    ResetHeldNote();
}

namespace {

struct ManualTimer {
    uint32_t identity;
    uint64_t due; // manual milliseconds
    TimerRoutine routine;
    uintptr_t user;
};

struct ManualClock {
    bool installed = false;
    uint64_t now = 0;
    uint32_t lastIdentity = 0;
    std::vector<ManualTimer> waiting;
} manual;

uint32_t ManualStart(uint32_t delay, TimerRoutine routine, uintptr_t user) {
    // When the counter wraps it steps from 0 on to 1, so no timer is given identity 0.
    if (++manual.lastIdentity == 0) ++manual.lastIdentity;
    manual.waiting.push_back(ManualTimer{manual.lastIdentity, manual.now + delay, routine, user});
    return manual.lastIdentity;
}

int ManualCancel(uint32_t identity) {
    for (size_t i = 0; i < manual.waiting.size(); ++i) {
        if (manual.waiting[i].identity != identity) continue;
        manual.waiting.erase(manual.waiting.begin() + (long)i);
        return 0;
    }
    // A timer that has already fired also ends here, because FireDue removes it before running it.
    return -1;
}

// Runs the routines of the timers due by now, earliest first (equal times in starting order).
void FireDue() {
    for (;;) {
        size_t next = manual.waiting.size();
        for (size_t i = 0; i < manual.waiting.size(); ++i) {
            const ManualTimer& t = manual.waiting[i];
            if (t.due > manual.now) continue;
            // The strict comparison keeps the earlier entry on a tie: due times 5, 3, 3 fire as
            // entries 1, 2, 0.
            if (next == manual.waiting.size() || t.due < manual.waiting[next].due) next = i;
        }
        if (next == manual.waiting.size()) return;
        // Copied and erased before the call, since the routine may start or cancel timers and so
        // change the vector. The search then begins afresh.
        ManualTimer t = manual.waiting[next];
        manual.waiting.erase(manual.waiting.begin() + (long)next);
        t.routine(t.identity, t.user);
    }
}

void Pass(uint32_t ms, bool deliver) {
    if (!manual.installed) {
        uint32_t start = ClockMilliseconds();
        do {
            // The unsigned difference stays right when the millisecond counter wraps.
            if (deliver) WindowDispatchPosted();
            ClockSleep(1);
        } while (ClockMilliseconds() - start < ms);
        if (deliver) WindowDispatchPosted();
        return;
    }
    if (deliver) WindowDispatchPosted();
    for (uint32_t i = 0; i < ms; ++i) {
        ++manual.now;
        FireDue();
        if (deliver) WindowDispatchPosted();
    }
}

} // namespace

void InstallManualTimers() {
    static const SlotTimerSource kManual = {ManualStart, ManualCancel};
    manual = ManualClock{};
    manual.installed = true;
    SetSlotTimerSource(&kManual);
}

void UninstallManualTimers() {
    SetSlotTimerSource(nullptr);
    manual = ManualClock{};
}

void PumpFor(uint32_t ms) {
    Pass(ms, true);
}

void ElapseFor(uint32_t ms) {
    Pass(ms, false);
}

std::vector<std::string> HexMessages(const std::vector<std::vector<uint8_t>>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages)
        out.push_back(CaptureHex(m));
    return out;
}
