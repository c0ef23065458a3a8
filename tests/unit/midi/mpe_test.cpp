// Polyphonic expression in the midi module: the zone's configuration and end on the wire, the
// choice of member channels, and the per-note messages (program, pressure, timbre) with their
// suppression, byte for byte on the capture device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/channel.h"
#include "midi/midi_port.h"
#include "midi/mpe.h"
#include "support/capture_device.h"
#include "system/system_state.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Messages = std::vector<Bytes>;

// The RPN a zone sends on channel: parameter LSB then MSB, the data entry (MSB, and the LSB 0
// for a bend range), then the RPN null.
Messages Rpn(uint8_t channel, uint8_t parameter, uint8_t value, bool withLsb) {
    // The channel sits in the low four bits, so channel 3 gives 0xB3. It must be 0 to 15: 16 would
    // come out as 0xB0 again, the status of channel 0.
    uint8_t cc = (uint8_t)(0xB0 | channel);
    Messages m = {{cc, 0x64, parameter}, {cc, 0x65, 0x00}, {cc, 0x06, value}};
    // A bend range is six messages with this LSB, while the zone's member count is five without
    // it. The failure test below counts sends by these two sizes.
    if (withLsb) m.push_back({cc, 0x26, 0x00});
    // Selecting 7F 7F leaves no parameter selected, so a later data entry on the channel cannot
    // change the one just set.
    m.push_back({cc, 0x64, 0x7F});
    m.push_back({cc, 0x65, 0x7F});
    return m;
}

void Append(Messages* to, const Messages& more) {
    to->insert(to->end(), more.begin(), more.end());
}

class MpeTest : public ::testing::Test {
  protected:
    // The capture device comes first because MidiOpen needs its number. The final clear drops
    // whatever opening the port and selecting the source sent, so a test compares just its own
    // bytes. A failed ASSERT leaves port_ null and the test body is not run.
    void SetUp() override {
        int device = CaptureInstall();
        ASSERT_GE(device, 0);
        ASSERT_EQ(MidiOpen(&port_, device), 0);
        ASSERT_EQ(MidiSelectSource(port_, SRC_GS), 0);
        CaptureClear();
    }
    // Runs even when SetUp stopped early, hence the null check. The port is closed while its
    // device is still installed.
    void TearDown() override {
        if (port_ != nullptr) MidiClose(port_);
        CaptureUninstall();
    }
    MidiPort port_ = nullptr;
};

// Builds the expected stream from Rpn: the member count on channel 0, a bend range of 2 on channel
// 0, then the case's range on each member channel. Three members therefore take 5 + 6 + 3 * 6 = 29
// messages, in exactly that order.
TEST_F(MpeTest, TheZoneIsConfiguredWithItsBendRangesAndEnded) {
    struct Case {
        const char* name;
        uint32_t members, range;
    } cases[] = {
        {"fifteen members of 48 semitones, the default", 15, 48},
        {"one member of 24 semitones", 1, 24},
        {"seven members of the widest range", 7, 96},
        {"three members of one semitone", 3, 1},
    };
    for (const Case& c : cases) {
        CaptureClear();
        ASSERT_EQ(MpeOpenZone(port_, c.members, c.range), 0) << c.name;
        Messages expected = Rpn(0, 6, (uint8_t)c.members, false);
        // Channel 0 gets 2 semitones whatever range the case asks for; c.range goes to the member
        // channels 1 to c.members.
        Append(&expected, Rpn(0, 0, 2, true));
        for (uint8_t ch = 1; ch <= c.members; ++ch)
            Append(&expected, Rpn(ch, 0, (uint8_t)c.range, true));
        EXPECT_EQ(CaptureBytes(), expected) << c.name << ": " << CaptureDump(CaptureBytes());
        EXPECT_EQ(MpeMembers(port_), c.members) << c.name;
        EXPECT_EQ(MpeBendRange(port_), c.range) << c.name;
        // The port's set-up must report the same zone as MpeMembers and MpeBendRange do.
        MidiPortSetup setup{};
        ASSERT_EQ(MidiGetPortSetup(port_, &setup), 0);
        EXPECT_EQ(setup.mpeMembers, c.members) << c.name;
        EXPECT_EQ(setup.mpeBendRange, c.range) << c.name;

        CaptureClear();
        ASSERT_EQ(MpeCloseZone(port_), 0) << c.name;
        // Ending the zone is the same parameter with a count of 0, five messages in all. The bend
        // ranges are not sent again.
        EXPECT_EQ(CaptureBytes(), Rpn(0, 6, 0, false))
            << c.name << ": " << CaptureDump(CaptureBytes());
        EXPECT_EQ(MpeMembers(port_), 0u) << c.name;
        CaptureClear();
        ASSERT_EQ(MpeCloseZone(port_), 0) << c.name;
        EXPECT_TRUE(CaptureBytes().empty()) << c.name << ": no zone, nothing to end";
    }
}

// Each case is one step outside a limit: 1 to 15 members and a range of 1 to 96 are accepted. A
// refusal must come before the first byte is sent, and leaves no zone to choose a channel from.
TEST_F(MpeTest, AZoneOutOfRangeIsRefusedAndAFailedSendOpensNone) {
    struct Case {
        const char* name;
        uint32_t members, range;
    } cases[] = {
        {"no members", 0, 48},
        {"sixteen members", 16, 48},
        {"no bend range", 15, 0},
        {"a bend range past 96", 15, 97},
    };
    for (const Case& c : cases) {
        CaptureClear();
        EXPECT_EQ(MpeOpenZone(port_, c.members, c.range), -1) << c.name;
        EXPECT_TRUE(CaptureBytes().empty()) << c.name;
        EXPECT_EQ(MpeMembers(port_), 0u) << c.name;
        EXPECT_EQ(MpeChooseChannel(port_, nullptr), -1) << c.name;
    }
    // The device refuses the third bend range message: the error comes back, and no zone opens.
    CaptureClear();
    // Five messages carry the member count and six the range of channel 0, so the 14th send is the
    // third message of channel 1's range. The device keeps the 13 before it and not the refused
    // one.
    CaptureFailSendAt(5 + 6 + 3, MIDIOUT_ERROR);
    EXPECT_EQ(MpeOpenZone(port_, 4, 48), MIDIOUT_ERROR);
    EXPECT_EQ(MpeMembers(port_), 0u);
    EXPECT_EQ(CaptureBytes().size(), 5u + 6u + 2u) << CaptureDump(CaptureBytes());
}

// Each step is a note started (a channel chosen and its note sounded) or a channel's note ended.
TEST_F(MpeTest, NotesTakeTheChannelFreeLongestElseTheOldestNote) {
    struct Step {
        char what;        // 's' starts a note, 'e' ends channel's note
        int32_t value;    // 's': the channel expected; 'e': the channel to end
        int32_t sounding; // 's': 1 when the chosen channel still sounds (its note is stolen)
    };
    // Traced for "all busy" with three members: notes 1, 2 and 3 fill the zone, the next two steal
    // 1 and then 2, the oldest each time. When channel 3 ends it is the one free channel and is
    // taken without stealing. After that the oldest note is the one restarted on channel 1, so 1
    // is stolen again.
    struct Case {
        const char* name;
        uint32_t members;
        std::vector<Step> steps;
    } cases[] = {
        {"round robin over the members",
         4,
         {{'s', 1, 0},
          {'e', 1, 0},
          {'s', 2, 0},
          {'e', 2, 0},
          {'s', 3, 0},
          {'e', 3, 0},
          {'s', 4, 0},
          {'e', 4, 0},
          {'s', 1, 0}}},
        {"the channel released longest ago first",
         3,
         {{'s', 1, 0},
          {'s', 2, 0},
          {'s', 3, 0},
          {'e', 3, 0},
          {'e', 1, 0},
          {'e', 2, 0},
          {'s', 3, 0},
          {'s', 1, 0},
          {'s', 2, 0}}},
        {"all busy: the oldest note is taken",
         3,
         {{'s', 1, 0},
          {'s', 2, 0},
          {'s', 3, 0},
          {'s', 1, 1},
          {'s', 2, 1},
          {'e', 3, 0},
          {'s', 3, 0},
          {'s', 1, 1}}},
        {"one member takes every note", 1, {{'s', 1, 0}, {'s', 1, 1}, {'e', 1, 0}, {'s', 1, 0}}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(MidiSelectSource(port_, SRC_GS), 0);
        ASSERT_EQ(MpeOpenZone(port_, c.members, 48), 0) << c.name;
        int step = 0;
        for (const Step& s : c.steps) {
            ++step;
            if (s.what == 'e') {
                // Velocity 0 ends the channel's note. Key 0 is passed although the notes are
                // started with key 60, so the end goes by channel and not by key.
                ASSERT_EQ(MidiNote(port_, (uint32_t)s.value, 0, 0), 0);
                continue;
            }
            // Starts at -1, which no step expects, so a call that leaves it unset fails the
            // comparison.
            int32_t sounding = -1;
            int32_t channel = MpeChooseChannel(port_, &sounding);
            EXPECT_EQ(channel, s.value) << c.name << ", step " << step;
            EXPECT_EQ(sounding, s.sounding) << c.name << ", step " << step;
            // A negative channel cast to uint32_t would become a huge number in MidiNote. Breaking
            // out still reaches the clean-up below the loop.
            if (channel < 0) break;
            ASSERT_EQ(MidiNote(port_, (uint32_t)channel, 60, 100), 0);
        }
        // Every case expects channel 1 first, so neither sounding notes nor the zone's order may
        // carry over from the case before.
        MidiAllNotesOff(port_);
        MpeCloseZone(port_);
    }
}

TEST_F(MpeTest, ANoteBringsItsProgramOnlyWhereTheChannelHoldsAnother) {
    struct Case {
        const char* name;
        uint32_t source;
        uint32_t setup[3]; // program, bank MSB, bank LSB sent by MidiProgram first (program 128:
                           // none)
        bool beginTake;    // a take begins after the set-up
        uint32_t note[3];  // the note's program and bank
        Messages expected;
    } cases[] = {
        {"GS, the same program and bank", SRC_GS, {5, 1, 2}, false, {5, 1, 2}, {}},
        {"GS, another program",
         SRC_GS,
         {5, 1, 2},
         false,
         {6, 1, 2},
         {{0xB3, 0x00, 0x01}, {0xB3, 0x20, 0x02}, {0xC3, 0x06}}},
        {"GS, another bank LSB",
         SRC_GS,
         {5, 1, 2},
         false,
         {5, 1, 3},
         {{0xB3, 0x00, 0x01}, {0xB3, 0x20, 0x03}, {0xC3, 0x05}}},
        {"GS, nothing sent since the port opened",
         SRC_GS,
         {128, 0, 0},
         false,
         {0, 0, 0},
         {{0xB3, 0x00, 0x00}, {0xB3, 0x20, 0x00}, {0xC3, 0x00}}},
        {"GM, another bank counts for nothing", SRC_GM, {5, 1, 2}, false, {5, 9, 9}, {}},
        {"GM, another program", SRC_GM, {5, 0, 0}, false, {7, 0, 0}, {{0xC3, 0x07}}},
        {"GS, the same program after a take began",
         SRC_GS,
         {5, 1, 2},
         true,
         {5, 1, 2},
         {{0xB3, 0x00, 0x01}, {0xB3, 0x20, 0x02}, {0xC3, 0x05}}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(MidiSelectSource(port_, c.source), 0);
        ASSERT_EQ(MpeOpenZone(port_, 15, 48), 0);
        // Programs end at 127, so 128 can mark a case in which no program is sent beforehand.
        if (c.setup[0] < 128) {
            ASSERT_EQ(MidiProgram(port_, 3, c.setup[0], c.setup[1], c.setup[2]), 0);
        }
        // Once a take begins, the program the channel held no longer counts: 5 with bank 1, 2 is
        // sent in full again although nothing changed.
        if (c.beginTake) MpeBeginTake(port_);
        CaptureClear();
        // With GS a difference in one of the three values sends all three: a new bank LSB of 3
        // still brings B3 00 01 and C3 05 with it. With GM the bank is neither compared nor sent,
        // so the message is the program alone.
        EXPECT_EQ(MidiNoteProgram(port_, 3, c.note[0], c.note[1], c.note[2]), 0) << c.name;
        EXPECT_EQ(CaptureBytes(), c.expected) << c.name << ": " << CaptureDump(CaptureBytes());
        // Sent once, held from then on.
        CaptureClear();
        EXPECT_EQ(MidiNoteProgram(port_, 3, c.note[0], c.note[1], c.note[2]), 0) << c.name;
        EXPECT_TRUE(CaptureBytes().empty()) << c.name << ": " << CaptureDump(CaptureBytes());
        MpeCloseZone(port_);
    }
}

TEST_F(MpeTest, PressureAndTimbreAreSentWhenTheyChange) {
    struct Case {
        const char* name;
        std::vector<std::vector<uint32_t>> calls; // {0, channel, value} pressure, {1, channel,
                                                  // controller, value} timbre
        Messages expected;
    } cases[] = {
        {"the first pressure is sent, a repeat is not",
         {{0, 2, 0}, {0, 2, 0}, {0, 2, 90}, {0, 3, 90}},
         {{0xD2, 0x00}, {0xD2, 0x5A}, {0xD3, 0x5A}}},
        {"timbre follows its controller",
         {{1, 4, 74, 64}, {1, 4, 74, 64}, {1, 4, 74, 10}, {1, 4, 1, 10}, {1, 4, 1, 10}},
         {{0xB4, 0x4A, 0x40}, {0xB4, 0x4A, 0x0A}, {0xB4, 0x01, 0x0A}}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(MidiSelectSource(port_, SRC_GS), 0);
        CaptureClear();
        // Suppression is kept per channel: 90 on channel 3 is sent although channel 2 already has
        // it. A first pressure of 0 is sent too, since nothing was sent before it. For timbre the
        // controller counts as well, so value 10 goes out again when the controller changes from
        // 74 to 1.
        for (const auto& call : c.calls) {
            if (call[0] == 0)
                EXPECT_EQ(MidiChannelPressure(port_, call[1], call[2]), 0) << c.name;
            else
                EXPECT_EQ(MidiTimbre(port_, call[1], call[2], call[3]), 0) << c.name;
        }
        EXPECT_EQ(CaptureBytes(), c.expected) << c.name << ": " << CaptureDump(CaptureBytes());
    }
    // Out of range: refused, nothing sent.
    CaptureClear();
    // Each call is one past a limit: channels end at 15, values at 127, and controllers at 119,
    // because 120 and up are channel mode messages.
    EXPECT_EQ(MidiChannelPressure(port_, 16, 0), -1);
    EXPECT_EQ(MidiChannelPressure(port_, 0, 128), -1);
    EXPECT_EQ(MidiTimbre(port_, 0, 120, 0), -1);
    EXPECT_EQ(MidiTimbre(port_, 0, 74, 128), -1);
    EXPECT_TRUE(CaptureBytes().empty());
    // A failed send is tried again by the next call of the same value.
    CaptureFailSendAt(1, MIDIOUT_ERROR);
    // The refused value must not be remembered as sent, or the second call would be suppressed and
    // the channel would keep its old pressure. The capture holds one message, from the second
    // call.
    EXPECT_EQ(MidiChannelPressure(port_, 5, 33), MIDIOUT_ERROR);
    EXPECT_EQ(MidiChannelPressure(port_, 5, 33), 0);
    EXPECT_EQ(CaptureBytes(), (Messages{{0xD5, 0x21}}));
}

} // namespace
