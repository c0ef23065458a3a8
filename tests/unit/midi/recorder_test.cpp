// The performance recorder: what a take keeps and the full block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "midi/channel.h"
#include "midi/midi_port.h"
#include "midi/recorder.h"
#include "support/capture_device.h"
#include "support/take_events.h"
#include "support/test_support.h"
#include "system/system_state.h"

namespace {

using Event = HeldEvent;

class RecorderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The recorder is shared by the whole program and RecorderStart refuses while a block is
        // held, so a take left by an earlier test would make this one fail.
        RecorderDiscard();
        RecorderSetClock(TakeClock);
        takeClockNow = 1000;
        int device = CaptureInstall();
        ASSERT_GE(device, 0);
        ASSERT_EQ(MidiOpen(&port_, device), 0);
        ASSERT_EQ(MidiSelectSource(port_, SRC_GS), 0);
    }
    void TearDown() override {
        RecorderDiscard();
        RecorderSetClock(nullptr);
        if (port_) MidiClose(port_);
        CaptureUninstall();
    }
    MidiPort port_ = nullptr;
};

// An event is stored as a 4-byte time, a 4-byte length and the message bytes, numbers with the low
// byte first. Two 3-byte messages thus take 2 * (8 + 3) = 22 bytes, and the three ignored calls
// leave no trace.
TEST_F(RecorderTest, RecorderAppendKeepsMessagesOnlyWhileCapturing) {
    RecorderAppend(0x403C90, 3); // before any take
    ASSERT_EQ(RecorderStart(), 0);
    EXPECT_EQ(RecorderIsCapturing(), 1);
    EXPECT_TRUE(HeldEvents().empty());

    // Four different bytes show the order in which the time is stored; the next time, 0xFFFFFFFF,
    // is the counter's last value.
    takeClockNow = 0x12345678;
    // The message is packed with its status in the lowest byte, so 0x7F3C91 is stored as 91 3C 7F.
    RecorderAppend(0x7F3C91, 3);
    takeClockNow = 0xFFFFFFFF;
    RecorderAppend(0x0040E2, 3);
    RecorderAppend(0x12345678, 5); // longer than a packed message: ignored
    RecorderStop();
    RecorderAppend(0x003C81, 3); // stopped: ignored

    const uint8_t* base = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(RecorderEvents(&base, &length), 0);
    const uint8_t want[] = {0x78, 0x56, 0x34, 0x12, 3, 0, 0, 0, 0x91, 0x3C, 0x7F,
                            0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 0xE2, 0x40, 0x00};
    ASSERT_EQ(length, sizeof want);
    EXPECT_EQ(memcmp(base, want, sizeof want), 0);

    RecorderDiscard();
    EXPECT_EQ(RecorderEvents(&base, &length), -1);
    EXPECT_EQ(base, nullptr);
}

TEST_F(RecorderTest, RecorderFullBlockStopsCaptureAndKeepsTheTakeWhole) {
    // Lengths that end exactly at the block's end, or leave too little room for the next event.
    struct Case {
        const char* name;
        uint32_t lastLength; // length of an event tried when 10 bytes are left
        bool fits;
    };
    const Case cases[] = {{"2-byte event fills the last 10 bytes", 2, true},
                          {"3-byte event does not fit in 10 bytes", 3, false}};
    for (const Case& c : cases) {
        RecorderDiscard();
        ASSERT_EQ(RecorderStart(), 0) << c.name;
        const uint32_t events = RECORD_BUFFER_SIZE / 11; // 953,250
        for (uint32_t i = 0; i < events; ++i) {
            takeClockNow = i;
            // The index serves as the time, and the channel and key follow from it, so the last
            // event can be recognised afterwards.
            RecorderAppend(0x90 | (i & 0xF) | ((i % 128) << 8) | (100u << 16), 3);
        }
        EXPECT_EQ(events, 953250u);
        EXPECT_EQ(RecorderIsCapturing(), 1) << c.name << ": all 953,250 events fit";
        takeClockNow = 0xABCDEF01;
        // Eight bytes of time and length plus two of message fill the last 10 bytes exactly; with
        // three the event needs 11 and is refused whole.
        RecorderAppend(0x2AC5, c.lastLength);
        const uint8_t* base = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(RecorderEvents(&base, &length), 0);
        EXPECT_EQ(length, c.fits ? (uint32_t)RECORD_BUFFER_SIZE : events * 11u) << c.name;
        // A block filled to its last byte does not yet count as full. The flag is set by the first
        // event that finds no room, which in the fitting case is the next one.
        EXPECT_EQ(RecorderIsFull(), c.fits ? 0 : 1) << c.name;
        RecorderAppend(0x403C80, 3);
        EXPECT_EQ(RecorderIsCapturing(), 0) << c.name << ": capture goes on past a full block";
        EXPECT_EQ(RecorderIsFull(), 1) << c.name;
        uint32_t after = 0;
        RecorderEvents(&base, &after);
        EXPECT_EQ(after, length) << c.name << ": an event was written into a full block";
        // The last whole event is intact.
        uint32_t last = (events - 1) * 11;
        uint32_t t;
        // The offset is odd, 953,249 * 11, so the time is copied out instead of read through a
        // uint32_t pointer.
        memcpy(&t, base + last, 4);
        EXPECT_EQ(t, events - 1) << c.name;
        EXPECT_EQ(base[last + 8], 0x90 | ((events - 1) & 0xF)) << c.name;
    }
    RecorderDiscard();
    EXPECT_EQ(RecorderIsFull(), 0);
}

TEST_F(RecorderTest, RecorderStartRefusesWhileABlockIsHeld) {
    ASSERT_EQ(RecorderStart(), 0);
    RecorderAppend(0x403C90, 3);
    // The refusal must leave the running take and its one event as they were; discarding is what
    // frees the block for a new start.
    EXPECT_EQ(RecorderStart(), -1);
    EXPECT_EQ(HeldEvents().size(), 1u) << "the held take was lost";
    RecorderDiscard();
    EXPECT_EQ(RecorderStart(), 0) << "a released block can be taken again";
}

} // namespace
