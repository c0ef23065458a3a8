/*
 * Splits the recorder's packed event buffer into separate entries, and supplies a clock that moves
 * only when a test assigns takeClockNow.
 */
#include "support/take_events.h"

#include <cstring>

#include "midi/recorder.h"
#include "midi/take_events.h"

uint32_t takeClockNow = 0;

uint32_t TakeClock() {
    return takeClockNow;
}

std::vector<HeldEvent> HeldEvents() {
    std::vector<HeldEvent> out;
    const uint8_t* base = nullptr;
    uint32_t length = 0;
    if (RecorderEvents(&base, &length) != 0) return out;
    uint32_t at = 0;
    // Each event is a header, with time and then byte count in its first 8 bytes, followed by that
    // many bytes; memcpy copes with unaligned headers.
    while (at + RECORD_EVENT_HEADER <= length) {
        uint32_t time, n;
        memcpy(&time, base + at, 4);
        memcpy(&n, base + at + 4, 4);
        out.push_back({time, std::vector<uint8_t>(base + at + RECORD_EVENT_HEADER,
                                                  base + at + RECORD_EVENT_HEADER + n)});
        at += RECORD_EVENT_HEADER + n;
    }
    return out;
}
