// Port layer: module resets byte for byte, SoundSource selection, opening and closing, the
// device list.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "midi/channel.h"
#include "midi/midi_port.h"
#include "midi/recorder.h"
#include "platform/midi.h"
#include "platform/test_hooks.h"
#include "support/capture_device.h"
#include "system/system_state.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A port open on the capture device, with the channel tables freshly cleared.
class MidiPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        device_ = CaptureInstall();
        ASSERT_GE(device_, 0);
        ASSERT_EQ(MidiOpen(&port_, device_), 0);
        ASSERT_NE(port_, nullptr);
        ASSERT_EQ(MidiSelectSource(port_, SRC_GS), 0);
        CaptureClear();
    }
    void TearDown() override {
        if (port_ != nullptr) MidiClose(port_);
        CaptureUninstall();
    }
    int device_ = -1;
    MidiPort port_ = nullptr;
};

// The comparisons cover whole messages, with the opening 0xF0 and the closing 0xF7. This one
// differs from kGm2On in a single byte, 0x01 against 0x03.
const Bytes kGmOn = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
// The byte before 0xF7 is the GS checksum over address and data: 0x40 + 0x00 + 0x7F + 0x00 = 191,
// 191 mod 128 = 63, and 128 - 63 = 65 = 0x41. Changing a data byte means changing this one too.
const Bytes kGsReset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
const Bytes kGsMode1 = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x00, 0x00, 0x7F, 0x00, 0x01, 0xF7};
// Here the checksum wraps: 0x7F + 0x01 = 128, which is 0 mod 128, so the byte is 0x00 and not
// 0x80, which would not be a valid data byte.
const Bytes kGsMode2 = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x00, 0x00, 0x7F, 0x01, 0x00, 0xF7};
const Bytes kXgOn = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
// This and the next message differ in their last data byte alone, 0x00 against 0x01, and carry no
// checksum.
const Bytes kXgModel49a = {0xF0, 0x43, 0x10, 0x49, 0x00, 0x00, 0x12, 0x00, 0xF7};
const Bytes kXgModel49b = {0xF0, 0x43, 0x10, 0x49, 0x00, 0x00, 0x12, 0x01, 0xF7};
const Bytes kGm2On = {0xF0, 0x7E, 0x7F, 0x09, 0x03, 0xF7};

// The expected list is ordered, because the vectors are compared element by element; the same rows
// serve the reset, the mask and the selection tests.
struct ResetCase {
    const char* name;
    uint32_t source;
    std::vector<Bytes> expected;
};

// SRC_UNKNOWN is a valid choice, not an error value: it sends seven messages covering GM, GS and
// XG, and leaves GM2 out.
const ResetCase kResetCases[] = {
    {"GM", SRC_GM, {kGmOn}},
    {"GS", SRC_GS, {kGsReset}},
    {"XG", SRC_XG, {kXgOn}},
    {"GM2", SRC_GM2, {kGm2On}},
    {"Unknown",
     SRC_UNKNOWN,
     {kGmOn, kGsReset, kGsMode1, kGsMode2, kXgOn, kXgModel49a, kXgModel49b}},
};

// Leaves traces in the channel tables that a reset must wipe out.
void DirtyChannelTables(MidiPort port) {
    // The four calls disturb the values that ExpectFreshTables reads: the sounding note, the bend
    // (100 instead of 8192), the expression (30 instead of 127), and the pan with its sent mark.
    MidiNote(port, 2, 60, 100);
    MidiPitchBend(port, 2, 100);
    MidiExpression(port, 2, 30);
    MidiPan(port, 2, 1, 10);
}

void ExpectFreshTables(MidiPort port, const char* name) {
    for (uint32_t channel = 0; channel < MIDI_CHANNELS; ++channel) {
        LiveChannel live{};
        ChannelSetup setup{};
        ASSERT_EQ(MidiGetLiveChannel(port, channel, &live), 0);
        ASSERT_EQ(MidiGetChannelSetup(port, channel, &setup), 0);
        EXPECT_EQ(live.noteOn, 0u) << name << " channel " << channel;
        EXPECT_EQ(live.bend, 8192u) << name << " channel " << channel;
        EXPECT_EQ(live.expression, 127u) << name << " channel " << channel;
        EXPECT_EQ(setup.sent, 0u) << name << " channel " << channel;
        EXPECT_EQ(setup.pan, 0u) << name << " channel " << channel;
    }
}

TEST_F(MidiPortTest, MidiPortResetSendsEachKindsMessagesInOrder) {
    for (const ResetCase& c : kResetCases) {
        ASSERT_EQ(MidiSelectSource(port_, c.source), 0) << c.name;
        DirtyChannelTables(port_);
        CaptureClear();
        EXPECT_EQ(MidiResetModule(port_), 0) << c.name;
        std::vector<Bytes> got = CaptureBytes();
        EXPECT_EQ(got, c.expected) << c.name << ": got " << CaptureDump(got);
        ExpectFreshTables(port_, c.name);
        EXPECT_EQ(MidiCurrentSource(port_), c.source) << c.name;
    }
}

// The MIDI file writer rebuilds the reset from the same table, so the table itself must select
// exactly what is sent.
TEST(MidiPortResetTable, MidiPortMasksSelectTheRowsSentToTheModule) {
    for (const ResetCase& c : kResetCases) {
        std::vector<Bytes> selected;
        uint32_t mask = MidiResetMask(c.source);
        // The table ends at a row of length 0, so a real row must never have that length. A row
        // belongs to a source when its selectBit shares a bit with the source's mask, and table
        // order is sending order.
        for (const ResetMessage* row = ResetMessageTable; row->length != 0; ++row) {
            // Guards the copy below, which reads row->length bytes out of the fixed array.
            ASSERT_LE(row->length, sizeof row->bytes);
            if (row->selectBit & mask) selected.emplace_back(row->bytes, row->bytes + row->length);
        }
        EXPECT_EQ(selected, c.expected) << c.name << ": got " << CaptureDump(selected);
    }
    // A source outside the known set gets the mask 0, which selects no rows.
    const uint32_t invalid[] = {0, 6, 0xFFFFFFFFu};
    for (uint32_t source : invalid)
        EXPECT_EQ(MidiResetMask(source), 0u) << "source " << source;
}

// A send that fails ends the reset: the messages after it stay unsent and the tables are not
// cleared a second time, so the caller sees the opening fail.
TEST_F(MidiPortTest, MidiPortResetStopsAtTheFirstFailedSend) {
    struct Case {
        const char* name;
        uint32_t source;
        int failAt;
        size_t sentBefore;
    };
    const Case cases[] = {
        {"GS, only message", SRC_GS, 1, 0},
        {"Unknown, third message", SRC_UNKNOWN, 3, 2},
        {"Unknown, last message", SRC_UNKNOWN, 7, 6},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(MidiSelectSource(port_, c.source), 0) << c.name;
        MidiPitchBend(port_, 5, 1234);
        CaptureClear();
        CaptureFailSendAt(c.failAt, MIDIOUT_ERROR);
        EXPECT_EQ(MidiResetModule(port_), MIDIOUT_ERROR) << c.name;
        EXPECT_EQ(CaptureBytes().size(), c.sentBefore) << c.name;
        LiveChannel live{};
        MidiGetLiveChannel(port_, 5, &live);
        EXPECT_EQ(live.bend, 1234u) << c.name << ": tables were cleared after a failed reset";
        CaptureFailSendAt(0, 0);
    }
}

// Selecting the SoundSource is what a port opened with "no reset" gets: nothing is sent, but the
// tables describe a freshly reset module.
TEST_F(MidiPortTest, MidiPortSelectSourceClearsTablesAndSendsNothing) {
    for (const ResetCase& c : kResetCases) {
        DirtyChannelTables(port_);
        CaptureClear();
        EXPECT_EQ(MidiSelectSource(port_, c.source), 0) << c.name;
        EXPECT_TRUE(CaptureBytes().empty()) << c.name << ": sent " << CaptureDump(CaptureBytes());
        EXPECT_EQ(MidiCurrentSource(port_), c.source) << c.name;
        ExpectFreshTables(port_, c.name);
    }
}

TEST_F(MidiPortTest, MidiPortSelectSourceRefusesUnknownKinds) {
    const uint32_t invalid[] = {0, 6, 7, 0xFFFFFFFFu};
    ASSERT_EQ(MidiSelectSource(port_, SRC_XG), 0);
    MidiPitchBend(port_, 1, 77);
    CaptureClear();
    for (uint32_t source : invalid) {
        EXPECT_EQ(MidiSelectSource(port_, source), -1) << "source " << source;
        EXPECT_EQ(MidiCurrentSource(port_), static_cast<uint32_t>(SRC_XG)) << "source " << source;
        LiveChannel live{};
        MidiGetLiveChannel(port_, 1, &live);
        EXPECT_EQ(live.bend, 77u) << "source " << source << " cleared the tables";
    }
    EXPECT_TRUE(CaptureBytes().empty());
}

// Closing silences the module first, so a note still sounding stops.
TEST_F(MidiPortTest, MidiPortCloseSilencesEveryChannelBeforeClosing) {
    ASSERT_EQ(MidiNote(port_, 3, 60, 100), 0);
    CaptureClear();
    EXPECT_EQ(MidiClose(port_), 0);
    // Keeps TearDown from closing the port a second time.
    port_ = nullptr;
    EXPECT_EQ(CaptureOpenCount(), 0);
    EXPECT_EQ(CaptureCloseTotal(), 1);
    std::vector<Bytes> got = CaptureBytes();
    // Accepts either controller, 0x7B (all notes off) or 0x78 (all sound off), anywhere in the
    // captured messages; the status byte for channel 3, for example, is 0xB0 | 3 = 0xB3. The exact
    // order is left to the take test below.
    for (uint8_t channel = 0; channel < 16; ++channel) {
        bool allNotesOff = false;
        for (const Bytes& message : got)
            if (message.size() == 3 && message[0] == (0xB0 | channel) &&
                (message[1] == 0x7B || message[1] == 0x78))
                allNotesOff = true;
        EXPECT_TRUE(allNotesOff) << "channel " << int(channel)
                                 << " not silenced: " << CaptureDump(got);
    }
}

// The events held by the recorder, each as its message bytes.
std::vector<Bytes> RecordedMessages() {
    const uint8_t* base = nullptr;
    uint32_t length = 0;
    std::vector<Bytes> messages;
    // With no events to read the result is an empty list, which the callers compare like any
    // other.
    if (RecorderEvents(&base, &length) != 0) return messages;
    for (uint32_t at = 0; at + RECORD_EVENT_HEADER <= length;) {
        // The payload size is stored low byte first at offsets 4 and 5 of the event header: the
        // bytes 0x2C 0x01 give 44 + 256 = 300. The next event starts right after the payload.
        uint32_t size = base[at + 4] | base[at + 5] << 8;
        messages.emplace_back(base + at + RECORD_EVENT_HEADER,
                              base + at + RECORD_EVENT_HEADER + size);
        at += RECORD_EVENT_HEADER + size;
    }
    return messages;
}

// Closing ends the notes still sounding with note offs that the running take gets too, then
// silences every channel exactly once: a take that goes on over a reopened port (the sound
// dialog confirmed in play mode) never holds a note without its end.
TEST_F(MidiPortTest, MidiPortCloseEndsNotesForTheTakeAndSilencesOnce) {
    struct Case {
        const char* name;
        std::function<void(MidiPort)> play;
        std::vector<Bytes> noteOffs; // sent, and recorded, before the silencing
    };
    const Case cases[] = {
        {"nothing sounding", [](MidiPort) {}, {}},
        {"two notes sounding",
         [](MidiPort p) {
             MidiNote(p, 3, 60, 100);
             MidiNote(p, 9, 38, 90);
         },
         {{0x83, 60, 0}, {0x89, 38, 0}}},
        {"a note whose release the device refused",
         [](MidiPort p) {
             MidiNote(p, 5, 72, 80);
             CaptureFailSendAt(1, MIDIOUT_ERROR);
             MidiNote(p, 5, 0, 0);
         },
         {{0x85, 72, 0}}},
        {"a note already released",
         [](MidiPort p) {
             MidiNote(p, 5, 72, 80);
             MidiNote(p, 5, 0, 0);
         },
         {}},
    };
    for (const Case& c : cases) {
        if (port_ == nullptr) {
            ASSERT_EQ(MidiOpen(&port_, device_), 0) << c.name;
        }
        ASSERT_EQ(MidiSelectSource(port_, SRC_GS), 0) << c.name;
        RecorderDiscard();
        ASSERT_EQ(RecorderStart(), 0) << c.name;
        c.play(port_);
        std::vector<Bytes> recordedBefore = RecordedMessages();
        CaptureClear();
        EXPECT_EQ(MidiClose(port_), 0) << c.name;
        port_ = nullptr;
        EXPECT_EQ(CaptureOpenCount(), 0) << c.name;

        std::vector<Bytes> wire = c.noteOffs;
        for (uint8_t channel = 0; channel < 16; ++channel) {
            wire.push_back({static_cast<uint8_t>(0xB0 | channel), 0x7B, 0});
            wire.push_back({static_cast<uint8_t>(0xB0 | channel), 0x78, 0});
        }
        EXPECT_EQ(CaptureBytes(), wire) << c.name << ": sent " << CaptureDump(CaptureBytes());
        std::vector<Bytes> recorded = recordedBefore;
        recorded.insert(recorded.end(), c.noteOffs.begin(), c.noteOffs.end());
        EXPECT_EQ(RecordedMessages(), recorded)
            << c.name << ": recorded " << CaptureDump(RecordedMessages());
        RecorderDiscard();
    }
}

// Closing leaves the channel tables and the module kind as those of no port; the next opening
// starts afresh.
TEST_F(MidiPortTest, MidiPortCloseKeepsChannelTables) {
    ASSERT_EQ(MidiSelectSource(port_, SRC_GS), 0);
    ASSERT_EQ(MidiPan(port_, 4, 1, 20), 0);
    ASSERT_EQ(MidiClose(port_), 0);
    port_ = nullptr;
    ChannelSetup setup{};
    MidiGetChannelSetup(port_, 4, &setup);
    EXPECT_EQ(setup.sent, static_cast<uint32_t>(SETUP_PAN));
    EXPECT_EQ(setup.pan, 20u);
    EXPECT_EQ(MidiCurrentSource(port_), static_cast<uint32_t>(SRC_GS));
}

// Every port keeps its own module kind and channel tables: the audition's own port, opened and
// selected while another port holds a note, leaves that port's note, set-up and sent values as
// they were, so its note still ends and nothing it already sent is sent again.
TEST_F(MidiPortTest, MidiPortEachPortKeepsItsOwnChannelTables) {
    ASSERT_EQ(MidiNote(port_, 0, 60, 100), 0);
    ASSERT_EQ(MidiPan(port_, 4, 1, 20), 0);
    ASSERT_EQ(MidiPitchBend(port_, 2, 100), 0);
    MidiPort other = nullptr;
    ASSERT_EQ(MidiOpen(&other, device_), 0);
    ASSERT_EQ(MidiSelectSource(other, SRC_GM), 0);
    ASSERT_EQ(MidiNote(other, 0, 72, 90), 0);
    ASSERT_EQ(MidiProgram(other, 4, 9, 0, 0), 0);
    const int first = CaptureMessages().front().handle;
    CaptureClear();

    ChannelSetup setup{}, otherSetup{};
    ASSERT_EQ(MidiGetChannelSetup(port_, 4, &setup), 0);
    ASSERT_EQ(MidiGetChannelSetup(other, 4, &otherSetup), 0);
    struct Case {
        const char* name;
        int64_t got;
        int64_t expected;
    };
    const Case cases[] = {
        {"the first port's note", MidiSoundingNote(port_, 0), 60},
        {"the other port's note", MidiSoundingNote(other, 0), 72},
        {"the first port's module kind", MidiCurrentSource(port_), SRC_GS},
        {"the other port's module kind", MidiCurrentSource(other), SRC_GM},
        {"the first port's pan", setup.sent == SETUP_PAN ? setup.pan : -1, 20},
        {"the other port's pan switch", otherSetup.sent & SETUP_PAN, 0},
        {"the other port's program", otherSetup.program, 9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;

    // The first port's bend is still 100 (nothing to send) and GS sends banks; the other port
    // starts from the centre and, as GM, sends no bank select.
    EXPECT_EQ(MidiPitchBend(port_, 2, 100), 0);
    EXPECT_EQ(MidiPitchBend(other, 2, 100), 0);
    EXPECT_EQ(MidiProgram(port_, 3, 1, 5, 6), 0);
    EXPECT_EQ(MidiProgram(other, 3, 1, 5, 6), 0);
    ASSERT_EQ(MidiClose(other), 0);
    std::vector<CapturedMessage> got = CaptureMessages();
    std::vector<Bytes> firstBytes, otherBytes;
    for (const CapturedMessage& m : got)
        (m.handle == first ? firstBytes : otherBytes).push_back(m.bytes);
    EXPECT_EQ(firstBytes, (std::vector<Bytes>{{0xB3, 0, 5}, {0xB3, 32, 6}, {0xC3, 1}}))
        << CaptureDump(firstBytes);
    ASSERT_GE(otherBytes.size(), 3u) << CaptureDump(otherBytes);
    EXPECT_EQ(otherBytes[0], (Bytes{0xE2, 100, 0})) << CaptureDump(otherBytes);
    EXPECT_EQ(otherBytes[1], (Bytes{0xC3, 1})) << CaptureDump(otherBytes);
    EXPECT_EQ(otherBytes[2], (Bytes{0x80, 72, 0})) << "the close ends the other port's note";

    CaptureClear();
    EXPECT_EQ(MidiNote(port_, 0, 0, 0), 0);
    EXPECT_EQ(CaptureBytes(), (std::vector<Bytes>{{0x80, 60, 0}}))
        << "the first port's note off after the other port closed: " << CaptureDump(CaptureBytes());
}

TEST_F(MidiPortTest, MidiPortOpenFailuresLeaveNoPort) {
    struct Case {
        const char* name;
        int failOpen;
        // An offset added to device_, not a device number: with device_ at 0 the rows ask for 0, 7
        // and -1.
        int32_t device;
        int expected;
    };
    const Case cases[] = {
        {"device busy", MIDIOUT_ALLOCATED, 0, MIDIOUT_ALLOCATED},
        {"no such device", 0, 7, MIDIOUT_BADDEVICEID},
        {"negative device number", 0, -1, MIDIOUT_BADDEVICEID},
    };
    for (const Case& c : cases) {
        CaptureFailOpen(c.failOpen);
        // The value is never used as a port; it shows that a failed open overwrites the caller's
        // handle with null.
        MidiPort port = reinterpret_cast<MidiPort>(&port_); // anything but null
        EXPECT_EQ(MidiOpen(&port, device_ + c.device), c.expected) << c.name;
        EXPECT_EQ(port, nullptr) << c.name;
        CaptureFailOpen(0);
    }
    EXPECT_EQ(MidiOpen(nullptr, device_), -1);
    EXPECT_EQ(CaptureOpenCount(), 1); // only the fixture's port
}

// Refused arguments give -1 without reaching the device, while an error from the device is
// returned as it is.
TEST_F(MidiPortTest, MidiPortSysExRefusesEmptyMessagesAndReturnsSendErrors) {
    const uint8_t message[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    EXPECT_EQ(MidiSendSysEx(port_, nullptr, 6), -1);
    EXPECT_EQ(MidiSendSysEx(port_, message, 0), -1);
    EXPECT_TRUE(CaptureBytes().empty());
    CaptureFailSendAt(1, MIDIOUT_NOMEM);
    EXPECT_EQ(MidiSendSysEx(port_, message, sizeof message), MIDIOUT_NOMEM);
    EXPECT_EQ(MidiSendSysEx(port_, message, sizeof message), 0);
    // The failed attempt leaves nothing in the capture, so two calls yield one message.
    EXPECT_EQ(CaptureBytes(), std::vector<Bytes>{Bytes(message, message + sizeof message)});
}

// Calls on a port that is not open fail with an error instead of crashing.
TEST(MidiPortNoPort, MidiPortOperationsOnNoPortFail) {
    const uint8_t message[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    EXPECT_NE(MidiSendSysEx(nullptr, message, sizeof message), 0);
    EXPECT_NE(MidiClose(nullptr), 0);
    ASSERT_EQ(MidiSelectSource(nullptr, SRC_GM), 0);
    EXPECT_NE(MidiResetModule(nullptr), 0);
}

TEST(MidiPortDevices, MidiPortListWithNoDevicesHoldsOnlyTheEnd) {
    MidiOutRemoveAddedDevices();
    MidiOutSetSystemDevicesEnabled(0);
    char** list = nullptr;
    // The return value counts devices, not entries: with 0 devices there is still a list to free,
    // holding its null end mark.
    EXPECT_EQ(MidiListDevices(&list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], nullptr);
    EXPECT_EQ(MidiFreeDeviceList(&list), 0);
    EXPECT_EQ(list, nullptr);
    // Switched back on so that the setting does not carry over to tests that run later in the same
    // process.
    MidiOutSetSystemDevicesEnabled(1);
}

// A list position is the device number MidiOpen takes, and every name fits its 32-byte block.
TEST(MidiPortDevices, MidiPortListPositionsOpenTheNamedDevice) {
    // Of the 40 characters 31 are kept, and with the terminator they fill the 32-byte block
    // exactly.
    const std::string longName(40, 'x');
    struct Case {
        const char* name;
        std::string deviceName;
        std::string listed;
    };
    const Case cases[] = {
        {"plain name", "Capture A", "Capture A"},
        {"name longer than 31 bytes", longName, longName.substr(0, 31)},
    };
    for (const Case& c : cases) {
        int device = CaptureInstall(c.deviceName.c_str());
        // The number has to be 0 for the rest to hold: the test opens position 0 of the list and
        // expects to reach this device.
        ASSERT_EQ(device, 0) << c.name;
        char** list = nullptr;
        ASSERT_EQ(MidiListDevices(&list), 1) << c.name;
        ASSERT_NE(list, nullptr) << c.name;
        ASSERT_NE(list[0], nullptr) << c.name;
        EXPECT_EQ(list[1], nullptr) << c.name;
        EXPECT_LT(std::strlen(list[0]), 32u) << c.name;
        EXPECT_EQ(std::string(list[0]), c.listed) << c.name;
        MidiPort port = nullptr;
        EXPECT_EQ(MidiOpen(&port, 0), 0) << c.name;
        // The capture device counts its own openings, so 1 proves that the listed position led to
        // it and not to some other device.
        EXPECT_EQ(CaptureOpenCount(), 1) << c.name;
        // The port is closed before its device is uninstalled, and the next row can then install
        // its own device as number 0 again.
        MidiClose(port);
        MidiFreeDeviceList(&list);
        CaptureUninstall();
    }
}

// Freeing accepts both a null list and a null pointer to the list and reports success, so cleanup
// code needs no checks; listing has nowhere to put its result and gives -1.
TEST(MidiPortDevices, MidiPortFreeToleratesAnEmptyHandle) {
    char** list = nullptr;
    EXPECT_EQ(MidiFreeDeviceList(&list), 0);
    EXPECT_EQ(MidiFreeDeviceList(nullptr), 0);
    EXPECT_EQ(MidiListDevices(nullptr), -1);
}

} // namespace
