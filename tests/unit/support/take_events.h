// What a running take holds, read back from the recorder, and a millisecond clock the test sets,
// for the recorder's own tests and play mode's take tests.
#pragma once
#include <cstdint>
#include <vector>

struct HeldEvent {
    uint32_t time;
    std::vector<uint8_t> bytes;
    bool operator==(const HeldEvent& o) const { return time == o.time && bytes == o.bytes; }
};
// The take's events in order; empty without a take.
std::vector<HeldEvent> HeldEvents();

// The clock a test hands the recorder (RecorderSetClock(TakeClock)): it reads takeClockNow.
extern uint32_t takeClockNow;
uint32_t TakeClock();
