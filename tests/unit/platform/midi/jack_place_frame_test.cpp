// Where the JACK process cycle puts a message in steady timing: one period after its send, to
// the frame, clamped into the cycle, never before the message before it, across the wrap of the
// 32-bit frame clock.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/midi/jack/jack_queue.h"

namespace {

TEST(JackPlaceFrame, EachMessageGoesOnePeriodAfterItsSendWithinTheCycle) {
    const struct {
        const char* name;
        jack_nframes_t stamp, cycleStart, frames, earliest;
        jack_nframes_t frame; // expected
    } cases[] = {
        {"sent 100 frames into the period before", 844, 1000, 256, 0, 100},
        {"sent at the first frame of the period before", 744, 1000, 256, 0, 0},
        {"sent at the last frame of the period before", 999, 1000, 256, 0, 255},
        {"older than the period before (waited for room)", 700, 1000, 256, 0, 0},
        {"older, behind a message at frame 50", 700, 1000, 256, 50, 50},
        {"behind a later message of the same cycle", 844, 1000, 256, 180, 180},
        {"behind a message at the cycle's last frame", 844, 1000, 256, 255, 255},
        {"a message before it placed past the end", 844, 1000, 256, 300, 255},
        {"stamped as this cycle began: clamped at its end", 1000, 1000, 256, 0, 255},
        {"stamped inside this cycle: clamped at its end", 1100, 1000, 256, 0, 255},
        {"stamped in the future: clamped at the end", 90000, 1000, 256, 0, 255},
        {"a long period", 1000 - 1024 + 1000, 1000, 1024, 0, 1000},
        {"a short period", 1000 - 16 + 5, 1000, 16, 0, 5},
        {"the clock wrapped after the send", 0xFFFFFFF0u, 0x40, 256, 0, 176},
        {"the clock wrapped just before this cycle", 0xFFFFFF30u, 0x20, 256, 0, 16},
        {"the clock wrapped inside the period before", 0x10, 0xFFFFFF80u + 256, 256, 0, 144},
        {"sent after the wrap inside this cycle", 0x10, 0xFFFFFF80u, 256, 0, 255},
        {"sent long before the wrap", 0xFFFF0000u, 0x100, 256, 0, 0},
        {"a cycle of no frames", 844, 1000, 0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JackPlaceFrame(c.stamp, c.cycleStart, c.frames, c.earliest), c.frame)
            << c.name << ": stamp " << c.stamp << ", cycle from " << c.cycleStart << " for "
            << c.frames << ", earliest " << c.earliest;
}

// Messages sent one after another over a period and a half land in rising frames, each one
// period after its send, and those stamped in the cycle itself at its end: the order of sending
// is the order of frames.
TEST(JackPlaceFrame, FramesNeverFallBehindTheOrderOfSending) {
    const jack_nframes_t start = 0xFFFFFFFFu - 100; // the clock wraps in the middle
    jack_nframes_t frame = 0;
    for (jack_nframes_t sent = 0; sent < 384; sent += 7) {
        const jack_nframes_t stamp = start - 256 + sent;
        const jack_nframes_t placed = JackPlaceFrame(stamp, start, 256, frame);
        ASSERT_GE(placed, frame) << "sent at +" << sent;
        ASSERT_EQ(placed, sent < 256 ? sent : 255u) << "sent at +" << sent;
        frame = placed;
    }
}

} // namespace
