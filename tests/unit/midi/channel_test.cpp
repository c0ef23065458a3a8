// Channel layer: the bytes each operation puts on the wire, the suppression of unchanged values,
// what is stored after success and failure, and the refusal of arguments out of range.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "midi/channel.h"
#include "midi/midi_port.h"
#include "midi/recorder.h"
#include "platform/midi.h"
#include "support/capture_device.h"
#include "system/system_state.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A port open on the capture device, with a GS module and freshly cleared tables.
class MidiChannelTest : public ::testing::Test {
  protected:
    // Checks the channel layer against a capture device that keeps each accepted message and can
    // be told to refuse one. A case starts from Fresh(), brings the channel into some state,
    // clears the capture, makes the call under test and then compares the bytes sent with the
    // stored tables, read through Live() and Setup(). The byte tables run through RunWireCases;
    // the later tests arm a refusal with CaptureFailSendAt() to see what is kept, retried or given
    // up. Two tests also read the recorder's events, since a take must hold each attempted
    // performance message. Clearing must come after the preparation, or its bytes would count as
    // results.
    void SetUp() override {
        int device = CaptureInstall();
        ASSERT_GE(device, 0);
        ASSERT_EQ(MidiOpen(&port_, device), 0);
        Fresh(SRC_GS);
    }
    void TearDown() override {
        // port_ is still null if SetUp stopped before the port opened. The port closes before its
        // device is removed.
        if (port_ != nullptr) MidiClose(port_);
        CaptureUninstall();
    }
    // Back to a freshly opened port: tables cleared, nothing captured, no failure pending.
    void Fresh(uint32_t source) {
        // The order matters: selecting the source resets the tables, a count of 0 disarms any
        // refusal still waiting, and the capture is cleared last so that nothing sent on the way
        // stays in it.
        ASSERT_EQ(MidiSelectSource(port_, source), 0);
        CaptureFailSendAt(0, 0);
        CaptureClear();
    }
    LiveChannel Live(uint32_t channel) {
        LiveChannel live{};
        // EXPECT and not ASSERT, because a fatal check cannot return from a function that yields a
        // value; on failure the caller gets the zeroed struct.
        EXPECT_EQ(MidiGetLiveChannel(port_, channel, &live), 0);
        return live;
    }
    ChannelSetup Setup(uint32_t channel) {
        ChannelSetup setup{};
        EXPECT_EQ(MidiGetChannelSetup(port_, channel, &setup), 0);
        return setup;
    }
    // Null until MidiOpen succeeds, which is what TearDown tests.
    MidiPort port_ = nullptr;
};

// One scenario: preparation (its bytes are not checked), the call under test, its result and
// the exact bytes it sends.
struct WireCase {
    const char* name;
    uint32_t source;
    // Its results are ignored, so a preparation that fails shows up only as wrong bytes in the
    // call that follows.
    std::function<void(MidiPort)> prepare;
    std::function<int(MidiPort)> call;
    int result;
    // Compared in order and in full, so an extra message fails a case just as a missing one does;
    // an empty list means the call must stay silent.
    std::vector<Bytes> sent;
};

// For the cases that start from the state Fresh() leaves.
void Nothing(MidiPort) {}

// A fresh channel counts as silent, with bend 8192 and expression 127, so sending those values
// again is suppressed. The low nibble of the status byte is the channel: note on for channel 15 is
// 0x9F. A bend is split into two 7-bit halves, low half first: 0x1234 is 36 * 128 + 52, which goes
// out as 0x34, 0x24. A channel sounds one note at a time, so a new note first ends the old one,
// and a note off takes its note number from the table, not from the argument.
const WireCase kPerformanceCases[] = {
    {"note on on a silent channel",
     SRC_GS,
     Nothing,
     [](MidiPort p) { return MidiNote(p, 0, 60, 100); },
     0,
     {{0x90, 60, 100}}},
    {"note on while another sounds ends the old one first",
     SRC_GS,
     [](MidiPort p) { MidiNote(p, 4, 60, 90); },
     [](MidiPort p) { return MidiNote(p, 4, 67, 80); },
     0,
     {{0x84, 60, 0}, {0x94, 67, 80}}},
    {"note off ends the sounding note, not the one named",
     SRC_GS,
     [](MidiPort p) { MidiNote(p, 9, 60, 90); },
     [](MidiPort p) { return MidiNote(p, 9, 64, 0); },
     0,
     {{0x89, 0x3C, 0}}},
    {"note off on a silent channel sends nothing",
     SRC_GS,
     Nothing,
     [](MidiPort p) { return MidiNote(p, 2, 60, 0); },
     0,
     {}},
    {"second note off sends nothing",
     SRC_GS,
     [](MidiPort p) {
         // The first note off, given as note 0 with velocity 0, already ends note 60, so the call
         // under test finds the channel silent.
         MidiNote(p, 2, 60, 90);
         MidiNote(p, 2, 0, 0);
     },
     [](MidiPort p) { return MidiNote(p, 2, 0, 0); },
     0,
     {}},
    {"channel 15 uses status nibble F",
     SRC_GS,
     Nothing,
     [](MidiPort p) { return MidiNote(p, 15, 127, 127); },
     0,
     {{0x9F, 127, 127}}},
    {"bend centre right after opening sends nothing",
     SRC_GS,
     Nothing,
     [](MidiPort p) { return MidiPitchBend(p, 0, 8192); },
     0,
     {}},
    {"bend to the top",
     SRC_GS,
     Nothing,
     [](MidiPort p) { return MidiPitchBend(p, 1, 16383); },
     0,
     {{0xE1, 0x7F, 0x7F}}},
    {"bend to the bottom",
     SRC_GS,
     Nothing,
     [](MidiPort p) { return MidiPitchBend(p, 1, 0); },
     0,
     {{0xE1, 0x00, 0x00}}},
    {"bend splits into 7-bit LSB then MSB",
     SRC_GS,
     Nothing,
     [](MidiPort p) { return MidiPitchBend(p, 3, 0x1234); },
     0,
     {{0xE3, 0x34, 0x24}}},
    {"same bend twice sends once",
     SRC_GS,
     [](MidiPort p) { MidiPitchBend(p, 1, 9000); },
     [](MidiPort p) { return MidiPitchBend(p, 1, 9000); },
     0,
     {}},
    {"bend centre after a bend",
     SRC_GS,
     [](MidiPort p) { MidiPitchBend(p, 6, 100); },
     [](MidiPort p) { return MidiPitchBendCentre(p, 6); },
     0,
     {{0xE6, 0x00, 0x40}}},
    {"bend centre at the centre sends nothing",
     SRC_GS,
     Nothing,
     [](MidiPort p) { return MidiPitchBendCentre(p, 6); },
     0,
     {}},
    {"expression",
     SRC_GS,
     Nothing,
     [](MidiPort p) { return MidiExpression(p, 7, 100); },
     0,
     {{0xB7, 0x0B, 100}}},
    {"expression 127 right after opening sends nothing",
     SRC_GS,
     Nothing,
     [](MidiPort p) { return MidiExpression(p, 7, 127); },
     0,
     {}},
    {"same expression twice sends once",
     SRC_GS,
     [](MidiPort p) { MidiExpression(p, 7, 64); },
     [](MidiPort p) { return MidiExpression(p, 7, 64); },
     0,
     {}},
    {"full expression after expression 100",
     SRC_GS,
     [](MidiPort p) { MidiExpression(p, 8, 100); },
     [](MidiPort p) { return MidiExpressionFull(p, 8); },
     0,
     {{0xB8, 0x0B, 0x7F}}},
    {"full expression twice sends once",
     SRC_GS,
     [](MidiPort p) {
         // Expression 100 first, since the full value would otherwise be suppressed from the start
         // and prove nothing about the second call.
         MidiExpression(p, 8, 100);
         MidiExpressionFull(p, 8);
     },
     [](MidiPort p) { return MidiExpressionFull(p, 8); },
     0,
     {}},
    {"all notes off ends only sounding channels, in channel order",
     SRC_GS,
     [](MidiPort p) {
         // Started out of channel order, with channel 5 ended again, so the expected bytes show
         // that the walk goes by channel number and skips silent channels.
         MidiNote(p, 12, 72, 90);
         MidiNote(p, 1, 50, 90);
         MidiNote(p, 5, 55, 90);
         MidiNote(p, 5, 0, 0);
     },
     [](MidiPort p) { return MidiAllNotesOff(p); },
     0,
     {{0x81, 50, 0}, {0x8C, 72, 0}}},
    {"all notes off with nothing sounding sends nothing",
     SRC_GS,
     Nothing,
     [](MidiPort p) { return MidiAllNotesOff(p); },
     0,
     {}},
};

// An effect's value is checked only when its switch is on: chorus 300 with the switch off is
// accepted and sends the neutral 0, while pan 128 with it on is refused. GM likewise never looks
// at the banks, so 200 passes there and fails on GS. Bend sensitivity takes four messages:
// controllers 0x65 and 0x64 select registered parameter 0, then 0x06 carries the semitones and
// 0x26 a zero fine part. The highest value accepted is 24.
const WireCase kSetupCases[] = {
    {"program with banks on GS",
     SRC_GS,
     Nothing,
     [](MidiPort p) { return MidiProgram(p, 2, 5, 8, 3); },
     0,
     {{0xB2, 0x00, 8}, {0xB2, 0x20, 3}, {0xC2, 5}}},
    {"program with banks on an unknown module",
     SRC_UNKNOWN,
     Nothing,
     [](MidiPort p) { return MidiProgram(p, 0, 127, 127, 127); },
     0,
     {{0xB0, 0x00, 127}, {0xB0, 0x20, 127}, {0xC0, 127}}},
    {"GM ignores the bank values",
     SRC_GM,
     Nothing,
     [](MidiPort p) { return MidiProgram(p, 2, 5, 200, 200); },
     0,
     {{0xC2, 0x05}}},
    {"GS refuses a bank above 127",
     SRC_GS,
     Nothing,
     [](MidiPort p) { return MidiProgram(p, 2, 5, 200, 200); },
     -1,
     {}},
    {"program 128 refused",
     SRC_GM,
     Nothing,
     [](MidiPort p) { return MidiProgram(p, 2, 128, 0, 0); },
     -1,
     {}},
    {"bend sensitivity on",
     SRC_GS,
     Nothing,
     [](MidiPort p) { return MidiBendSensitivity(p, 3, 1, 12); },
     0,
     {{0xB3, 0x65, 0}, {0xB3, 0x64, 0}, {0xB3, 0x06, 12}, {0xB3, 0x26, 0}}},
    {"bend sensitivity 24",
     SRC_GS,
     Nothing,
     [](MidiPort p) { return MidiBendSensitivity(p, 3, 1, 24); },
     0,
     {{0xB3, 0x65, 0}, {0xB3, 0x64, 0}, {0xB3, 0x06, 24}, {0xB3, 0x26, 0}}},
    {"bend sensitivity 25 refused",
     SRC_GS,
     Nothing,
     [](MidiPort p) { return MidiBendSensitivity(p, 3, 1, 25); },
     -1,
     {}},
    {"bend sensitivity off sends 2 whatever the value",
     SRC_GS,
     Nothing,
     [](MidiPort p) { return MidiBendSensitivity(p, 3, 0, 99); },
     0,
     {{0xB3, 0x65, 0}, {0xB3, 0x64, 0}, {0xB3, 0x06, 2}, {0xB3, 0x26, 0}}},
    {"portamento on",
     SRC_GS,
     Nothing,
     [](MidiPort p) { return MidiPortamento(p, 4, 1, 20); },
     0,
     {{0xB4, 0x41, 0x7F}, {0xB4, 0x05, 0x14}}},
    {"portamento off sends only the switch",
     SRC_GS,
     Nothing,
     [](MidiPort p) { return MidiPortamento(p, 4, 0, 200); },
     0,
     {{0xB4, 0x41, 0x00}}},
    {"portamento time 128 refused",
     SRC_GS,
     Nothing,
     [](MidiPort p) { return MidiPortamento(p, 4, 1, 128); },
     -1,
     {}},
    {"reverb on",
     SRC_GS,
     Nothing,
     [](MidiPort p) { return MidiReverb(p, 5, 1, 99); },
     0,
     {{0xB5, 0x5B, 99}}},
    {"reverb off sends 40",
     SRC_GS,
     Nothing,
     [](MidiPort p) { return MidiReverb(p, 5, 0, 99); },
     0,
     {{0xB5, 0x5B, 0x28}}},
    {"chorus on",
     SRC_GS,
     Nothing,
     [](MidiPort p) { return MidiChorus(p, 5, 1, 127); },
     0,
     {{0xB5, 0x5D, 127}}},
    {"chorus off sends 0",
     SRC_GS,
     Nothing,
     [](MidiPort p) { return MidiChorus(p, 5, 0, 300); },
     0,
     {{0xB5, 0x5D, 0x00}}},
    {"pan on",
     SRC_GS,
     Nothing,
     [](MidiPort p) { return MidiPan(p, 5, 1, 0); },
     0,
     {{0xB5, 0x0A, 0}}},
    {"pan off sends the centre",
     SRC_GS,
     Nothing,
     [](MidiPort p) { return MidiPan(p, 5, 0, 1000); },
     0,
     {{0xB5, 0x0A, 0x40}}},
    {"pan 128 refused", SRC_GS, Nothing, [](MidiPort p) { return MidiPan(p, 5, 1, 128); }, -1, {}},
    // Set-up values are sent every time: only performance messages are suppressed.
    {"same pan twice is sent twice",
     SRC_GS,
     [](MidiPort p) { MidiPan(p, 5, 1, 30); },
     [](MidiPort p) { return MidiPan(p, 5, 1, 30); },
     0,
     {{0xB5, 0x0A, 30}}},
};

// The reset comes in as a function because Fresh() is a protected member of the fixture and this
// helper stands outside it.
void RunWireCases(const WireCase* cases, size_t count, MidiPort port,
                  const std::function<void(uint32_t)>& fresh) {
    for (size_t i = 0; i < count; ++i) {
        const WireCase& c = cases[i];
        // Each case gets its own reset, so the order of the table does not matter and one failing
        // case does not spoil the next.
        fresh(c.source);
        c.prepare(port);
        // Drops the bytes of the preparation; only those of the call below are compared.
        CaptureClear();
        EXPECT_EQ(c.call(port), c.result) << c.name;
        std::vector<Bytes> got = CaptureBytes();
        EXPECT_EQ(got, c.sent) << c.name << ": got " << CaptureDump(got);
    }
}

TEST_F(MidiChannelTest, MidiChannelPerformanceBytes) {
    // The lambda is written inside the test body, where the protected Fresh() can be reached.
    RunWireCases(kPerformanceCases, std::size(kPerformanceCases), port_,
                 [this](uint32_t source) { Fresh(source); });
}

TEST_F(MidiChannelTest, MidiChannelSetupBytes) {
    RunWireCases(kSetupCases, std::size(kSetupCases), port_,
                 [this](uint32_t source) { Fresh(source); });
}

// Performance values that could come straight from a layout file or a pen packet: every
// out-of-range one is refused without a send and without touching the tables.
TEST_F(MidiChannelTest, MidiChannelRefusesOutOfRangeArguments) {
    struct Case {
        const char* name;
        std::function<int(MidiPort)> call;
    };
    // What -1 turns into as an unsigned channel or value; an upper bound check has to catch it.
    const uint32_t huge = 0xFFFFFFFFu;
    // Calls with the switch off or velocity 0 are here as well, since the channel must be checked
    // even where the value is ignored. Note 128 with velocity 0 is refused too, although a note
    // off does not use the number it is given.
    const Case cases[] = {
        {"note on channel 16", [](MidiPort p) { return MidiNote(p, 16, 60, 100); }},
        {"note off channel 16", [](MidiPort p) { return MidiNote(p, 16, 60, 0); }},
        {"note on channel -1", [=](MidiPort p) { return MidiNote(p, huge, 60, 100); }},
        {"note 128", [](MidiPort p) { return MidiNote(p, 0, 128, 100); }},
        {"note 128 with velocity 0", [](MidiPort p) { return MidiNote(p, 0, 128, 0); }},
        {"velocity 128", [](MidiPort p) { return MidiNote(p, 0, 60, 128); }},
        {"bend 16384", [](MidiPort p) { return MidiPitchBend(p, 0, 16384); }},
        {"bend channel 16", [](MidiPort p) { return MidiPitchBend(p, 16, 100); }},
        {"bend centre channel 16", [](MidiPort p) { return MidiPitchBendCentre(p, 16); }},
        {"expression 128", [](MidiPort p) { return MidiExpression(p, 0, 128); }},
        {"expression channel -1", [=](MidiPort p) { return MidiExpression(p, huge, 10); }},
        {"full expression channel 16", [](MidiPort p) { return MidiExpressionFull(p, 16); }},
        {"program channel 16", [](MidiPort p) { return MidiProgram(p, 16, 0, 0, 0); }},
        {"bend sensitivity channel 16",
         [](MidiPort p) { return MidiBendSensitivity(p, 16, 1, 2); }},
        {"bend sensitivity off channel 16",
         [](MidiPort p) { return MidiBendSensitivity(p, 16, 0, 2); }},
        {"portamento channel 16", [](MidiPort p) { return MidiPortamento(p, 16, 0, 0); }},
        {"reverb channel 16", [](MidiPort p) { return MidiReverb(p, 16, 0, 0); }},
        {"reverb 128", [](MidiPort p) { return MidiReverb(p, 0, 1, 128); }},
        {"chorus channel 16", [](MidiPort p) { return MidiChorus(p, 16, 1, 0); }},
        {"chorus -1", [=](MidiPort p) { return MidiChorus(p, 0, 1, huge); }},
        {"pan channel -1", [=](MidiPort p) { return MidiPan(p, huge, 0, 0); }},
    };
    Fresh(SRC_GS);
    // A note must be sounding, or a refused call that wrongly ended or replaced it would leave no
    // trace in the checks below.
    ASSERT_EQ(MidiNote(port_, 0, 60, 100), 0);
    CaptureClear();
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(port_), -1) << c.name;
        EXPECT_TRUE(CaptureBytes().empty()) << c.name << ": sent " << CaptureDump(CaptureBytes());
        // Read again after each case, so the case that changed something is the one named in the
        // failure.
        LiveChannel live = Live(0);
        EXPECT_EQ(live.noteOn, 1u) << c.name;
        EXPECT_EQ(live.note, 60u) << c.name;
        EXPECT_EQ(live.bend, 8192u) << c.name;
        EXPECT_EQ(live.expression, 127u) << c.name;
        ChannelSetup setup = Setup(0);
        // No set-up call has succeeded since Fresh(), so a set bit could only come from a refused
        // one.
        EXPECT_EQ(setup.sent, 0u) << c.name;
    }
    // The queries refuse a bad channel as well. For MidiSoundingNote, -1 is also the answer for a
    // silent channel, so a caller cannot tell the two apart.
    EXPECT_EQ(MidiSoundingNote(port_, 16), -1);
    EXPECT_EQ(MidiSoundingNote(port_, huge), -1);
    LiveChannel live{};
    EXPECT_EQ(MidiGetLiveChannel(port_, 16, &live), -1);
    ChannelSetup setup{};
    EXPECT_EQ(MidiGetChannelSetup(port_, 16, &setup), -1);
}

TEST_F(MidiChannelTest, MidiChannelSoundingNoteFollowsNoteOnAndOff) {
    EXPECT_EQ(MidiSoundingNote(port_, 3), -1);
    // Note 0 is a real note, so silence has to be reported as -1 and not as 0.
    MidiNote(port_, 3, 0, 1);
    EXPECT_EQ(MidiSoundingNote(port_, 3), 0);
    // Replaces note 0 without a note off in between; the table follows the newer note.
    MidiNote(port_, 3, 70, 1);
    EXPECT_EQ(MidiSoundingNote(port_, 3), 70);
    MidiNote(port_, 3, 70, 0);
    EXPECT_EQ(MidiSoundingNote(port_, 3), -1);
    // Two channels sound at once, so the loop below shows that all notes off did not stop after
    // the first.
    MidiNote(port_, 4, 10, 1);
    MidiNote(port_, 5, 11, 1);
    MidiAllNotesOff(port_);
    for (uint32_t channel = 0; channel < MIDI_CHANNELS; ++channel)
        EXPECT_EQ(Live(channel).noteOn, 0u) << "channel " << channel;
}

// A failed pitch bend or expression keeps the old value, so the same value is tried again on
// the next packet instead of being suppressed.
TEST_F(MidiChannelTest, MidiChannelFailedPerformanceSendIsRetried) {
    struct Case {
        const char* name;
        std::function<int(MidiPort)> call;
        Bytes bytes;
    };
    // Each value differs from the 100 set for both bend and expression below; an equal one would
    // be suppressed and never reach the refused send.
    const Case cases[] = {
        {"pitch bend", [](MidiPort p) { return MidiPitchBend(p, 2, 0); }, {0xE2, 0, 0}},
        {"bend centre", [](MidiPort p) { return MidiPitchBendCentre(p, 2); }, {0xE2, 0, 0x40}},
        {"expression", [](MidiPort p) { return MidiExpression(p, 2, 5); }, {0xB2, 0x0B, 5}},
        {"full expression",
         [](MidiPort p) { return MidiExpressionFull(p, 2); },
         {0xB2, 0x0B, 0x7F}},
    };
    for (const Case& c : cases) {
        Fresh(SRC_GS);
        // Move away from the value under test so that it is a change.
        MidiPitchBend(port_, 2, 100);
        MidiExpression(port_, 2, 100);
        LiveChannel before = Live(2);
        CaptureClear();
        // Counts from here: the next send is refused, and only that one, so the second call below
        // gets through.
        CaptureFailSendAt(1, MIDIOUT_ERROR);
        EXPECT_EQ(c.call(port_), MIDIOUT_ERROR) << c.name;
        LiveChannel after = Live(2);
        // Both values are compared in each case, so a call that touches the other one is caught
        // too.
        EXPECT_EQ(after.bend, before.bend) << c.name;
        EXPECT_EQ(after.expression, before.expression) << c.name;
        EXPECT_EQ(c.call(port_), 0) << c.name;
        // One message only, as the capture does not keep the refused attempt.
        EXPECT_EQ(CaptureBytes(), std::vector<Bytes>{c.bytes}) << c.name;
        // The third call has the value stored by the second, so it succeeds without sending.
        EXPECT_EQ(c.call(port_), 0) << c.name;
        EXPECT_EQ(CaptureBytes().size(), 1u) << c.name << ": unchanged value sent again";
    }
}

// Note number and noteOn are kept even when the send fails, so the note off that follows still
// goes out for the right note.
TEST_F(MidiChannelTest, MidiChannelFailedNoteSendKeepsTheNote) {
    CaptureFailSendAt(1, MIDIOUT_ERROR);
    EXPECT_EQ(MidiNote(port_, 1, 64, 90), MIDIOUT_ERROR);
    EXPECT_EQ(MidiSoundingNote(port_, 1), 64);
    // The error of the note off that ends the previous note is not returned; All Notes Off on
    // the channel ends that note instead.
    CaptureFailSendAt(1, MIDIOUT_ERROR);
    // Two sends are due, the note off for 64 and the note on for 65, and the first is refused.
    // Controller 0x7B, All Notes Off, takes its place, and the call reports only the result of the
    // note on.
    EXPECT_EQ(MidiNote(port_, 1, 65, 90), 0);
    EXPECT_EQ(CaptureBytes(), (std::vector<Bytes>{{0xB1, 0x7B, 0}, {0x91, 65, 90}}));
    CaptureClear();
    CaptureFailSendAt(1, MIDIOUT_ERROR);
    // With no new note to start, the error of the note off is returned.
    EXPECT_EQ(MidiNote(port_, 1, 0, 0), MIDIOUT_ERROR);
    EXPECT_EQ(MidiSoundingNote(port_, 1), 65) << "a refused note off leaves the note sounding";
    // All notes off goes on after a failed channel and returns the first error.
    Fresh(SRC_GS);
    // Channel 0 comes first in the walk and meets the refusal; channel 7 shows that the walk goes
    // on after it.
    MidiNote(port_, 0, 40, 90);
    MidiNote(port_, 7, 47, 90);
    CaptureClear();
    // A different code from the one used above, so the result shows that the device's own error is
    // passed on.
    CaptureFailSendAt(1, MIDIOUT_NOMEM);
    EXPECT_EQ(MidiAllNotesOff(port_), MIDIOUT_NOMEM);
    EXPECT_EQ(CaptureBytes(), (std::vector<Bytes>{{0x87, 47, 0}}));
    EXPECT_EQ(MidiSoundingNote(port_, 0), 40) << "a refused note off leaves the note sounding";
    EXPECT_EQ(MidiSoundingNote(port_, 7), -1);
}

// A note off the device refused once is sent again by whatever ends the channel's note next, so
// the module is never left holding a note the channel layer counts as ended; the recorder gets
// every try, so the take ends the note too.
TEST_F(MidiChannelTest, MidiChannelRefusedNoteOffIsSentAgain) {
    struct Case {
        const char* name;
        // Must end the note with exactly one send, since the refusal is armed for the first send
        // and the capture has to be empty afterwards.
        std::function<int(MidiPort)> refused; // ends note 60 on channel 2; its first send fails
        std::function<int(MidiPort)> next;    // what comes after
        std::vector<Bytes> sentNext;
        // -1 when next leaves the channel silent, otherwise the number of the note it started.
        int32_t soundingAfter; // on channel 2, after next
    };
    // The note off can be refused in a release or in all notes off, and the retry can come from
    // either of them or from a new note. The retry always names 60, even where the call passes 0.
    const Case cases[] = {
        {"release, then release",
         [](MidiPort p) { return MidiNote(p, 2, 0, 0); },
         [](MidiPort p) { return MidiNote(p, 2, 0, 0); },
         {{0x82, 60, 0}},
         -1},
        {"release, then a new note",
         [](MidiPort p) { return MidiNote(p, 2, 0, 0); },
         [](MidiPort p) { return MidiNote(p, 2, 64, 70); },
         {{0x82, 60, 0}, {0x92, 64, 70}},
         64},
        {"release, then all notes off",
         [](MidiPort p) { return MidiNote(p, 2, 0, 0); },
         [](MidiPort p) { return MidiAllNotesOff(p); },
         {{0x82, 60, 0}},
         -1},
        {"all notes off, then release",
         [](MidiPort p) { return MidiAllNotesOff(p); },
         [](MidiPort p) { return MidiNote(p, 2, 0, 0); },
         {{0x82, 60, 0}},
         -1},
        {"all notes off, then all notes off",
         [](MidiPort p) { return MidiAllNotesOff(p); },
         [](MidiPort p) { return MidiAllNotesOff(p); },
         {{0x82, 60, 0}},
         -1},
    };
    for (const Case& c : cases) {
        Fresh(SRC_GS);
        // Throws away an earlier take, whose events would otherwise be in the way of this one.
        RecorderDiscard();
        ASSERT_EQ(RecorderStart(), 0) << c.name;
        ASSERT_EQ(MidiNote(port_, 2, 60, 100), 0) << c.name;
        // Removes the note on from the capture; the recorder keeps it, which is why it leads the
        // expected take below.
        CaptureClear();
        CaptureFailSendAt(1, MIDIOUT_ERROR);
        EXPECT_EQ(c.refused(port_), MIDIOUT_ERROR) << c.name;
        EXPECT_TRUE(CaptureBytes().empty()) << c.name << ": " << CaptureDump(CaptureBytes());
        // This is what makes the retry possible: the channel would send no note off if it already
        // counted as silent.
        EXPECT_EQ(MidiSoundingNote(port_, 2), 60) << c.name << ": refused note off counted as sent";
        EXPECT_EQ(c.next(port_), 0) << c.name;
        EXPECT_EQ(CaptureBytes(), c.sentNext) << c.name << ": " << CaptureDump(CaptureBytes());
        EXPECT_EQ(MidiSoundingNote(port_, 2), c.soundingAfter) << c.name;
        RecorderStop();
        // The take holds the note on, the refused note off and the one sent again.
        const uint8_t* base = nullptr;
        // base points into the recorder's own data, so the events are copied out before
        // RecorderDiscard().
        uint32_t length = 0;
        ASSERT_EQ(RecorderEvents(&base, &length), 0) << c.name;
        std::vector<Bytes> recorded;
        // Steps by a fixed size because the messages recorded here, notes on and off, are each
        // three bytes long behind the event header.
        for (uint32_t at = 0; at + RECORD_EVENT_HEADER + 3 <= length; at += RECORD_EVENT_HEADER + 3)
            recorded.emplace_back(base + at + RECORD_EVENT_HEADER,
                                  base + at + RECORD_EVENT_HEADER + 3);
        std::vector<Bytes> expected = {{0x92, 60, 100}, {0x82, 60, 0}};
        // For a release followed by a new note this gives 92 60 100, 82 60 0, 82 60 0, 92 64 70:
        // the note off stands twice, once refused and once sent.
        expected.insert(expected.end(), c.sentNext.begin(), c.sentNext.end());
        EXPECT_EQ(recorded, expected) << c.name << ": recorded " << CaptureDump(recorded);
        RecorderDiscard();
    }
}

// What each set-up operation stores, for the MIDI file writer to rebuild the set-up.
TEST_F(MidiChannelTest, MidiChannelSetupStoresWhatWasSent) {
    struct Case {
        const char* name;
        uint32_t source;
        std::function<void(MidiPort)> calls;
        // Filled by position: sent, program, bankMsb, bankLsb, bendSensitivity, reverb, chorus,
        // portamentoTime, pan. A change to the order of the struct's fields would silently shift
        // these numbers.
        ChannelSetup expected;
    };
    const Case cases[] = {
        {"program and banks on GS",
         SRC_GS,
         [](MidiPort p) { MidiProgram(p, 6, 10, 1, 2); },
         {SETUP_BANK, 10, 1, 2, 0, 0, 0, 0, 0}},
        {"program on GM sets no bank",
         SRC_GM,
         [](MidiPort p) { MidiProgram(p, 6, 10, 1, 2); },
         {0, 10, 0, 0, 0, 0, 0, 0, 0}},
        {"every effect on",
         SRC_GS,
         [](MidiPort p) {
             // Each effect gets a value of its own, so one stored in the wrong field shows up.
             MidiPan(p, 6, 1, 30);
             MidiChorus(p, 6, 1, 31);
             MidiReverb(p, 6, 1, 32);
             MidiPortamento(p, 6, 1, 33);
             MidiBendSensitivity(p, 6, 1, 12);
         },
         {SETUP_PAN | SETUP_CHORUS | SETUP_REVERB | SETUP_PORTAMENTO | SETUP_BEND_SENS, 0, 0, 0, 12,
          32, 31, 33, 30}},
        {"effects switched off store their neutral values",
         SRC_GS,
         [](MidiPort p) {
             // Switching off clears the effect's bit in sent but stores the value that went out:
             // pan 64, reverb 40, chorus 0, bend sensitivity 2. Chorus was never on, and still
             // ends the same way.
             MidiPan(p, 6, 1, 30);
             MidiPan(p, 6, 0, 30);
             MidiReverb(p, 6, 1, 32);
             MidiReverb(p, 6, 0, 32);
             MidiChorus(p, 6, 0, 31);
             MidiBendSensitivity(p, 6, 1, 12);
             MidiBendSensitivity(p, 6, 0, 12);
         },
         {0, 0, 0, 0, 2, 40, 0, 0, 64}},
        {"portamento off keeps the time",
         SRC_GS,
         [](MidiPort p) {
             // Switching off sends no time, so the 99 is ignored and the 33 that the module last
             // received stays stored.
             MidiPortamento(p, 6, 1, 33);
             MidiPortamento(p, 6, 0, 99);
         },
         {0, 0, 0, 0, 0, 0, 0, 33, 0}},
        {"refused calls store nothing",
         SRC_GS,
         [](MidiPort p) {
             // Each call has one value just past its limit: pan 128, 25 semitones, and bank 128,
             // which counts because the source is GS.
             MidiPan(p, 6, 1, 128);
             MidiBendSensitivity(p, 6, 1, 25);
             MidiProgram(p, 6, 1, 128, 0);
         },
         {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Fresh(c.source);
        // The calls' results are not checked here; a call that failed shows in the stored fields.
        c.calls(port_);
        ChannelSetup got = Setup(6);
        const ChannelSetup& want = c.expected;
        EXPECT_EQ(got.sent, want.sent) << c.name;
        EXPECT_EQ(got.program, want.program) << c.name;
        EXPECT_EQ(got.bankMsb, want.bankMsb) << c.name;
        EXPECT_EQ(got.bankLsb, want.bankLsb) << c.name;
        EXPECT_EQ(got.bendSensitivity, want.bendSensitivity) << c.name;
        EXPECT_EQ(got.reverb, want.reverb) << c.name;
        EXPECT_EQ(got.chorus, want.chorus) << c.name;
        EXPECT_EQ(got.portamentoTime, want.portamentoTime) << c.name;
        EXPECT_EQ(got.pan, want.pan) << c.name;
        // The calls all name channel 6, so a bit set on another channel means a wrong index.
        for (uint32_t channel = 0; channel < MIDI_CHANNELS; ++channel) {
            if (channel == 6) continue;
            EXPECT_EQ(Setup(channel).sent, 0u) << c.name << " channel " << channel;
        }
    }
}

// A set-up operation whose send fails at any of its messages stops there and leaves the
// channel's record as it was; MidiProgram alone stores regardless.
TEST_F(MidiChannelTest, MidiChannelFailedSetupSendLeavesTheRecord) {
    struct Case {
        const char* name;
        std::function<int(MidiPort)> call;
        // Counted from 1 within the call: 3 refuses the data entry of the bend sensitivity, after
        // its two parameter selections have gone out.
        int failAt;
        // One less than failAt throughout, because the operation gives up at the refused message
        // and sends nothing after it.
        size_t sentBefore;
        int result;
    };
    const Case cases[] = {
        {"bend sensitivity, first message",
         [](MidiPort p) { return MidiBendSensitivity(p, 1, 1, 7); }, 1, 0, MIDIOUT_ERROR},
        {"bend sensitivity, data entry", [](MidiPort p) { return MidiBendSensitivity(p, 1, 1, 7); },
         3, 2, MIDIOUT_ERROR},
        {"bend sensitivity, last message",
         [](MidiPort p) { return MidiBendSensitivity(p, 1, 1, 7); }, 4, 3, MIDIOUT_ERROR},
        {"portamento switch", [](MidiPort p) { return MidiPortamento(p, 1, 1, 7); }, 1, 0,
         MIDIOUT_ERROR},
        {"portamento time", [](MidiPort p) { return MidiPortamento(p, 1, 1, 7); }, 2, 1,
         MIDIOUT_ERROR},
        {"portamento off", [](MidiPort p) { return MidiPortamento(p, 1, 0, 7); }, 1, 0,
         MIDIOUT_ERROR},
        {"reverb", [](MidiPort p) { return MidiReverb(p, 1, 1, 7); }, 1, 0, MIDIOUT_ERROR},
        {"chorus", [](MidiPort p) { return MidiChorus(p, 1, 0, 7); }, 1, 0, MIDIOUT_ERROR},
        {"pan", [](MidiPort p) { return MidiPan(p, 1, 1, 7); }, 1, 0, MIDIOUT_ERROR},
    };
    for (const Case& c : cases) {
        // Resets the tables too, so the values below are set anew for each case and not inherited
        // from the one before.
        Fresh(SRC_GS);
        // A prior state to keep: portamento on with time 50, others on with 50.
        MidiPortamento(port_, 1, 1, 50);
        MidiBendSensitivity(port_, 1, 1, 12);
        MidiReverb(port_, 1, 1, 50);
        MidiChorus(port_, 1, 1, 50);
        MidiPan(port_, 1, 1, 50);
        ChannelSetup before = Setup(1);
        CaptureClear();
        // Armed after the preparation, whose sends would otherwise use up the count.
        CaptureFailSendAt(c.failAt, MIDIOUT_ERROR);
        EXPECT_EQ(c.call(port_), c.result) << c.name;
        EXPECT_EQ(CaptureBytes().size(), c.sentBefore)
            << c.name << ": " << CaptureDump(CaptureBytes());
        // The stored values must still be 12 and 50, not the 7 that was tried. This holds even
        // when part of the change went out, as with a portamento switch that was accepted before
        // its time was refused.
        ChannelSetup after = Setup(1);
        EXPECT_EQ(after.sent, before.sent) << c.name;
        EXPECT_EQ(after.bendSensitivity, before.bendSensitivity) << c.name;
        EXPECT_EQ(after.portamentoTime, before.portamentoTime) << c.name;
        EXPECT_EQ(after.reverb, before.reverb) << c.name;
        EXPECT_EQ(after.chorus, before.chorus) << c.name;
        EXPECT_EQ(after.pan, before.pan) << c.name;
    }
    // Program: bank send errors are not returned and the values are stored anyway.
    struct ProgramCase {
        const char* name;
        int failAt;
        int result;
        size_t sent;
    };
    // Three messages are tried each time: bank MSB, bank LSB, program. One is refused and the
    // other two arrive, so 2 are captured in each case, but only a refused program change gives an
    // error.
    const ProgramCase programCases[] = {
        {"bank MSB fails", 1, 0, 2},
        {"bank LSB fails", 2, 0, 2},
        {"program change fails", 3, MIDIOUT_ERROR, 2},
    };
    for (const ProgramCase& c : programCases) {
        Fresh(SRC_GS);
        // No clearing is needed in between, as Fresh() has just emptied the capture and nothing is
        // prepared.
        CaptureFailSendAt(c.failAt, MIDIOUT_ERROR);
        EXPECT_EQ(MidiProgram(port_, 1, 9, 3, 4), c.result) << c.name;
        EXPECT_EQ(CaptureBytes().size(), c.sent) << c.name;
        ChannelSetup setup = Setup(1);
        // The same record in each case, including the one where the program change itself was
        // refused.
        EXPECT_EQ(setup.sent, static_cast<uint32_t>(SETUP_BANK)) << c.name;
        EXPECT_EQ(setup.program, 9u) << c.name;
        EXPECT_EQ(setup.bankMsb, 3u) << c.name;
        EXPECT_EQ(setup.bankLsb, 4u) << c.name;
    }
}

// The recorder receives exactly the performance messages that were tried: suppressed values and
// set-up messages stay out of the take, failed sends go in.
TEST_F(MidiChannelTest, MidiChannelRecordsPerformanceMessagesOnly) {
    RecorderDiscard();
    // A fixed clock, so the time stored with each event can be compared with an exact number.
    RecorderSetClock([]() -> uint32_t { return 1000; });
    ASSERT_EQ(RecorderStart(), 0);
    // These three do reach the device, but they set the channel up and so must be missing from the
    // take.
    MidiProgram(port_, 0, 5, 1, 2);
    MidiPan(port_, 0, 1, 30);
    MidiBendSensitivity(port_, 0, 1, 12);
    MidiExpressionFull(port_, 0);  // suppressed: already 127
    MidiPitchBendCentre(port_, 0); // suppressed: already centred
    MidiNote(port_, 0, 60, 100);
    MidiNote(port_, 0, 62, 100); // ends 60 first
    MidiPitchBend(port_, 0, 9000);
    MidiPitchBend(port_, 0, 9000); // suppressed
    // Refuses the first expression only. Its value is not stored, so the identical second call is
    // sent instead of being suppressed, and the take holds both.
    CaptureFailSendAt(1, MIDIOUT_ERROR);
    MidiExpression(port_, 0, 90); // fails, still recorded
    MidiExpression(port_, 0, 90); // retried
    MidiNote(port_, 5, 40, 0);    // silent channel: nothing
    // A second sounding channel, so that all notes off leaves two events: 62 on channel 0, then 40
    // on channel 3.
    MidiNote(port_, 3, 40, 70);
    MidiAllNotesOff(port_);
    MidiNote(port_, 0, 200, 10); // refused
    RecorderStop();

    // In the order the sends were tried. The bend 9000 is 70 * 128 + 40, hence 0x28, 0x46; its
    // repetition is missing.
    const std::vector<Bytes> expected = {
        {0x90, 60, 100},  {0x80, 60, 0},  {0x90, 62, 100}, {0xE0, 0x28, 0x46}, {0xB0, 0x0B, 90},
        {0xB0, 0x0B, 90}, {0x93, 40, 70}, {0x80, 62, 0},   {0x83, 40, 0},
    };
    const uint8_t* base = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(RecorderEvents(&base, &length), 0);
    std::vector<Bytes> got;
    for (uint32_t at = 0; at + RECORD_EVENT_HEADER <= length;) {
        // Each event starts with its time and its size, four bytes each with the lowest first. The
        // top byte is widened to unsigned before the shift, since a value of 128 or more would not
        // fit a signed int.
        uint32_t time =
            base[at] | base[at + 1] << 8 | base[at + 2] << 16 | uint32_t(base[at + 3]) << 24;
        uint32_t size =
            base[at + 4] | base[at + 5] << 8 | base[at + 6] << 16 | uint32_t(base[at + 7]) << 24;
        EXPECT_EQ(time, 1000u) << "event " << got.size();
        // Fatal, because the copy below would read past the end of the take if the size were
        // wrong.
        ASSERT_LE(at + RECORD_EVENT_HEADER + size, length) << "event " << got.size();
        got.emplace_back(base + at + RECORD_EVENT_HEADER, base + at + RECORD_EVENT_HEADER + size);
        // Steps by the size read from the header, so the walk does not rely on three-byte
        // messages.
        at += RECORD_EVENT_HEADER + size;
    }
    EXPECT_EQ(got, expected) << "recorded " << CaptureDump(got);
    RecorderDiscard();
    // Takes the fixed clock away again, or later takes would be stamped 1000 throughout.
    RecorderSetClock(nullptr);
}

} // namespace
