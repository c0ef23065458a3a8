#include "play/play_test_support.h"

#include "system/messages.h"
#include "palet/palet.h"
#include "platform/clock.h"
#include "play/play_engine.h"
#include "support/capture_device.h"

MidiPort testPort = nullptr;
int releaseMessagesSeen = 0;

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

void PumpFor(uint32_t ms) {
    uint32_t start = ClockMilliseconds();
    do {
        WindowDispatchPosted();
        ClockSleep(1);
    } while (ClockMilliseconds() - start < ms);
    WindowDispatchPosted();
}

std::vector<std::string> HexMessages(const std::vector<std::vector<uint8_t>>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages)
        out.push_back(CaptureHex(m));
    return out;
}
