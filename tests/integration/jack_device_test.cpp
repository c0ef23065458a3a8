// The device list against a real JACK server (the dummy backend, started by the CTest fixture):
// a JACK MIDI input appears in the list as "JACK: client:port", and a reset and a note sent to
// it arrive byte for byte and in order, followed on close by the silencing of every channel; the
// virtual port "Sorvane" mirrors the same bytes and is not itself a device of the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "jack_receiver.h"
#include "midi/midi_port.h"
#include "platform/midi.h"
#include "platform/midi/fluidsynth/synth_device.h"
#include "platform/midi_backend.h"
#include "platform/test_hooks.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::string Dump(const std::vector<Bytes>& messages) {
    std::string text;
    for (const Bytes& m : messages)
        text += "[" + Hex(m) + "] ";
    return text;
}

// Signed distance in frames from a to b on the 32-bit frame clock.
long FramesFrom(jack_nframes_t a, jack_nframes_t b) {
    return static_cast<int32_t>(b - a);
}

std::vector<std::string> DeviceNames() {
    std::vector<std::string> names;
    for (int i = 0; i < MidiOutCount(); ++i) {
        char buf[MIDIOUT_NAME_MAX + 1];
        names.push_back(MidiOutName(i, buf, sizeof buf) == 0 ? buf : "<error>");
    }
    return names;
}

int FindDevice(const std::string& name) {
    std::vector<std::string> names = DeviceNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

// The device names the start menu gets: MidiListDevices, which looks for the devices afresh.
std::vector<std::string> ListedNames() {
    char** list = nullptr;
    std::vector<std::string> names;
    if (MidiListDevices(&list) < 0) return names;
    for (char** name = list; *name; ++name)
        names.push_back(*name);
    MidiFreeDeviceList(&list);
    return names;
}

int IndexIn(const std::vector<std::string>& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

const Bytes kGsReset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
const Bytes kNoteOn = {0x90, 0x3C, 0x64};

// All Notes Off and All Sound Off on channels 1 to 16, as the device sends on close.
std::vector<Bytes> Silence() {
    std::vector<Bytes> silence;
    for (uint8_t ch = 0; ch < 16; ++ch) {
        silence.push_back({static_cast<uint8_t>(0xB0 | ch), 123, 0});
        silence.push_back({static_cast<uint8_t>(0xB0 | ch), 120, 0});
    }
    return silence;
}

// The program's virtual port "Sorvane" on the server client is on, or "".
std::string MirrorPort(jack_client_t* client) {
    const char** found = jack_get_ports(client, "^Sorvane[-0-9]*:Sorvane$", JACK_DEFAULT_MIDI_TYPE,
                                        JackPortIsOutput);
    if (!found) return "";
    std::string mirror = found[0];
    jack_free(found);
    return mirror;
}

class IntegrationJack : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("JACK_DEFAULT_SERVER"), nullptr)
            << "run through ctest: the fixture names the dummy server";
        setenv("JACK_NO_START_SERVER", "1", 1);
        receiver_ = new JackReceiver("sorvane-rx", {"in", "mirror"});
        ASSERT_TRUE(receiver_->ok()) << receiver_->error();
        MidiOutRescan();
    }
    void TearDown() override {
        delete receiver_;
        MidiOutSetTiming(MIDIOUT_TIMING_STEADY);
    }
    // Connects the virtual port to the receiver's second port; the receiver's first port as a
    // device of the list, or -1.
    int MirrorAndDevice() {
        const std::string mirror = MirrorPort(receiver_->client());
        EXPECT_NE(mirror, "") << "no virtual port Sorvane on the JACK server";
        if (mirror.empty() ||
            jack_connect(receiver_->client(), mirror.c_str(), receiver_->portName(1).c_str()) != 0)
            return -1;
        const int device = FindDevice("JACK: sorvane-rx:in");
        EXPECT_GE(device, 0) << "listed: " << ::testing::PrintToString(DeviceNames());
        return device;
    }
    // The device and the virtual port both got exactly expected, and nothing more in the
    // periods after.
    void ExpectBothGot(const std::vector<Bytes>& expected) {
        ASSERT_TRUE(receiver_->waitFor(0, expected.size(), 5000))
            << "the device got " << receiver_->messages(0).size();
        ASSERT_TRUE(receiver_->waitFor(1, expected.size(), 5000))
            << "the virtual port sent " << receiver_->messages(1).size();
        ASSERT_TRUE(receiver_->waitCycles(16, 3000)) << "the receiver stopped running";
        // Compared whole, and shown only in part: a burst runs to thousands of messages.
        const std::vector<Bytes> device = receiver_->messages(0), mirror = receiver_->messages(1);
        EXPECT_TRUE(device == expected) << "the device got otherwise, " << device.size();
        EXPECT_TRUE(mirror == expected) << "the virtual port sent otherwise, " << mirror.size();
    }
    JackReceiver* receiver_ = nullptr;
};

TEST_F(IntegrationJack, IntegrationJackDeviceReceivesResetAndNoteInOrder) {
    const int device = FindDevice("JACK: sorvane-rx:in");
    ASSERT_GE(device, 0) << "listed: " << ::testing::PrintToString(DeviceNames());
    EXPECT_EQ(MidiOutFind("sorvane-rx:in"), device) << "the name a settings file held before";

    MidiOut port = nullptr;
    ASSERT_EQ(MidiOutOpen(device, &port), MIDIOUT_OK);
    // The sound dialog lists the devices afresh while the play port is open; the port plays on.
    EXPECT_GE(IndexIn(ListedNames(), "JACK: sorvane-rx:in"), 0);
    ASSERT_EQ(MidiOutLong(port, kGsReset.data(), kGsReset.size()), MIDIOUT_OK);
    ASSERT_EQ(MidiOutShort(port, 0x643C90), MIDIOUT_OK);
    ASSERT_TRUE(receiver_->waitFor(0, 2, 3000)) << "got " << Dump(receiver_->messages(0));
    ASSERT_EQ(MidiOutClose(port), MIDIOUT_OK);
    // Closing waits until the queued messages have gone out.
    ASSERT_TRUE(receiver_->waitFor(0, 2 + Silence().size(), 3000))
        << "got " << Dump(receiver_->messages(0));

    std::vector<Bytes> expected = {kGsReset, kNoteOn};
    for (const Bytes& m : Silence())
        expected.push_back(m);
    EXPECT_EQ(receiver_->messages(0), expected) << "got " << Dump(receiver_->messages(0));
}

// Leaving play mode, changing the device and quitting close the port through MidiClose: every
// channel is silenced at the device before the port leaves the server, so that nothing rings on
// once the program has let the device go.
TEST_F(IntegrationJack, IntegrationJackClosedPortSilencesTheDeviceBeforeItGoes) {
    const int device = FindDevice("JACK: sorvane-rx:in");
    ASSERT_GE(device, 0) << "listed: " << ::testing::PrintToString(DeviceNames());
    MidiPort port = nullptr;
    ASSERT_EQ(MidiOpen(&port, device), 0);
    ASSERT_EQ(MidiOutShort(port, 0x643C90), MIDIOUT_OK);
    ASSERT_EQ(MidiClose(port), 0);
    std::vector<Bytes> expected = {kNoteOn};
    for (const Bytes& m : Silence())
        expected.push_back(m);
    ASSERT_TRUE(receiver_->waitFor(0, expected.size(), 3000))
        << "got " << Dump(receiver_->messages(0));
    // The server tells of the disconnection on a thread of its own, a moment after it.
    for (int i = 0; i < 300 && receiver_->receivedAtDisconnect(0) < 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(receiver_->receivedAtDisconnect(0), static_cast<long>(expected.size()))
        << "messages the device had when the port went; got in all "
        << Dump(receiver_->messages(0));
    EXPECT_EQ(receiver_->messages(0), expected) << "got " << Dump(receiver_->messages(0));
}

TEST_F(IntegrationJack, IntegrationJackVirtualPortMirrorsAndIsNotListed) {
    for (const std::string& name : DeviceNames())
        EXPECT_NE(name.rfind("Sorvane", 0), 0u) << "own port listed: " << name;

    // The virtual port is the output "Sorvane" of a client named Sorvane.
    const char** found = jack_get_ports(receiver_->client(), "^Sorvane[-0-9]*:Sorvane$",
                                        JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    ASSERT_NE(found, nullptr) << "no virtual port Sorvane on the JACK server";
    const std::string mirror = found[0];
    jack_free(found);
    ASSERT_EQ(jack_connect(receiver_->client(), mirror.c_str(), receiver_->portName(1).c_str()), 0);

    const int device = FindDevice("JACK: sorvane-rx:in");
    ASSERT_GE(device, 0) << "listed: " << ::testing::PrintToString(DeviceNames());
    MidiOut port = nullptr;
    ASSERT_EQ(MidiOutOpen(device, &port), MIDIOUT_OK);
    ASSERT_EQ(MidiOutLong(port, kGsReset.data(), kGsReset.size()), MIDIOUT_OK);
    ASSERT_EQ(MidiOutShort(port, 0x643C90), MIDIOUT_OK);
    ASSERT_EQ(MidiOutClose(port), MIDIOUT_OK);

    std::vector<Bytes> expected = {kGsReset, kNoteOn};
    for (const Bytes& m : Silence())
        expected.push_back(m);
    ASSERT_TRUE(receiver_->waitFor(1, expected.size(), 3000))
        << "mirror got " << Dump(receiver_->messages(1));
    EXPECT_EQ(receiver_->messages(1), expected) << "mirror got " << Dump(receiver_->messages(1));
    EXPECT_EQ(receiver_->messages(0), expected) << "device got " << Dump(receiver_->messages(0));
}

// How many of messages equal message.
size_t Copies(const std::vector<Bytes>& messages, const Bytes& message) {
    size_t copies = 0;
    for (const Bytes& m : messages)
        copies += m == message ? 1 : 0;
    return copies;
}

// Each message goes out once on each port: a note on reaches the device and the virtual port one
// time each, however many periods pass after it, and so does every message of the close.
TEST_F(IntegrationJack, IntegrationJackEachMessageArrivesOnceAtTheDeviceAndTheVirtualPort) {
    const std::string mirror = MirrorPort(receiver_->client());
    ASSERT_NE(mirror, "") << "no virtual port Sorvane on the JACK server";
    ASSERT_EQ(jack_connect(receiver_->client(), mirror.c_str(), receiver_->portName(1).c_str()), 0);
    const int device = FindDevice("JACK: sorvane-rx:in");
    ASSERT_GE(device, 0) << "listed: " << ::testing::PrintToString(DeviceNames());
    MidiOut port = nullptr;
    ASSERT_EQ(MidiOutOpen(device, &port), MIDIOUT_OK);

    ASSERT_EQ(MidiOutShort(port, 0x643C90), MIDIOUT_OK);
    ASSERT_TRUE(receiver_->waitFor(0, 1, 3000)) << "the device got nothing";
    ASSERT_TRUE(receiver_->waitFor(1, 1, 3000)) << "the virtual port sent nothing";
    // A buffer sent again in a later period would show up within these.
    ASSERT_TRUE(receiver_->waitCycles(16, 3000)) << "the receiver stopped running";
    EXPECT_EQ(Copies(receiver_->messages(0), kNoteOn), 1u)
        << "device got " << Dump(receiver_->messages(0));
    EXPECT_EQ(Copies(receiver_->messages(1), kNoteOn), 1u)
        << "virtual port got " << Dump(receiver_->messages(1));

    ASSERT_EQ(MidiOutClose(port), MIDIOUT_OK);
    std::vector<Bytes> expected = {kNoteOn};
    for (const Bytes& m : Silence())
        expected.push_back(m);
    ASSERT_TRUE(receiver_->waitFor(0, expected.size(), 3000));
    ASSERT_TRUE(receiver_->waitFor(1, expected.size(), 3000));
    ASSERT_TRUE(receiver_->waitCycles(16, 3000)) << "the receiver stopped running";
    EXPECT_EQ(receiver_->messages(0), expected) << "device got " << Dump(receiver_->messages(0));
    EXPECT_EQ(receiver_->messages(1), expected)
        << "virtual port got " << Dump(receiver_->messages(1));
}

// The client part of a JACK port name ("client:port").
std::string ClientOfPort(const std::string& port) {
    return port.substr(0, port.find(':'));
}

// The ports connected to port, by full name.
std::vector<std::string> ConnectionsOf(jack_port_t* port) {
    std::vector<std::string> names;
    const char** found = jack_port_get_connections(port);
    for (const char** p = found; p && *p; ++p)
        names.push_back(*p);
    if (found) jack_free(found);
    return names;
}

// Every JACK port of the program is a port of one client, so the server wakes one client of the
// program a period: the virtual port and the sources of two devices open at once, each of which
// plays its own messages only.
TEST_F(IntegrationJack, IntegrationJackEveryPortOfTheProgramIsOnOneClient) {
    const int device = FindDevice("JACK: sorvane-rx:in");
    ASSERT_GE(device, 0) << "listed: " << ::testing::PrintToString(DeviceNames());
    MidiOut first = nullptr;
    MidiOut second = nullptr;
    ASSERT_EQ(MidiOutOpen(device, &first), MIDIOUT_OK);
    ASSERT_EQ(MidiOutOpen(device, &second), MIDIOUT_OK);

    const std::string mirror = MirrorPort(receiver_->client());
    ASSERT_NE(mirror, "") << "no virtual port Sorvane on the JACK server";
    jack_port_t* in = jack_port_by_name(receiver_->client(), receiver_->portName(0).c_str());
    ASSERT_NE(in, nullptr);
    const std::vector<std::string> sources = ConnectionsOf(in);
    ASSERT_EQ(sources.size(), 2u) << "connected: " << ::testing::PrintToString(sources);
    EXPECT_NE(sources[0], sources[1]);
    for (const std::string& source : sources)
        EXPECT_EQ(ClientOfPort(source), ClientOfPort(mirror)) << source << " and " << mirror;
    const char** own = jack_get_ports(receiver_->client(), "^Sorvane", nullptr, 0);
    ASSERT_NE(own, nullptr);
    for (const char** p = own; *p; ++p)
        EXPECT_EQ(ClientOfPort(*p), ClientOfPort(mirror)) << "a port of another client: " << *p;
    jack_free(own);

    const Bytes noteOff = {0x80, 0x3C, 0x00};
    ASSERT_EQ(MidiOutShort(first, 0x643C90), MIDIOUT_OK);
    ASSERT_EQ(MidiOutShort(second, 0x003C80), MIDIOUT_OK);
    ASSERT_TRUE(receiver_->waitFor(0, 2, 3000)) << "got " << Dump(receiver_->messages(0));
    ASSERT_TRUE(receiver_->waitCycles(16, 3000)) << "the receiver stopped running";
    const std::vector<Bytes> got = receiver_->messages(0);
    EXPECT_EQ(got.size(), 2u) << "got " << Dump(got);
    EXPECT_EQ(Copies(got, kNoteOn), 1u) << "got " << Dump(got);
    EXPECT_EQ(Copies(got, noteOff), 1u) << "got " << Dump(got);
    EXPECT_EQ(MidiOutClose(first), MIDIOUT_OK);
    EXPECT_EQ(MidiOutClose(second), MIDIOUT_OK);
    EXPECT_TRUE(ConnectionsOf(in).empty()) << "a closed port is still connected";
}

// Device ports opened and closed over and over while the server runs, the virtual port playing
// all along: each open's note and its silencing arrive once and in order at the device and at
// the virtual port, and no period reads a port after it was closed (the sanitizer run would
// catch that).
TEST_F(IntegrationJack, IntegrationJackPortsOpenedAndClosedWhileRunningLoseNothing) {
    const int device = MirrorAndDevice();
    ASSERT_GE(device, 0);
    constexpr int kRounds = 30;
    std::vector<Bytes> expected;
    for (int round = 0; round < kRounds; ++round) {
        MidiOut port = nullptr;
        ASSERT_EQ(MidiOutOpen(device, &port), MIDIOUT_OK) << "round " << round;
        const uint8_t velocity = static_cast<uint8_t>(1 + round);
        ASSERT_EQ(MidiOutShort(port, 0x3C90 | velocity << 16), MIDIOUT_OK) << "round " << round;
        ASSERT_EQ(MidiOutClose(port), MIDIOUT_OK) << "round " << round;
        expected.push_back({0x90, 0x3C, velocity});
        for (const Bytes& m : Silence())
            expected.push_back(m);
    }
    ExpectBothGot(expected);
}

// A burst of more messages than a period's buffer takes, and more bytes than a port queues, goes
// out over the following periods: every message once, in order, at the device and at the
// virtual port alike; the sends wait for room instead of failing.
TEST_F(IntegrationJack, IntegrationJackBurstLongerThanAPeriodArrivesWholeAndInOrder) {
    const int device = MirrorAndDevice();
    ASSERT_GE(device, 0);
    MidiOut port = nullptr;
    ASSERT_EQ(MidiOutOpen(device, &port), MIDIOUT_OK);

    constexpr int kMessages = 10000; // 50 KB as queued, about 80 periods' worth
    std::vector<Bytes> expected;
    for (int i = 0; i < kMessages; ++i) {
        const Bytes m = {static_cast<uint8_t>(0x90 | i % 16), static_cast<uint8_t>(i % 128),
                         static_cast<uint8_t>(1 + i / 128 % 127)};
        ASSERT_EQ(MidiOutShort(port, m[0] | m[1] << 8 | m[2] << 16), MIDIOUT_OK) << "message " << i;
        expected.push_back(m);
    }
    ExpectBothGot(expected);
    // Each at its own frame, or as soon as the buffer has room: never before the one before.
    for (size_t p = 0; p < 2; ++p) {
        const std::vector<JackReceiver::Arrival> got = receiver_->arrivals(p);
        ASSERT_EQ(got.size(), expected.size()) << "port " << p;
        for (size_t i = 1; i < got.size(); ++i)
            ASSERT_GE(FramesFrom(got[i - 1].frame, got[i].frame), 0)
                << "port " << p << ": message " << i << " at frame " << got[i].frame
                << ", the one before at " << got[i - 1].frame;
    }
    EXPECT_EQ(MidiOutClose(port), MIDIOUT_OK);
}

// One message sent at a known point of a period: the frame times just before and just after the
// send (the program stamps it in between), and its place in the period it was sent in.
struct TimedSend {
    jack_nframes_t before, after, sentOffset;
};

// Waits until the server's frame clock lies offset frames (0 .. period - 1) into a period, at
// most two periods; the period's first frame follows from the receiver's latest cycle.
bool WaitForOffset(const JackReceiver& receiver, jack_nframes_t offset) {
    const jack_nframes_t period = receiver.lastCycleFrames();
    if (period == 0) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (std::chrono::steady_clock::now() < end) {
        const jack_nframes_t now = jack_frame_time(receiver.client());
        const jack_nframes_t into = (now - receiver.lastCycleStart()) % period;
        if (into >= offset && into < offset + 3) return true;
        std::this_thread::yield();
    }
    return false;
}

// Sends one note on at each offset into a period, in the first period that reaches it after the
// send before: rising offsets follow one another in one period, a smaller one waits for the
// next. Message i carries 1 + i as its velocity.
std::vector<TimedSend> SendAtOffsets(const JackReceiver& receiver, MidiOut port,
                                     const std::vector<jack_nframes_t>& offsets) {
    std::vector<TimedSend> sent;
    for (size_t i = 0; i < offsets.size(); ++i) {
        if (!WaitForOffset(receiver, offsets[i])) {
            ADD_FAILURE() << "the frame clock never reached offset " << offsets[i];
            return sent;
        }
        TimedSend s{};
        s.before = jack_frame_time(receiver.client());
        const uint32_t packed = 0x3C90 | static_cast<uint32_t>(1 + i) << 16;
        EXPECT_EQ(MidiOutShort(port, packed), MIDIOUT_OK) << "message " << i;
        s.after = jack_frame_time(receiver.client());
        s.sentOffset = (s.before - receiver.lastCycleStart()) % receiver.lastCycleFrames();
        sent.push_back(s);
    }
    return sent;
}

// "sent at +OFFSET (frames BEFORE..AFTER), arrived at FRAME (+OFFSET)" for each message.
std::string DumpTiming(const std::vector<TimedSend>& sent,
                       const std::vector<JackReceiver::Arrival>& got) {
    std::string text;
    for (size_t i = 0; i < sent.size(); ++i) {
        text += "\n  message " + std::to_string(i) + ": sent at +" +
                std::to_string(sent[i].sentOffset) + " (" + std::to_string(sent[i].before) + ".." +
                std::to_string(sent[i].after) + ")";
        if (i < got.size())
            text += ", arrived at " + std::to_string(got[i].frame) + " (+" +
                    std::to_string(got[i].offset) + ")";
    }
    return text;
}

// Offsets in frames into a 256-frame period: near its start, its middle, its end, and four in
// one period, which arrive four apart in the next.
const std::vector<jack_nframes_t> kSendOffsets = {8, 128, 240, 20, 80, 140, 200, 60, 230, 16, 100};

// Notes 1 .. kSendOffsets.size() sent at those offsets through the device list's port for device
// (the receiver's first port, opened and closed here), and what the receiver got of them, in
// order: their arrivals and their bytes. ok is false, with the failure reported, when a step did
// not work or a note did not arrive.
struct TimedRun {
    std::vector<TimedSend> sent;
    std::vector<JackReceiver::Arrival> got;
    std::vector<Bytes> messages;
    jack_nframes_t period = 0;
    bool ok = false;
};
TimedRun SendTimedNotes(JackReceiver& receiver, int device) {
    TimedRun run;
    MidiOut port = nullptr;
    if (MidiOutOpen(device, &port) != MIDIOUT_OK) {
        ADD_FAILURE() << "the device does not open";
        return run;
    }
    // The first message waits for the port's connection to reach the server's graph.
    if (MidiOutShort(port, 0x7F3C80) != MIDIOUT_OK || !receiver.waitFor(0, 1, 3000)) {
        ADD_FAILURE() << "the device got nothing";
        MidiOutClose(port);
        return run;
    }
    const size_t first = receiver.messages(0).size();
    run.sent = SendAtOffsets(receiver, port, kSendOffsets);
    const bool arrived = run.sent.size() == kSendOffsets.size() &&
                         receiver.waitFor(0, first + run.sent.size(), 3000);
    run.period = receiver.lastCycleFrames();
    run.got = receiver.arrivals(0);
    run.messages = receiver.messages(0);
    run.got.erase(run.got.begin(), run.got.begin() + static_cast<long>(first));
    run.messages.erase(run.messages.begin(), run.messages.begin() + static_cast<long>(first));
    EXPECT_EQ(MidiOutClose(port), MIDIOUT_OK);
    run.ok = arrived && run.got.size() == run.sent.size() && run.messages.size() == run.sent.size();
    if (!run.ok) ADD_FAILURE() << "not every note arrived" << DumpTiming(run.sent, run.got);
    return run;
}

// Each message goes out at its own frame one period after it was sent: the latency is one
// period, to the frame (within two frames of the send's stamp plus the period), order kept.
TEST_F(IntegrationJack, IntegrationJackSteadyMessagesArriveOnePeriodAfterTheirSend) {
    const int device = FindDevice("JACK: sorvane-rx:in");
    ASSERT_GE(device, 0) << "listed: " << ::testing::PrintToString(DeviceNames());
    const TimedRun run = SendTimedNotes(*receiver_, device);
    ASSERT_TRUE(run.ok);
    const std::vector<TimedSend>& sent = run.sent;
    const std::vector<JackReceiver::Arrival>& got = run.got;
    for (size_t i = 0; i < sent.size(); ++i) {
        const Bytes expected = {0x90, 0x3C, static_cast<uint8_t>(1 + i)};
        EXPECT_EQ(run.messages[i], expected) << "message " << i << " out of order";
        EXPECT_GE(FramesFrom(sent[i].before + run.period, got[i].frame), -2)
            << "message " << i << " came early" << DumpTiming(sent, got);
        EXPECT_LE(FramesFrom(sent[i].after + run.period, got[i].frame), 2)
            << "message " << i << " came late" << DumpTiming(sent, got);
        if (i > 0) {
            EXPECT_GE(FramesFrom(got[i - 1].frame, got[i].frame), 0)
                << "message " << i << " before the one sent before it" << DumpTiming(sent, got);
        }
    }
}

// Soonest timing, as chosen in the settings file or with --timing=soonest: every message goes at
// the first frame of the first period after it was sent, order kept.
TEST_F(IntegrationJack, IntegrationJackSoonestMessagesArriveAtThePeriodsFirstFrame) {
    ASSERT_EQ(MidiOutSetTiming(MIDIOUT_TIMING_SOONEST), MIDIOUT_OK);
    EXPECT_EQ(MidiOutTimingNow(), MIDIOUT_TIMING_SOONEST);
    const int device = FindDevice("JACK: sorvane-rx:in");
    ASSERT_GE(device, 0) << "listed: " << ::testing::PrintToString(DeviceNames());
    const TimedRun run = SendTimedNotes(*receiver_, device);
    ASSERT_TRUE(run.ok);
    const std::vector<TimedSend>& sent = run.sent;
    const std::vector<JackReceiver::Arrival>& got = run.got;
    for (size_t i = 0; i < sent.size(); ++i) {
        const Bytes expected = {0x90, 0x3C, static_cast<uint8_t>(1 + i)};
        EXPECT_EQ(run.messages[i], expected) << "message " << i << " out of order";
        EXPECT_EQ(got[i].offset, 0u) << "message " << i << DumpTiming(sent, got);
        EXPECT_GT(FramesFrom(sent[i].before, got[i].frame), 0)
            << "message " << i << " came before it was sent" << DumpTiming(sent, got);
        EXPECT_LE(FramesFrom(sent[i].after, got[i].frame), static_cast<long>(run.period))
            << "message " << i << " skipped a period" << DumpTiming(sent, got);
    }
    EXPECT_EQ(MidiOutSetTiming(7), MIDIOUT_INVALPARAM);
    EXPECT_EQ(MidiOutTimingNow(), MIDIOUT_TIMING_SOONEST) << "a refused value changed it";
}

TEST_F(IntegrationJack, IntegrationJackPortThatWentAwayFailsToOpen) {
    const int device = FindDevice("JACK: sorvane-rx:in");
    ASSERT_GE(device, 0) << "listed: " << ::testing::PrintToString(DeviceNames());
    delete receiver_;
    receiver_ = nullptr;
    MidiOut port = nullptr;
    EXPECT_EQ(MidiOutOpen(device, &port), MIDIOUT_BADDEVICEID);
    EXPECT_EQ(port, nullptr);
    MidiOutRescan();
    EXPECT_EQ(FindDevice("JACK: sorvane-rx:in"), -1);
}

// A JACK server of the test's own beside the fixture's, so that stopping it leaves the fixture's
// server running: named after the fixture's server and a suffix, so that each build tree has its
// own. The name is fixed: JACK reclaims a dead server's registry entry only for a server of that
// name.
class OwnServer {
  public:
    // period: frames per cycle. The default is four times the fixture's, 21 ms, so that a
    // receiver slowed down by a loaded machine or a sanitizer is not dropped for a cycle, with
    // the events of that cycle. A shorter one runs synchronously (-S): the server then waits for
    // a late client instead of skipping it and dropping the events of its cycle.
    explicit OwnServer(const char* suffix, int period = 1024) : period_(std::to_string(period)) {
        const char* fixture = std::getenv("JACK_DEFAULT_SERVER");
        name_ = std::string(fixture ? fixture : "sorvane-test") + "-" + suffix;
    }
    ~OwnServer() { stop(SIGTERM); }
    const std::string& name() const { return name_; }

    // Starts jackd (dummy backend) and waits until it answers. Returns false when it did not.
    bool start() {
        std::vector<const char*> argv = {"jackd", "-n", name_.c_str(), "-r"};
        if (period_ != "1024") argv.push_back("-S");
        for (const char* a : {"-d", "dummy", "-r", "48000", "-p"})
            argv.push_back(a);
        argv.push_back(period_.c_str());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "jackd", nullptr, nullptr, const_cast<char**>(argv.data()),
                         environ) != 0) {
            pid_ = -1;
            return false;
        }
        for (int i = 0; i < 100; ++i) {
            jack_status_t status{};
            jack_client_t* probe =
                jack_client_open("sorvane-probe", JackOptions(JackNoStartServer | JackServerName),
                                 &status, name_.c_str());
            if (probe) {
                jack_client_close(probe);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        stop(SIGKILL);
        return false;
    }
    // Ends the server with signal (SIGTERM lets it leave JACK's registry of servers clean,
    // SIGKILL is a crash) and waits for it.
    void stop(int signal) {
        if (pid_ <= 0) return;
        kill(pid_, signal);
        kill(pid_, SIGCONT); // a paused server takes no signal but this one
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Freezes the server, or lets it go on: a frozen server takes new clients' connections and
    // never answers them, as one that is shutting down does.
    void pause() { kill(pid_, SIGSTOP); }
    void resume() { kill(pid_, SIGCONT); }

  private:
    std::string name_;
    std::string period_;
    pid_t pid_ = -1;
};

// A JACK server that dies under an open port: the sends that follow fail instead of waiting for
// a process cycle that never comes, more of them than the port's queue holds, and the port still
// closes. The alarm ends a send that hangs.
TEST(IntegrationJackGone, IntegrationJackServerThatDiesFailsSendsInsteadOfHanging) {
    const char* fixture = std::getenv("JACK_DEFAULT_SERVER");
    ASSERT_NE(fixture, nullptr) << "run through ctest: the fixture names the dummy server";
    const std::string fixtureServer = fixture;
    setenv("JACK_NO_START_SERVER", "1", 1);
    OwnServer server("gone");
    setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    ASSERT_TRUE(server.start()) << "jackd " << server.name() << " did not start";
    JackReceiver* receiver = new JackReceiver("sorvane-gone-rx", {"in"});
    ASSERT_TRUE(receiver->ok()) << receiver->error();
    MidiOutRescan();
    const int device = FindDevice("JACK: sorvane-gone-rx:in");
    ASSERT_GE(device, 0) << "listed: " << ::testing::PrintToString(DeviceNames());
    MidiOut port = nullptr;
    ASSERT_EQ(MidiOutOpen(device, &port), MIDIOUT_OK);
    ASSERT_EQ(MidiOutShort(port, 0x643C90), MIDIOUT_OK);
    ASSERT_TRUE(receiver->waitFor(0, 1, 3000)) << "the live server delivered nothing";

    server.stop(SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // libjack sees the end

    struct Case {
        const char* name;
        int count; // sends; more than the queue of a port holds
        bool sysEx;
    };
    const Case cases[] = {
        {"note on", 8000, false},
        {"reset message", 2000, true},
    };
    alarm(8);
    for (const Case& c : cases) {
        int last = MIDIOUT_OK;
        for (int i = 0; i < c.count; ++i) {
            last = c.sysEx ? MidiOutLong(port, kGsReset.data(), kGsReset.size())
                           : MidiOutShort(port, 0x643C90);
        }
        EXPECT_NE(last, MIDIOUT_OK) << c.name << ": a send to a server that is gone succeeded";
    }
    const auto closing = std::chrono::steady_clock::now();
    EXPECT_EQ(MidiOutClose(port), MIDIOUT_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(3));
    alarm(0);

    EXPECT_TRUE(receiver->waitGone(3000));
    delete receiver;
    setenv("JACK_DEFAULT_SERVER", fixtureServer.c_str(), 1);
    MidiOutRescan();
    EXPECT_EQ(FindDevice("JACK: sorvane-gone-rx:in"), -1);
}

// Counts the calls of a port's lost handler, which come on libjack's thread.
struct LostCount {
    std::atomic<int> calls{0};
    static void Handler(void* context) { ++static_cast<LostCount*>(context)->calls; }
    // Waits until the handler was called or timeoutMs milliseconds pass.
    bool wait(int timeoutMs) const {
        for (int waited = 0; calls == 0 && waited < timeoutMs; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return calls > 0;
    }
};

// Tests on a JACK server of their own; the program looks at the fixture's server again after.
class IntegrationJackOwnServer : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* fixture = std::getenv("JACK_DEFAULT_SERVER");
        ASSERT_NE(fixture, nullptr) << "run through ctest: the fixture names the dummy server";
        fixture_ = fixture;
        setenv("JACK_NO_START_SERVER", "1", 1);
    }
    void TearDown() override {
        setenv("JACK_DEFAULT_SERVER", fixture_.c_str(), 1);
        MidiOutRescan();
    }
    std::string fixture_;
};

// The start menu and the sound dialog list the devices each time they open: a JACK server
// started after the program first looked is listed the next time, and one that stopped is not.
TEST_F(IntegrationJackOwnServer, IntegrationJackServerStartedLaterIsListedAndStoppedIsNot) {
    OwnServer server("late");
    setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    for (const std::string& name : ListedNames())
        EXPECT_NE(name.rfind("JACK: ", 0), 0u) << "listed without a server: " << name;

    ASSERT_TRUE(server.start()) << "jackd " << server.name() << " did not start";
    auto receiver =
        std::make_unique<JackReceiver>("sorvane-late-rx", std::vector<std::string>{"in"});
    ASSERT_TRUE(receiver->ok()) << receiver->error();
    std::vector<std::string> names = ListedNames();
    const int device = IndexIn(names, "JACK: sorvane-late-rx:in");
    ASSERT_GE(device, 0) << "listed: " << ::testing::PrintToString(names);

    // A port open on the server tells when the program has seen the server go.
    MidiOut port = nullptr;
    ASSERT_EQ(MidiOutOpen(device, &port), MIDIOUT_OK);
    LostCount lost;
    ASSERT_EQ(MidiOutSetLostHandler(port, LostCount::Handler, &lost), MIDIOUT_OK);
    server.stop(SIGTERM);
    ASSERT_TRUE(lost.wait(3000)) << "the end of the server was not seen";
    EXPECT_TRUE(receiver->waitGone(3000));
    receiver.reset();
    names = ListedNames();
    EXPECT_EQ(IndexIn(names, "JACK: sorvane-late-rx:in"), -1)
        << "listed: " << ::testing::PrintToString(names);
    EXPECT_EQ(MidiOutClose(port), MIDIOUT_OK);
}

// A JACK server that crashes in play: the open port is told once and refuses sends; once a
// server runs again, the next listing finds the device, it opens and plays, and the virtual port
// "Sorvane" is there again for the tools that were connected to it.
TEST_F(IntegrationJackOwnServer, IntegrationJackServerThatCrashedIsPlayedAgainOnceBack) {
    OwnServer server("revived");
    setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    ASSERT_TRUE(server.start()) << "jackd " << server.name() << " did not start";
    auto receiver = std::make_unique<JackReceiver>("sorvane-revived-rx",
                                                   std::vector<std::string>{"in", "mirror"});
    ASSERT_TRUE(receiver->ok()) << receiver->error();
    std::vector<std::string> names = ListedNames();
    int device = IndexIn(names, "JACK: sorvane-revived-rx:in");
    ASSERT_GE(device, 0) << "listed: " << ::testing::PrintToString(names);
    ASSERT_NE(MirrorPort(receiver->client()), "") << "no virtual port before the crash";

    MidiOut port = nullptr;
    ASSERT_EQ(MidiOutOpen(device, &port), MIDIOUT_OK);
    LostCount lost;
    ASSERT_EQ(MidiOutSetLostHandler(port, LostCount::Handler, &lost), MIDIOUT_OK);
    ASSERT_EQ(MidiOutShort(port, 0x643C90), MIDIOUT_OK);
    ASSERT_TRUE(receiver->waitFor(0, 1, 3000)) << "the live server delivered nothing";

    server.stop(SIGKILL);
    ASSERT_TRUE(lost.wait(3000)) << "the port was not told that its server went";
    EXPECT_EQ(MidiOutIsLost(port), 1);
    EXPECT_NE(MidiOutShort(port, 0x003C80), MIDIOUT_OK) << "a send to a server that is gone";
    EXPECT_EQ(MidiOutClose(port), MIDIOUT_OK);
    EXPECT_EQ(lost.calls, 1) << "told more than once";
    EXPECT_TRUE(receiver->waitGone(3000));
    receiver.reset();

    ASSERT_TRUE(server.start()) << "jackd " << server.name() << " did not start again";
    receiver = std::make_unique<JackReceiver>("sorvane-revived-rx",
                                              std::vector<std::string>{"in", "mirror"});
    ASSERT_TRUE(receiver->ok()) << receiver->error();
    names = ListedNames();
    device = IndexIn(names, "JACK: sorvane-revived-rx:in");
    ASSERT_GE(device, 0) << "listed after the restart: " << ::testing::PrintToString(names);
    const std::string mirror = MirrorPort(receiver->client());
    ASSERT_NE(mirror, "") << "no virtual port on the server that came back";
    ASSERT_EQ(jack_connect(receiver->client(), mirror.c_str(), receiver->portName(1).c_str()), 0);

    ASSERT_EQ(MidiOutOpen(device, &port), MIDIOUT_OK);
    EXPECT_EQ(MidiOutIsLost(port), 0);
    ASSERT_EQ(MidiOutLong(port, kGsReset.data(), kGsReset.size()), MIDIOUT_OK);
    ASSERT_EQ(MidiOutShort(port, 0x643C90), MIDIOUT_OK);
    ASSERT_EQ(MidiOutClose(port), MIDIOUT_OK);
    std::vector<Bytes> expected = {kGsReset, kNoteOn};
    for (const Bytes& m : Silence())
        expected.push_back(m);
    ASSERT_TRUE(receiver->waitFor(0, expected.size(), 3000))
        << "device got " << Dump(receiver->messages(0));
    ASSERT_TRUE(receiver->waitFor(1, expected.size(), 3000))
        << "mirror got " << Dump(receiver->messages(1));
    EXPECT_EQ(receiver->messages(0), expected) << "device got " << Dump(receiver->messages(0));
    EXPECT_EQ(receiver->messages(1), expected) << "mirror got " << Dump(receiver->messages(1));
    EXPECT_EQ(lost.calls, 1) << "the closed port was told again";
}

// A JACK server that takes a new client's connection and never answers it (one that is
// shutting down, here one that is frozen) holds a listing up only briefly, and the next listing
// not at all; once the server answers, it is listed. The bound only guards against the wait for
// ever that libjack would make.
TEST_F(IntegrationJackOwnServer, IntegrationJackServerThatDoesNotAnswerHoldsNothingUp) {
    OwnServer server("frozen");
    setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    ASSERT_TRUE(server.start()) << "jackd " << server.name() << " did not start";
    JackReceiver receiver("sorvane-frozen-rx", {"in"});
    ASSERT_TRUE(receiver.ok()) << receiver.error();

    server.pause();
    const auto listing = std::chrono::steady_clock::now();
    std::vector<std::string> first = ListedNames();
    std::vector<std::string> second = ListedNames();
    const auto waited = std::chrono::steady_clock::now() - listing;
    server.resume();
    EXPECT_LT(waited, std::chrono::seconds(3)) << "the listings waited for the frozen server";
    EXPECT_EQ(IndexIn(first, "JACK: sorvane-frozen-rx:in"), -1);
    EXPECT_EQ(IndexIn(second, "JACK: sorvane-frozen-rx:in"), -1);

    bool listed = false;
    for (int i = 0; i < 100 && !listed; ++i) {
        listed = IndexIn(ListedNames(), "JACK: sorvane-frozen-rx:in") >= 0;
        if (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(listed) << "the server that answers again is not listed";
}

// Milliseconds that call took.
template <typename Call> double TimedMs(Call call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// A JACK server that stops answering under open ports (one stopped with SIGSTOP; a hung one is
// alike): no call waits for it longer than the bound of 100 ms, the ports are given up as lost and
// each is told so once, as for a server that went; once the server answers again, the device is
// listed, opens and plays. The loss is found by a close, or by a send that finds the queue full.
TEST_F(IntegrationJackOwnServer, IntegrationJackServerThatStopsAnsweringHoldsNoCallUp) {
    // The bound, and what a loaded machine may add to a wait of that length.
    constexpr double kBoundMs = 100, kSlackMs = 60;
    OwnServer server("stopped");
    setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    ASSERT_TRUE(server.start()) << "jackd " << server.name() << " did not start";
    JackReceiver receiver("sorvane-stopped-rx", {"in"});
    ASSERT_TRUE(receiver.ok()) << receiver.error();
    // Whatever happens, the server runs again before it is ended.
    struct Resume {
        OwnServer& server;
        ~Resume() { server.resume(); }
    } resume{server};

    struct Case {
        const char* name;
        bool sendsFirst; // the full queue finds the server stopped, else the close of an idle port
    };
    const Case cases[] = {{"a close finds it stopped", false},
                          {"a full queue finds it stopped", true}};
    for (const Case& c : cases) {
        // A server that answers again is listed again.
        int device = -1;
        for (int i = 0; i < 100 && device < 0; ++i) {
            device = IndexIn(ListedNames(), "JACK: sorvane-stopped-rx:in");
            if (device < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_GE(device, 0) << c.name << ": the device is not listed";
        MidiOut busy = nullptr, idle = nullptr;
        ASSERT_EQ(MidiOutOpen(device, &busy), MIDIOUT_OK) << c.name;
        ASSERT_EQ(MidiOutOpen(device, &idle), MIDIOUT_OK) << c.name;
        LostCount busyLost, idleLost;
        ASSERT_EQ(MidiOutSetLostHandler(busy, LostCount::Handler, &busyLost), MIDIOUT_OK);
        ASSERT_EQ(MidiOutSetLostHandler(idle, LostCount::Handler, &idleLost), MIDIOUT_OK);
        const size_t before = receiver.messages(0).size();
        ASSERT_EQ(MidiOutShort(busy, 0x643C90), MIDIOUT_OK) << c.name;
        ASSERT_TRUE(receiver.waitFor(0, before + 1, 3000)) << c.name << ": nothing arrived";

        server.pause();
        alarm(20); // a call that waits for the stopped server ends the test
        double closeIdleMs = 0, closeBusyMs = 0, longestSendMs = 0, sendsMs = 0;
        int last = MIDIOUT_OK;
        auto sends = [&] {
            // More than a port's queue holds: the last ones meet a full queue.
            sendsMs = TimedMs([&] {
                for (int i = 0; i < 8000; ++i)
                    longestSendMs = std::max(longestSendMs,
                                             TimedMs([&] { last = MidiOutShort(busy, 0x643C90); }));
            });
        };
        if (c.sendsFirst) sends();
        closeIdleMs = TimedMs([&] { EXPECT_EQ(MidiOutClose(idle), MIDIOUT_OK) << c.name; });
        if (!c.sendsFirst) sends();
        closeBusyMs = TimedMs([&] { EXPECT_EQ(MidiOutClose(busy), MIDIOUT_OK) << c.name; });
        alarm(0);
        EXPECT_NE(last, MIDIOUT_OK) << c.name << ": a send to a stopped server succeeded";
        EXPECT_LT(longestSendMs, kBoundMs + kSlackMs) << c.name << ": the longest send";
        EXPECT_LT(sendsMs, kBoundMs + kSlackMs) << c.name << ": all 8000 sends";
        EXPECT_LT(closeIdleMs, kBoundMs + kSlackMs) << c.name << ": the close of the idle port";
        EXPECT_LT(closeBusyMs, kBoundMs + kSlackMs) << c.name << ": the close of the busy port";
        EXPECT_EQ(busyLost.calls, 1) << c.name << ": the busy port was told";
        // A port whose own close finds the loss may be told during its close, or not at all.
        if (c.sendsFirst)
            EXPECT_EQ(idleLost.calls, 1) << c.name << ": the idle port was told";
        else
            EXPECT_LE(idleLost.calls, 1) << c.name << ": the idle port was told";
        server.resume();
    }

    // Once the server answers again the device plays: what was queued before the stop is not
    // played late, and the new port's messages arrive in order.
    int device = -1;
    for (int i = 0; i < 100 && device < 0; ++i) {
        device = IndexIn(ListedNames(), "JACK: sorvane-stopped-rx:in");
        if (device < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GE(device, 0) << "the device is not listed once the server answers";
    ASSERT_TRUE(receiver.waitCycles(16, 3000)) << "the receiver stopped running";
    const size_t before = receiver.messages(0).size();
    // The ports given up play nothing of what they queued; a close that did not find the server
    // stopped may have sent its silencing once the server went on.
    EXPECT_EQ(Copies(receiver.messages(0), kNoteOn), 2u)
        << "the two notes before the stops, and none of the 8000 queued after; got "
        << receiver.messages(0).size() << " messages";
    MidiOut port = nullptr;
    ASSERT_EQ(MidiOutOpen(device, &port), MIDIOUT_OK);
    ASSERT_EQ(MidiOutLong(port, kGsReset.data(), kGsReset.size()), MIDIOUT_OK);
    ASSERT_EQ(MidiOutClose(port), MIDIOUT_OK);
    std::vector<Bytes> expected = {kGsReset};
    for (const Bytes& m : Silence())
        expected.push_back(m);
    ASSERT_TRUE(receiver.waitFor(0, before + expected.size(), 3000));
    ASSERT_TRUE(receiver.waitCycles(16, 3000)) << "the receiver stopped running";
    const std::vector<Bytes> all = receiver.messages(0);
    const std::vector<Bytes> got(all.begin() + static_cast<long>(before), all.end());
    EXPECT_EQ(got, expected) << "got " << Dump(got);
}

// The built-in synthesizer playing through a JACK server is closed by a device change and by
// the quit; a server that does not answer holds that close up at most 100 ms.
TEST_F(IntegrationJackOwnServer, IntegrationJackSynthesizerClosesWhileItsServerDoesNotAnswer) {
    char soundFont[256];
    if (SynthFindSoundFont(soundFont, sizeof soundFont) != 0) GTEST_SKIP() << "no soundfont";
    OwnServer server("synth");
    setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    ASSERT_TRUE(server.start()) << "jackd " << server.name() << " did not start";
    JackReceiver watcher("sorvane-synth-rx", {"in"});
    ASSERT_TRUE(watcher.ok()) << watcher.error();
    SynthDevice* synth = nullptr;
    ASSERT_EQ(SynthDeviceOpen(1, &synth), MIDIOUT_OK);
    const char** ports = jack_get_ports(watcher.client(), "^Sorvane synth:", nullptr, 0);
    if (!ports) {
        SynthDeviceClose(synth);
        GTEST_SKIP() << "the synthesizer plays through another sound server";
    }
    jack_free(ports);
    struct Resume {
        OwnServer& server;
        ~Resume() { server.resume(); }
    } resume{server};
    server.pause();
    alarm(20); // a close that waits for the stopped server ends the test
    const double closeMs = TimedMs([&] { SynthDeviceClose(synth); });
    alarm(0);
    EXPECT_LT(closeMs, 160.0) << "the close waited for the stopped server";
}

// The built-in synthesizer playing through a JACK server that shuts down is a device lost, as a
// JACK MIDI device is: its handler is told once, and sends fail instead of going nowhere.
TEST_F(IntegrationJackOwnServer, IntegrationJackSynthesizerWhoseServerEndsIsLost) {
    char soundFont[256];
    if (SynthFindSoundFont(soundFont, sizeof soundFont) != 0) GTEST_SKIP() << "no soundfont";
    OwnServer server("synth-lost");
    setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    ASSERT_TRUE(server.start()) << "jackd " << server.name() << " did not start";
    void* handle = nullptr;
    ASSERT_EQ(SynthMidiDriver.open(nullptr, "", &handle), MIDIOUT_OK);
    ASSERT_EQ(SynthDeviceOutput(static_cast<SynthDevice*>(handle)), std::string("jack"));
    std::atomic<int> told{0};
    ASSERT_NE(SynthMidiDriver.lost, nullptr);
    SynthMidiDriver.lost(
        handle, [](void* count) { static_cast<std::atomic<int>*>(count)->fetch_add(1); }, &told);
    const uint8_t note[] = {0x90, 60, 100};
    EXPECT_EQ(SynthMidiDriver.send(handle, note, sizeof note), MIDIOUT_OK);
    server.stop(SIGTERM);
    for (int i = 0; i < 100 && told.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(told.load(), 1) << "the loss was not told once";
    EXPECT_NE(SynthMidiDriver.send(handle, note, sizeof note), MIDIOUT_OK);
    EXPECT_EQ(SynthMidiDriver.close(handle), MIDIOUT_OK);
    EXPECT_EQ(told.load(), 1);
}

// A JACK server that stops running cycles takes no more of the synthesizer's messages: once its
// queue is full, the send that finds no room waits at most 100 ms and fails, and those after it
// fail at once instead of holding the user-interface thread up 100 ms each; when the server runs
// again the synthesizer plays again.
TEST_F(IntegrationJackOwnServer, IntegrationJackSynthesizerOnAStoppedServerHoldsNoSendUp) {
    char soundFont[256];
    if (SynthFindSoundFont(soundFont, sizeof soundFont) != 0) GTEST_SKIP() << "no soundfont";
    OwnServer server("synth-stall");
    setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    ASSERT_TRUE(server.start()) << "jackd " << server.name() << " did not start";
    void* handle = nullptr;
    ASSERT_EQ(SynthMidiDriver.open(nullptr, "", &handle), MIDIOUT_OK);
    ASSERT_EQ(SynthDeviceOutput(static_cast<SynthDevice*>(handle)), std::string("jack"));
    struct Resume {
        OwnServer& server;
        ~Resume() { server.resume(); }
    } resume{server};
    server.pause();
    const uint8_t pressure[] = {0xA0, 60, 10}; // changes nothing audible
    int sent = 0, failed = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsedMs = 0;
    for (int i = 0; i < 6000 && elapsedMs < 3000; ++i) {
        (SynthMidiDriver.send(handle, pressure, sizeof pressure) == MIDIOUT_OK ? sent : failed)++;
        elapsedMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
    }
    EXPECT_GT(failed, 0) << "the queue never filled";
    EXPECT_LT(elapsedMs, 600.0) << sent << " sent, " << failed << " failed";
    server.resume();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(SynthMidiDriver.send(handle, pressure, sizeof pressure), MIDIOUT_OK)
        << "the synthesizer takes messages again once the server runs";
    EXPECT_EQ(SynthMidiDriver.close(handle), MIDIOUT_OK);
}

// Threads that keep the machine's cores busy until stopped or destroyed.
class BusyCores {
  public:
    explicit BusyCores(unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                while (busy_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyCores() { stop(); }
    void stop() {
        busy_ = false;
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
    }

  private:
    std::atomic<bool> busy_{true};
    std::vector<std::thread> threads_;
};

// Changing the device in "音源設定" closes the port and opens one to another input at once, and
// the module reset and the channel set-up go out right after. At a 64-frame period (1.3 ms) the
// new port's first messages once went to the old input, through the closed port's place in the
// server, or nowhere, before the new connection was in the server's graph. Each swap here sends
// a burst of a few periods' worth at once; every message must reach the input it was sent to,
// once and in order, and nothing else may.
TEST_F(IntegrationJackOwnServer,
       IntegrationJackPortOpenedRightAfterAnotherClosedPlaysToItsOwnInput) {

    OwnServer server("swap", 64);
    setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    ASSERT_TRUE(server.start()) << "jackd " << server.name() << " did not start";
    JackReceiver receiver("sorvane-swap-rx", {"a", "b"});
    ASSERT_TRUE(receiver.ok()) << receiver.error();
    const std::vector<std::string> names = ListedNames();
    const int inputs[2] = {IndexIn(names, "JACK: sorvane-swap-rx:a"),
                           IndexIn(names, "JACK: sorvane-swap-rx:b")};
    ASSERT_GE(inputs[0], 0) << "listed: " << ::testing::PrintToString(names);
    ASSERT_GE(inputs[1], 0) << "listed: " << ::testing::PrintToString(names);

    constexpr int kSwaps = 20;
    constexpr int kBurst = 120; // about 7 periods of 64 frames
    std::vector<Bytes> expected[2];
    // A cycle plays with the connections the server had when it began, and the program's part
    // of it runs a moment later. On a busy machine that moment grows, and a port opened in it
    // was drained into a cycle that did not know the new connection yet, or still knew the
    // closed port's, whose place in the server the new port took. Threads that keep every core
    // busy make the machine such a one; the server runs synchronously, so that no client's
    // events are dropped for being late.
    BusyCores busy(2 * std::max(1u, std::thread::hardware_concurrency()));
    MidiOut port = nullptr;
    int at = 0;
    for (int swap = 0; swap <= kSwaps; ++swap) {
        if (port) {
            ASSERT_EQ(MidiOutClose(port), MIDIOUT_OK) << "swap " << swap;
            for (const Bytes& m : Silence())
                expected[at].push_back(m);
            at = 1 - at;
        }
        ASSERT_EQ(MidiOutOpen(inputs[at], &port), MIDIOUT_OK) << "swap " << swap;
        // The reset first, as an opening sends it, then notes naming the swap and their place.
        ASSERT_EQ(MidiOutLong(port, kGsReset.data(), kGsReset.size()), MIDIOUT_OK);
        expected[at].push_back(kGsReset);
        for (int i = 0; i < kBurst; ++i) {
            const Bytes m = {static_cast<uint8_t>(0x90 | i % 16), static_cast<uint8_t>(swap),
                             static_cast<uint8_t>(1 + i)};
            ASSERT_EQ(MidiOutShort(port, m[0] | m[1] << 8 | m[2] << 16), MIDIOUT_OK)
                << "swap " << swap << ", message " << i;
            expected[at].push_back(m);
        }
    }
    ASSERT_EQ(MidiOutClose(port), MIDIOUT_OK);
    for (const Bytes& m : Silence())
        expected[at].push_back(m);
    busy.stop();

    for (size_t input = 0; input < 2; ++input) {
        const char* name = input == 0 ? "a" : "b";
        receiver.waitFor(input, expected[input].size(), 5000);
        ASSERT_TRUE(receiver.waitCycles(64, 3000)) << "the receiver stopped running";
        const std::vector<Bytes> got = receiver.messages(input);
        size_t same = 0;
        while (same < got.size() && same < expected[input].size() &&
               got[same] == expected[input][same])
            ++same;
        EXPECT_EQ(same, expected[input].size())
            << "input " << name << " got " << got.size() << " of " << expected[input].size()
            << " messages; they differ from message " << same << ", got "
            << (same < got.size() ? Hex(got[same]) : "nothing") << " for "
            << (same < expected[input].size() ? Hex(expected[input][same]) : "nothing");
        EXPECT_EQ(got.size(), expected[input].size()) << "input " << name;
    }
}

} // namespace
