// MIDI output device layer: names cut on UTF-8 boundaries, the order of the list, added devices,
// the bytes each send puts on the wire, silencing on close, and the errors for bad devices and
// ports that are not open.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/midi.h"
#include "platform/midi/device_name.h"
#include "platform/midi/fluidsynth/synth_device.h"
#include "platform/midi/port_names.h"
#include "platform/midi_backend.h"
#include "platform/test_hooks.h"
#include "platform/trace.h"
#include "support/capture_device.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// True when text is well-formed UTF-8 (no character cut short).
bool IsWholeUtf8(const std::string& text) {
    // Walks the text one character at a time: the lead byte gives the length, then the bytes after
    // it are checked. Empty text counts as whole, so a name cut down to nothing passes.
    size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        // The top bits of the lead byte tell the length: 0xC3 >> 5 is 6, so two bytes; 0xE9 >> 4
        // is 14, so three; 0xF0 >> 3 is 30, so four. A continuation byte such as 0x9F matches none
        // of them and gives 0, which is refused below.
        size_t n = lead < 0x80         ? 1
                   : (lead >> 5) == 6  ? 2
                   : (lead >> 4) == 14 ? 3
                   : (lead >> 3) == 30 ? 4
                                       : 0;
        // The length test has to come before the loop, which reads up to text[i + n - 1]. For "ab"
        // and the first two bytes of a three-byte character, i is 2 and n is 3, and 5 > 4 reports
        // the cut.
        if (n == 0 || i + n > text.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Name cutting

struct CutCase {
    const char* name;
    const char* source;
    size_t size; // buffer size including the NUL
    // Its length is also the return value the test expects, since the cut returns the bytes kept
    // without the NUL.
    const char* expected;
};

// Two limits work together: size - 1 bytes, and 31 bytes however large the buffer is. A character
// that would cross the smaller limit is dropped whole, so the result can be up to three bytes
// shorter than the limit.
const CutCase kCutCases[] = {
    {"short ASCII kept", "Midi Through Port-0", 32, "Midi Through Port-0"},
    {"31 ASCII bytes kept", "abcdefghijklmnopqrstuvwxyz01234", 32,
     "abcdefghijklmnopqrstuvwxyz01234"},
    {"32 ASCII bytes lose the last", "abcdefghijklmnopqrstuvwxyz012345", 32,
     "abcdefghijklmnopqrstuvwxyz01234"},
    {"larger buffer still 31 bytes", "abcdefghijklmnopqrstuvwxyz0123456789", 64,
     "abcdefghijklmnopqrstuvwxyz01234"},
    // 30 ASCII bytes then a 2-byte character: byte 31 is its lead byte, so it goes whole.
    {"two-byte character across the limit", "abcdefghijklmnopqrstuvwxyz0123\xC3\xA9", 32,
     "abcdefghijklmnopqrstuvwxyz0123"},
    {"two-byte character ending at the limit", "abcdefghijklmnopqrstuvwxyz012\xC3\xA9Z", 32,
     "abcdefghijklmnopqrstuvwxyz012\xC3\xA9"},
    // Eleven 3-byte characters (33 bytes): ten fit in 31 bytes.
    {"Japanese cut to whole characters",
     "\xE9\x9F\xB3\xE6\xBA\x90\xE9\x9F\xB3\xE6\xBA\x90\xE9\x9F\xB3\xE6\xBA\x90\xE9\x9F\xB3"
     "\xE6\xBA\x90\xE9\x9F\xB3\xE6\xBA\x90\xE9\x9F\xB3",
     32,
     "\xE9\x9F\xB3\xE6\xBA\x90\xE9\x9F\xB3\xE6\xBA\x90\xE9\x9F\xB3\xE6\xBA\x90\xE9\x9F\xB3"
     "\xE6\xBA\x90\xE9\x9F\xB3\xE6\xBA\x90"},
    // 28 ASCII bytes and a 4-byte character (32 bytes): the character does not fit.
    {"four-byte character across the limit", "abcdefghijklmnopqrstuvwxyz01\xF0\x9F\x8E\xB9", 32,
     "abcdefghijklmnopqrstuvwxyz01"},
    {"four-byte character fitting exactly", "abcdefghijklmnopqrstuvwxyz0\xF0\x9F\x8E\xB9", 32,
     "abcdefghijklmnopqrstuvwxyz0\xF0\x9F\x8E\xB9"},
    {"small buffer cuts before a character", "ab\xE9\x9F\xB3", 5, "ab"},
    {"small buffer ASCII", "abcdef", 4, "abc"},
    {"one-byte buffer gives an empty name", "abc", 1, ""},
    {"null source gives an empty name", nullptr, 32, ""},
};

// Each case is checked for the text, the returned length, the 31-byte limit, whole characters and
// the byte just behind the given size. The calls at the end cover a size of zero and a null
// buffer, which the table cannot express.
TEST(MidiDeviceNames, MidiDeviceNamesAreCutOnCharacterBoundaries) {
    for (const CutCase& c : kCutCases) {
        // Must stay larger than the largest size in the table (64), or there is no byte at
        // buf[c.size] left to look at and the overrun check is skipped.
        char buf[80];
        // A known filler makes a missing NUL show up as extra text and a write past the size show
        // up as a changed byte.
        std::memset(buf, 'X', sizeof buf);
        size_t n = MidiDeviceNameCut(c.source, buf, c.size);
        EXPECT_STREQ(buf, c.expected) << c.name;
        EXPECT_EQ(n, std::strlen(c.expected)) << c.name;
        EXPECT_LE(std::strlen(buf), static_cast<size_t>(MIDIOUT_NAME_MAX)) << c.name;
        EXPECT_TRUE(IsWholeUtf8(buf)) << c.name;
        if (c.size < sizeof buf) {
            EXPECT_EQ(buf[c.size], 'X') << c.name << ": wrote past size";
        }
    }
    // With size 0 there is no room even for the NUL, so the buffer must stay as it was and the
    // result is 0.
    char untouched = 'X';
    EXPECT_EQ(MidiDeviceNameCut("abc", &untouched, 0), 0u);
    EXPECT_EQ(untouched, 'X');
    EXPECT_EQ(MidiDeviceNameCut("abc", nullptr, 32), 0u);
}

struct DisplayCase {
    const char* name;
    // Chooses the rules for the name: ALSA and JACK identifiers carry their numbers in different
    // places.
    int api;
    const char* id;
    const char* expected;
};

// Port identifiers and the names shown for them. For ALSA, "Midi Through:Midi Through Port-0 14:0"
// loses the trailing "14:0", then the client in front, because the port name begins with it. For
// JACK only the "[14]" goes; words in parentheses such as "(playback)" stay.
const DisplayCase kDisplayCases[] = {
    {"ALSA numbers and repeated client dropped", MIDI_PORT_ALSA,
     "Midi Through:Midi Through Port-0 14:0", "Midi Through Port-0"},
    {"ALSA client kept when the port does not repeat it", MIDI_PORT_ALSA,
     "UM-ONE:UM-ONE MIDI 1 24:0", "UM-ONE MIDI 1"},
    {"ALSA different client and port", MIDI_PORT_ALSA, "Roland SC-8820:Part A 28:1",
     "Roland SC-8820:Part A"},
    {"ALSA process ids dropped", MIDI_PORT_ALSA,
     "FLUID Synth (4021):Synth input port (4021:0) 128:0", "FLUID Synth:Synth input port"},
    {"ALSA name without numbers kept", MIDI_PORT_ALSA, "Synth:Input", "Synth:Input"},
    {"JACK name kept", MIDI_PORT_JACK, "fluidsynth:midi_00", "fluidsynth:midi_00"},
    {"JACK a2j client number dropped", MIDI_PORT_JACK,
     "a2j:Midi Through [14] (playback): Midi Through Port-0",
     "a2j:Midi Through (playback): Midi Through Port-0"},
    {"JACK words in parentheses kept", MIDI_PORT_JACK, "system:midi_playback_1 (out)",
     "system:midi_playback_1 (out)"},
    // The same port must get the same name whatever numbers the system gave it this run.
    {"ALSA run with other numbers", MIDI_PORT_ALSA,
     "FLUID Synth (977):Synth input port (977:0) 129:0", "FLUID Synth:Synth input port"},
};

// Names without run numbers matter because a stored name has to match the same port on a later
// run, when the system may have numbered it differently.
TEST(MidiDeviceNames, MidiDevicePortNamesCarryNoRunNumbers) {
    for (const DisplayCase& c : kDisplayCases)
        EXPECT_EQ(MidiPortDisplayName(c.api, c.id), c.expected) << c.name;
}

// ---------------------------------------------------------------------------------------------
// The list and added devices

// A do-nothing driver whose open result is chosen by the test.
struct NullDriver {
    // Read at every open, so a test can change it between two opens of the same added device.
    int openResult = MIDIOUT_OK;
    int closeResult = MIDIOUT_OK;
    // Counts successful opens only; a refused open leaves it alone.
    int opens = 0;
    int closes = 0;
};

// The context is the NullDriver itself and is also handed out as the handle, so NullClose gets
// back to the same counters. A failing open returns before it counts or writes the handle.
int NullOpen(void* context, const char*, void** handle) {
    NullDriver* d = static_cast<NullDriver*>(context);
    if (d->openResult != MIDIOUT_OK) return d->openResult;
    ++d->opens;
    *handle = d;
    return MIDIOUT_OK;
}
// Accepts everything without recording it; the tests that look at the bytes use the capture device
// instead.
int NullSend(void*, const uint8_t*, size_t) {
    return MIDIOUT_OK;
}
int NullClose(void* handle) {
    NullDriver* d = static_cast<NullDriver*>(handle);
    // Counted before the result is returned, so a close that reports an error still counts as one
    // that reached the driver.
    ++d->closes;
    return d->closeResult;
}

// Added devices and the switch for system devices are shared by the whole process, not held by the
// fixture. Each test therefore has to leave an empty added list and the system devices switched
// on, also when an assertion ended it early.
class MidiDeviceList : public ::testing::Test {
  protected:
    void TearDown() override {
        MidiOutRemoveAddedDevices();
        MidiOutSetSystemDevicesEnabled(1);
    }
};

std::string NameOf(int index) {
    char buf[MIDIOUT_NAME_MAX + 1];
    if (MidiOutName(index, buf, sizeof buf) != 0) return "<none>";
    return buf;
}

// The list depends on the machine, so apart from the synthesizer at 0 the test checks rules that
// hold for whatever devices are found: length, whole characters, and no port of the program
// itself.
TEST_F(MidiDeviceList, MidiDeviceBuiltInSynthesizerComesFirst) {
    char path[256];
    // Without a soundfont there is no synthesizer to expect at position 0, so the test cannot say
    // anything about the order.
    if (SynthFindSoundFont(path, sizeof path) != 0)
        SKIP_OR_FAIL_WITHOUT_PEER("a General MIDI soundfont");
    MidiOutRescan();
    ASSERT_GE(MidiOutCount(), 1);
    EXPECT_EQ(NameOf(0), "FluidSynth GM Synthesizer");
    for (int i = 0; i < MidiOutCount(); ++i) {
        std::string name = NameOf(i);
        EXPECT_LE(name.size(), static_cast<size_t>(MIDIOUT_NAME_MAX)) << "device " << i;
        EXPECT_TRUE(IsWholeUtf8(name)) << "device " << i;
        // rfind with position 0 matches at the start only: it gives 0 for a name that begins with
        // "Sorvane" and npos for one that has the word further on.
        EXPECT_NE(name.rfind("Sorvane", 0), 0u)
            << "own port listed as device " << i << ": " << name;
    }
}

TEST_F(MidiDeviceList, MidiDeviceAddedDevicesFollowTheSystemDevices) {
    MidiOutRescan();
    // The number of system devices differs between machines, so the positions of the added ones
    // are worked out from this count. With 3 system devices the added ones must be 3 and 4.
    const int system = MidiOutCount();
    std::vector<std::string> before;
    for (int i = 0; i < system; ++i)
        before.push_back(NameOf(i));

    // Two drivers with their own counters, so that an open that reached the wrong one can be seen.
    NullDriver a, b;
    MidiOutDriver first{"First added", &a, NullOpen, NullSend, NullClose};
    MidiOutDriver second{"Second added", &b, NullOpen, NullSend, NullClose};
    EXPECT_EQ(MidiOutAddDevice(&first), system);
    EXPECT_EQ(MidiOutAddDevice(&second), system + 1);
    ASSERT_EQ(MidiOutCount(), system + 2);
    for (int i = 0; i < system; ++i)
        EXPECT_EQ(NameOf(i), before[i]) << "device " << i;
    EXPECT_EQ(NameOf(system), "First added");
    EXPECT_EQ(NameOf(system + 1), "Second added");

    // Without the system devices the added ones are numbered from 0, in the order added.
    MidiOutSetSystemDevicesEnabled(0);
    // Switching the system devices off takes effect on the count and the numbering at once, with
    // no rescan in between.
    ASSERT_EQ(MidiOutCount(), 2);
    EXPECT_EQ(NameOf(0), "First added");
    EXPECT_EQ(NameOf(1), "Second added");

    // Opening by number reaches the driver at that position.
    MidiOut port = nullptr;
    // Number 1 is now the second added device; the counters below show that its driver was opened
    // and the first was not.
    ASSERT_EQ(MidiOutOpen(1, &port), MIDIOUT_OK);
    EXPECT_EQ(b.opens, 1);
    EXPECT_EQ(a.opens, 0);
    EXPECT_EQ(MidiOutClose(port), MIDIOUT_OK);
    EXPECT_EQ(b.closes, 1);

    MidiOutRemoveAddedDevices();
    // The system devices are still off here, so removing the added ones leaves the list empty.
    EXPECT_EQ(MidiOutCount(), 0);
    EXPECT_EQ(NameOf(0), "<none>");
    MidiOutSetSystemDevicesEnabled(1);
    EXPECT_EQ(MidiOutCount(), system);
}

// A name is cut twice: to 31 bytes for the list, and again to the buffer of whoever asks for it.
// Both cuts must fall between characters.
TEST_F(MidiDeviceList, MidiDeviceAddedNamesAreCutAndSmallBuffersToo) {
    MidiOutSetSystemDevicesEnabled(0);
    NullDriver d;
    // 9 ASCII bytes and eight 3-byte characters: 33 bytes, cut to 30.
    MidiOutDriver driver{"Capture 1\xE9\x9F\xB3\xE6\xBA\x90\xE9\x9F\xB3\xE6\xBA\x90\xE9\x9F\xB3"
                         "\xE6\xBA\x90\xE9\x9F\xB3\xE6\xBA\x90",
                         &d, NullOpen, NullSend, NullClose};
    ASSERT_EQ(MidiOutAddDevice(&driver), 0);
    // Seven of the eight characters fit: 9 + 7 * 3 = 30, while the eighth would end at byte 33,
    // past the limit of 31.
    EXPECT_EQ(NameOf(0), std::string(driver.name, 30));

    // Six bytes leave five for text after the NUL, and these are all ASCII, so the cut falls
    // exactly there.
    char small[6];
    ASSERT_EQ(MidiOutName(0, small, sizeof small), 0);
    EXPECT_STREQ(small, "Captu");
    char tiny[12]; // 9 ASCII bytes and 2 bytes of a 3-byte character: the character goes
    ASSERT_EQ(MidiOutName(0, tiny, sizeof tiny), 0);
    EXPECT_STREQ(tiny, "Capture 1");
}

TEST_F(MidiDeviceList, MidiDeviceIncompleteDriversAreRefused) {
    MidiOutSetSystemDevicesEnabled(0);
    NullDriver d;
    // Each entry lacks exactly one required part, so every refusal can be put down to that part.
    const MidiOutDriver cases[] = {
        {nullptr, &d, NullOpen, NullSend, NullClose},
        {"no open", &d, nullptr, NullSend, NullClose},
        {"no send", &d, NullOpen, nullptr, NullClose},
        {"no close", &d, NullOpen, NullSend, nullptr},
    };
    // The first case has no name, so its message needs a text of its own.
    for (const MidiOutDriver& driver : cases)
        EXPECT_EQ(MidiOutAddDevice(&driver), -1) << (driver.name ? driver.name : "no name");
    EXPECT_EQ(MidiOutAddDevice(nullptr), -1);
    EXPECT_EQ(MidiOutCount(), 0);
}

// A settings file names its device as the list showed it when it was written: today's names
// begin with the system ("JACK: "), earlier ones did not, and were cut to 31 bytes on their own.
// Both find the device; an exact name wins over an earlier form, and the first match wins among
// equals.
TEST_F(MidiDeviceList, MidiDeviceFindTakesTodaysAndEarlierNames) {
    // Leaves only the devices added below, so a position in the names array is also the device
    // number the cases expect.
    MidiOutSetSystemDevicesEnabled(0);
    NullDriver d;
    // Eleven 3-byte characters: 33 bytes.
    const std::string japanese = "\xE9\x9F\xB3\xE6\xBA\x90\xE9\x9F\xB3\xE6\xBA\x90\xE9\x9F\xB3"
                                 "\xE6\xBA\x90\xE9\x9F\xB3\xE6\xBA\x90\xE9\x9F\xB3\xE6\xBA\x90"
                                 "\xE9\x9F\xB3";
    // Kept in a variable because the names array holds a pointer into it; a temporary would be
    // gone before the device is added.
    const std::string alsaJapanese = "ALSA: " + japanese;
    const char* const names[] = {
        "ALSA: Midi Through Port-0",                   // 0
        "JACK: Midi Through Port-0",                   // 1
        "JACK: midi-monitor:input",                    // 2
        "FluidSynth GM Synthesizer",                   // 3
        "JACK: a2j:Roland SC-8820 (playback): Part A", // 4: 43 bytes, listed cut
        "Midi Through Port-0",                         // 5: a name that is an earlier form of 0
        alsaJapanese.c_str(),                          // 6: 39 bytes, listed cut
    };
    std::vector<MidiOutDriver> drivers;
    for (const char* name : names)
        drivers.push_back(MidiOutDriver{name, &d, NullOpen, NullSend, NullClose});
    // A second loop on purpose: push_back may move the elements, so their addresses are passed on
    // only once the vector is complete.
    for (size_t i = 0; i < drivers.size(); ++i)
        ASSERT_EQ(MidiOutAddDevice(&drivers[i]), static_cast<int>(i));
    // The full name has 43 bytes and is listed with 31. The cases below rely on this cut form, so
    // the test stops here if it differs.
    ASSERT_EQ(NameOf(4), "JACK: a2j:Roland SC-8820 (playb");

    struct Case {
        const char* what;
        std::string name;
        int expected;
    };
    // The cut forms differ because the system in front takes 6 of the 31 bytes: today's name ends
    // at "(playb", while the earlier one reaches "(playback): " with the blank as byte 31. The
    // Japanese name alone has 33 bytes, so its earlier form keeps ten characters, 30 bytes. A
    // result of -1 means no device.
    const Case cases[] = {
        {"today's ALSA name", "ALSA: Midi Through Port-0", 0},
        {"today's JACK name of the same port name", "JACK: Midi Through Port-0", 1},
        {"exact name before an earlier form", "Midi Through Port-0", 5},
        {"earlier JACK name", "midi-monitor:input", 2},
        {"the synthesizer", "FluidSynth GM Synthesizer", 3},
        {"today's name, cut", "JACK: a2j:Roland SC-8820 (playb", 4},
        {"earlier name, cut at 31 bytes on its own", "a2j:Roland SC-8820 (playback): ", 4},
        {"earlier name cut between characters", japanese.substr(0, 30), 6},
        {"the other system", "ALSA: midi-monitor:input", -1},
        {"a part of a name", "JACK: midi-monitor", -1},
        {"an earlier name with a blank after it", "midi-monitor:input ", -1},
        {"other case", "MIDI-MONITOR:INPUT", -1},
        {"an earlier name, uncut, of a port now cut", "a2j:Roland SC-8820 (playback): Part A", -1},
        {"a device that is not there", "UM-ONE MIDI 1", -1},
        {"empty", "", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MidiOutFind(c.name.c_str()), c.expected) << c.what << ": \"" << c.name << "\"";
    EXPECT_EQ(MidiOutFind(nullptr), -1);

    // The earlier form of a name matches only its own port: the first in the list among those
    // whose names without the system are equal.
    MidiOutRemoveAddedDevices();
    // Both names are equal once the system is taken off and neither is an exact match, so the
    // order of adding decides. JACK comes first here, to show that it is the position and not the
    // system that counts.
    MidiOutDriver jackOnly{"JACK: Midi Through Port-0", &d, NullOpen, NullSend, NullClose};
    MidiOutDriver alsaAfter{"ALSA: Midi Through Port-0", &d, NullOpen, NullSend, NullClose};
    ASSERT_EQ(MidiOutAddDevice(&jackOnly), 0);
    ASSERT_EQ(MidiOutAddDevice(&alsaAfter), 1);
    EXPECT_EQ(MidiOutFind("Midi Through Port-0"), 0);
}

// Sets an environment variable for a test and puts back what it was.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        // Copied into a string before setenv, because the pointer from getenv may no longer be
        // valid once the variable changes.
        if (had_) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    // A variable that was not set is removed again rather than set to an empty text, which a
    // reader of the environment could tell apart.
    ~ScopedEnvironment() {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

  private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

// Looking for devices on a machine without the ALSA sequencer and without a JACK server writes
// nothing on standard error: what RtMidi, alsa-lib ("ALSA lib ...") and libjack say about the
// systems that are not there goes to the trace channel, and only when it is verbose.
TEST_F(MidiDeviceList, MidiDeviceSystemsThatAreNotThereAreProbedQuietly) {
    // Declared before the two environment guards, so it is destroyed after them: the variable is
    // put back before the folder it points into goes away.
    TempDir dir;
    // An ALSA configuration without a sequencer, and a JACK server name nobody runs, so the test
    // sees the same whatever this machine has.
    WriteFileText(dir.file("asound.conf"), "");
    ScopedEnvironment alsa("ALSA_CONFIG_PATH", dir.file("asound.conf"));
    // The process id makes the name unlikely to be that of a running server, also when several
    // test runs share a machine.
    ScopedEnvironment jack("JACK_DEFAULT_SERVER", "sorvane-nobody-" + std::to_string(getpid()));
    struct Case {
        int verbose;
        bool traced;
    } cases[] = {{0, false}, {1, true}};
    for (const Case& c : cases) {
        // Set before the captures start and put back to 0 before the checks, so the verbose case
        // does not carry over into other tests.
        TraceSetVerbose(c.verbose);
        TraceCapture trace;
        StderrCapture standardError;
        MidiOutRescan();
        const int count = MidiOutCount();
        // Taken before any check runs, so it holds what the rescan and the count wrote and nothing
        // from the checks.
        const std::string written = standardError.Stop();
        TraceSetVerbose(0);
        EXPECT_EQ(written, "") << "verbose " << c.verbose;
        // With the empty configuration no ALSA port may be listed.
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(NameOf(i).rfind("ALSA: ", 0), std::string::npos) << "verbose " << c.verbose;
        if (c.traced) {
            EXPECT_NE(trace.text().find("alsa: "), std::string::npos) << trace.text();
            EXPECT_NE(trace.text().find("jack: "), std::string::npos) << trace.text();
        } else {
            // When not verbose the messages must be dropped altogether, not merely moved from
            // standard error to the trace.
            EXPECT_EQ(trace.text(), "");
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Errors

TEST_F(MidiDeviceList, MidiDeviceBadIndexesAreRefused) {
    MidiOutSetSystemDevicesEnabled(0);
    NullDriver d;
    MidiOutDriver driver{"Only", &d, NullOpen, NullSend, NullClose};
    ASSERT_EQ(MidiOutAddDevice(&driver), 0);
    // One device is listed, so 0 is the only good number: 1 is the first past the end and -1 the
    // last before the start.
    for (int index : {-1, 1, 2, 1000, -1000}) {
        // Starts as something other than null, so the check shows that a refused open clears the
        // port and does not just leave it alone. The value is only compared.
        MidiOut port = reinterpret_cast<MidiOut>(&d);
        EXPECT_EQ(MidiOutOpen(index, &port), MIDIOUT_BADDEVICEID) << "index " << index;
        EXPECT_EQ(port, nullptr) << "index " << index;
        // Old text in the buffer shows that a failed lookup leaves an empty name behind, not the
        // previous one.
        char buf[32] = "old";
        EXPECT_EQ(MidiOutName(index, buf, sizeof buf), -1) << "index " << index;
        EXPECT_STREQ(buf, "") << "index " << index;
    }
    EXPECT_EQ(d.opens, 0);
    EXPECT_EQ(MidiOutOpen(0, nullptr), MIDIOUT_INVALPARAM);
    EXPECT_EQ(MidiOutName(0, nullptr, 32), -1);
}

// The driver's own error must come back unchanged. The device is added once and its result changed
// for each round, as NullOpen reads it through the context at every open.
TEST_F(MidiDeviceList, MidiDeviceDriverOpenFailuresAreReturned) {
    MidiOutSetSystemDevicesEnabled(0);
    NullDriver d;
    MidiOutDriver driver{"Busy", &d, NullOpen, NullSend, NullClose};
    ASSERT_EQ(MidiOutAddDevice(&driver), 0);
    for (int error : {MIDIOUT_ALLOCATED, MIDIOUT_ERROR, MIDIOUT_NOMEM}) {
        d.openResult = error;
        MidiOut port = nullptr;
        EXPECT_EQ(MidiOutOpen(0, &port), error);
        EXPECT_EQ(port, nullptr);
    }
}

TEST_F(MidiDeviceList, MidiDeviceClosedAndForeignPortsAreRefused) {
    MidiOutSetSystemDevicesEnabled(0);
    NullDriver d;
    MidiOutDriver driver{"Port", &d, NullOpen, NullSend, NullClose};
    ASSERT_EQ(MidiOutAddDevice(&driver), 0);
    MidiOut closed = nullptr;
    ASSERT_EQ(MidiOutOpen(0, &closed), MIDIOUT_OK);
    ASSERT_EQ(MidiOutClose(closed), MIDIOUT_OK);
    // A port opened after the close must not take over the closed handle.
    MidiOut reopened = nullptr;
    ASSERT_EQ(MidiOutOpen(0, &reopened), MIDIOUT_OK);
    // If the handle were given out again, a caller still holding the closed one would reach the
    // new port, and the refusals below could not be told from real calls.
    EXPECT_NE(reopened, closed);

    // Its address serves as a handle that no open returned.
    int local = 0;
    struct Case {
        const char* name;
        MidiOut port;
    } cases[] = {
        {"null", nullptr},
        {"closed", closed},
        {"not a port", reinterpret_cast<MidiOut>(&local)},
    };
    const uint8_t sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    for (const Case& c : cases) {
        // The status is in the lowest byte: 0x403C90 is 90 3C 40, a note on. The message is valid,
        // so the refusal can only come from the port.
        EXPECT_EQ(MidiOutShort(c.port, 0x403C90), MIDIOUT_INVALHANDLE) << c.name;
        EXPECT_EQ(MidiOutLong(c.port, sysex, sizeof sysex), MIDIOUT_INVALHANDLE) << c.name;
        EXPECT_EQ(MidiOutReset(c.port), MIDIOUT_INVALHANDLE) << c.name;
        EXPECT_EQ(MidiOutClose(c.port), MIDIOUT_INVALHANDLE) << c.name;
    }
    // The one close is the good one at the start; the refused calls must not add to it.
    EXPECT_EQ(d.closes, 1) << "a refused close reached the driver";
    EXPECT_EQ(MidiOutShort(reopened, 0x403C90), MIDIOUT_OK);
    EXPECT_EQ(MidiOutClose(reopened), MIDIOUT_OK);
}

// A device that goes away tells the owner of each port open on it once, also when the owner
// sets its handler only after the loss; a closed port tells nobody, and another device's port
// is not lost.
TEST_F(MidiDeviceList, MidiDeviceLossIsToldOnceToEachOpenPort) {
    MidiOutSetSystemDevicesEnabled(0);
    NullDriver gone, stays;
    MidiOutDriver goneDriver{"Gone", &gone, NullOpen, NullSend, NullClose};
    MidiOutDriver staysDriver{"Stays", &stays, NullOpen, NullSend, NullClose};
    ASSERT_EQ(MidiOutAddDevice(&goneDriver), 0);
    ASSERT_EQ(MidiOutAddDevice(&staysDriver), 1);
    MidiOut early = nullptr, late = nullptr, closed = nullptr, other = nullptr;
    ASSERT_EQ(MidiOutOpen(0, &early), MIDIOUT_OK);
    ASSERT_EQ(MidiOutOpen(0, &late), MIDIOUT_OK);
    ASSERT_EQ(MidiOutOpen(0, &closed), MIDIOUT_OK);
    ASSERT_EQ(MidiOutOpen(1, &other), MIDIOUT_OK);
    // One counter for each port: 0 for early, 1 for late, 2 for closed and 3 for other.
    int told[4] = {};
    // It captures nothing, so it converts to a plain function pointer; the counter comes in
    // through the context.
    auto count = [](void* context) { ++*static_cast<int*>(context); };
    ASSERT_EQ(MidiOutSetLostHandler(early, count, &told[0]), MIDIOUT_OK);
    ASSERT_EQ(MidiOutSetLostHandler(closed, count, &told[2]), MIDIOUT_OK);
    ASSERT_EQ(MidiOutSetLostHandler(other, count, &told[3]), MIDIOUT_OK);
    ASSERT_EQ(MidiOutClose(closed), MIDIOUT_OK);

    // At this point late has no handler yet, so its loss has to be remembered until one is set.
    EXPECT_EQ(MidiOutAddedDeviceLost(0), 0);
    EXPECT_EQ(MidiOutAddedDeviceLost(0), 0) << "a second report tells nobody again";
    EXPECT_EQ(MidiOutAddedDeviceLost(7), -1);
    // The counter is checked right after this without waiting, so the handler must have run by the
    // time the call returns.
    EXPECT_EQ(MidiOutSetLostHandler(late, count, &told[1]), MIDIOUT_OK);
    EXPECT_EQ(told[0], 1) << "handler set before the loss";
    EXPECT_EQ(told[1], 1) << "handler set after the loss";
    EXPECT_EQ(told[2], 0) << "closed port";
    EXPECT_EQ(told[3], 0) << "port on another device";
    EXPECT_EQ(MidiOutIsLost(early), 1);
    EXPECT_EQ(MidiOutIsLost(other), 0);
    EXPECT_EQ(MidiOutSetLostHandler(closed, count, &told[2]), MIDIOUT_INVALHANDLE);
    // A lost port stays a valid handle: its owner still has to close it, and that close succeeds.
    for (MidiOut port : {early, late, other})
        EXPECT_EQ(MidiOutClose(port), MIDIOUT_OK);
    MidiOut reopened = nullptr;
    // The loss belongs to the ports that were open then, not to the device number, which can be
    // opened again.
    ASSERT_EQ(MidiOutOpen(0, &reopened), MIDIOUT_OK);
    EXPECT_EQ(MidiOutIsLost(reopened), 0) << "a new opening starts afresh";
    EXPECT_EQ(MidiOutClose(reopened), MIDIOUT_OK);
}

// ---------------------------------------------------------------------------------------------
// Bytes on the wire, through the capture device

class MidiDeviceSend : public ::testing::Test {
  protected:
    // Opens the capture device as number 0. When an assertion here fails, the test body is skipped
    // but TearDown still runs, so port_ may be null there.
    void SetUp() override {
        ASSERT_EQ(CaptureInstall(), 0);
        ASSERT_EQ(MidiOutOpen(0, &port_), MIDIOUT_OK);
    }
    void TearDown() override {
        // Tests that close the port themselves set port_ to null, so it is not closed a second
        // time. The port goes before the capture device it sends to.
        if (port_) MidiOutClose(port_);
        CaptureUninstall();
    }
    MidiOut port_ = nullptr;
};

struct ShortCase {
    const char* name;
    // The status is in the lowest byte, then the first and the second data byte: 0x643C90 goes out
    // as 90 3C 64.
    uint32_t packed;
    int result;
    Bytes expected; // empty: nothing may be sent
};

// The status alone decides how many bytes go out, and bytes beyond that are ignored: 0xFF05C3
// sends C3 05 although its third byte is FF, and 0x123456F8 sends only F8. A data byte that does
// belong to the message must be below 0x80, so 0x64BC90 is refused for its BC.
const ShortCase kShortCases[] = {
    {"note on", 0x643C90, MIDIOUT_OK, {0x90, 0x3C, 0x64}},
    {"note off on channel 16", 0x003C8F, MIDIOUT_OK, {0x8F, 0x3C, 0x00}},
    {"key pressure", 0x203CA1, MIDIOUT_OK, {0xA1, 0x3C, 0x20}},
    {"control change", 0x7F07B2, MIDIOUT_OK, {0xB2, 0x07, 0x7F}},
    {"program change has one data byte", 0xFF05C3, MIDIOUT_OK, {0xC3, 0x05}},
    {"channel pressure has one data byte", 0x0040D4, MIDIOUT_OK, {0xD4, 0x40}},
    {"pitch bend", 0x4000E5, MIDIOUT_OK, {0xE5, 0x00, 0x40}},
    {"time code quarter frame", 0x000071F1, MIDIOUT_OK, {0xF1, 0x71}},
    {"song position", 0x000201F2, MIDIOUT_OK, {0xF2, 0x01, 0x02}},
    {"song select", 0x000003F3, MIDIOUT_OK, {0xF3, 0x03}},
    {"tune request", 0x0000F6, MIDIOUT_OK, {0xF6}},
    {"timing clock alone", 0x123456F8, MIDIOUT_OK, {0xF8}},
    {"active sensing", 0x0000FE, MIDIOUT_OK, {0xFE}},
    {"system reset", 0x0000FF, MIDIOUT_OK, {0xFF}},
    {"running status refused", 0x00643C, MIDIOUT_INVALPARAM, {}},
    {"zero refused", 0x000000, MIDIOUT_INVALPARAM, {}},
    {"SysEx start refused", 0x0000F0, MIDIOUT_INVALPARAM, {}},
    {"SysEx end refused", 0x0000F7, MIDIOUT_INVALPARAM, {}},
    {"status in first data byte", 0x64BC90, MIDIOUT_INVALPARAM, {}},
    {"status in second data byte", 0x803C90, MIDIOUT_INVALPARAM, {}},
    {"status in program number", 0x0080C0, MIDIOUT_INVALPARAM, {}},
};

TEST_F(MidiDeviceSend, MidiDeviceShortMessagesSendTheirOwnLength) {
    for (const ShortCase& c : kShortCases) {
        CaptureClear();
        EXPECT_EQ(MidiOutShort(port_, c.packed), c.result) << c.name;
        std::vector<Bytes> got = CaptureBytes();
        if (c.expected.empty()) {
            EXPECT_TRUE(got.empty()) << c.name << ": sent " << CaptureDump(got);
        } else {
            // Exactly one message: the bytes must reach the driver in a single send, not one by
            // one.
            ASSERT_EQ(got.size(), 1u) << c.name << ": sent " << CaptureDump(got);
            EXPECT_EQ(got[0], c.expected) << c.name << ": sent " << CaptureDump(got);
        }
    }
}

struct LongCase {
    const char* name;
    Bytes message;
    int result;
};

// A long message must begin with F0 and end with F7, with only bytes below 0x80 in between, so F0
// F7 is the shortest accepted.
const LongCase kLongCases[] = {
    {"GS reset", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, MIDIOUT_OK},
    {"GM2 on", {0xF0, 0x7E, 0x7F, 0x09, 0x03, 0xF7}, MIDIOUT_OK},
    {"shortest", {0xF0, 0xF7}, MIDIOUT_OK},
    {"no F0", {0x41, 0x10, 0x42, 0xF7}, MIDIOUT_INVALPARAM},
    {"no F7", {0xF0, 0x7E, 0x7F, 0x09, 0x01}, MIDIOUT_INVALPARAM},
    {"one byte", {0xF0}, MIDIOUT_INVALPARAM},
    {"status byte inside", {0xF0, 0x7E, 0x90, 0x09, 0x01, 0xF7}, MIDIOUT_INVALPARAM},
    {"second F7 inside", {0xF0, 0x7E, 0xF7, 0x09, 0x01, 0xF7}, MIDIOUT_INVALPARAM},
};

TEST_F(MidiDeviceSend, MidiDeviceLongMessagesGoWholeOrNotAtAll) {
    for (const LongCase& c : kLongCases) {
        CaptureClear();
        EXPECT_EQ(MidiOutLong(port_, c.message.data(), c.message.size()), c.result) << c.name;
        std::vector<Bytes> got = CaptureBytes();
        if (c.result == MIDIOUT_OK) {
            ASSERT_EQ(got.size(), 1u) << c.name << ": sent " << CaptureDump(got);
            EXPECT_EQ(got[0], c.message) << c.name;
        } else {
            EXPECT_TRUE(got.empty()) << c.name << ": sent " << CaptureDump(got);
        }
    }
    CaptureClear();
    // A length without data is refused before anything reaches the device.
    EXPECT_EQ(MidiOutLong(port_, nullptr, 6), MIDIOUT_INVALPARAM);
    EXPECT_TRUE(CaptureBytes().empty());
}

// Long and short messages share one order: the program change and the notes must not overtake the
// reset sent before them.
TEST_F(MidiDeviceSend, MidiDeviceMessagesArriveInSendingOrder) {
    const Bytes gsReset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    ASSERT_EQ(MidiOutLong(port_, gsReset.data(), gsReset.size()), MIDIOUT_OK);
    ASSERT_EQ(MidiOutShort(port_, 0x05C0), MIDIOUT_OK);
    ASSERT_EQ(MidiOutShort(port_, 0x643C90), MIDIOUT_OK);
    ASSERT_EQ(MidiOutShort(port_, 0x003C80), MIDIOUT_OK);
    std::vector<CapturedMessage> got = CaptureMessages();
    const std::vector<Bytes> expected = {
        gsReset, {0xC0, 0x05}, {0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}};
    // Must hold before the loop, which uses the same index in both lists.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].bytes, expected[i]) << "message " << i;
        if (i > 0) {
            // Equal times are allowed, as two sends can fall within the same microsecond.
            EXPECT_GE(got[i].microseconds, got[i - 1].microseconds) << "message " << i;
        }
    }
}

// Controller 123 (All Notes Off) then 120 (All Sound Off), channel 1 to 16.
std::vector<Bytes> Silence() {
    std::vector<Bytes> silence;
    // Gives 32 messages, two for each channel, from B0 7B 00 and B0 78 00 up to BF 7B 00 and BF 78
    // 00. The order matters, as the tests compare the whole list.
    for (uint8_t ch = 0; ch < 16; ++ch) {
        silence.push_back({static_cast<uint8_t>(0xB0 | ch), 123, 0});
        silence.push_back({static_cast<uint8_t>(0xB0 | ch), 120, 0});
    }
    return silence;
}

TEST_F(MidiDeviceSend, MidiDeviceResetAndCloseSilenceEveryChannel) {
    ASSERT_EQ(MidiOutShort(port_, 0x643C90), MIDIOUT_OK);
    // Drops the note just sent, so that the list holds only what the reset sends.
    CaptureClear();
    ASSERT_EQ(MidiOutReset(port_), MIDIOUT_OK);
    EXPECT_EQ(CaptureBytes(), Silence()) << CaptureDump(CaptureBytes());
    EXPECT_EQ(CaptureOpenCount(), 1) << "reset closed the port";

    CaptureClear();
    ASSERT_EQ(MidiOutClose(port_), MIDIOUT_OK);
    // The handle is kept for the refusal checked at the end, while port_ is cleared so that
    // TearDown does not close it again.
    MidiOut closed = port_;
    port_ = nullptr;
    EXPECT_EQ(CaptureBytes(), Silence()) << CaptureDump(CaptureBytes());
    EXPECT_EQ(CaptureOpenCount(), 0);
    EXPECT_EQ(CaptureCloseTotal(), 1);
    EXPECT_EQ(MidiOutShort(closed, 0x643C90), MIDIOUT_INVALHANDLE);
}

TEST_F(MidiDeviceSend, MidiDeviceSendErrorsAreReturnedAndCloseStillCloses) {
    const Bytes gmOn = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    struct Case {
        const char* name;
        int error;
        bool isLong;
    } cases[] = {
        {"long out of memory", MIDIOUT_NOMEM, true},
        {"long device error", MIDIOUT_ERROR, true},
        {"short device error", MIDIOUT_ERROR, false},
    };
    for (const Case& c : cases) {
        // Counts from this call: the next send fails, and the one after it goes through again, as
        // the second check in the loop needs.
        CaptureFailSendAt(1, c.error);
        int result =
            c.isLong ? MidiOutLong(port_, gmOn.data(), gmOn.size()) : MidiOutShort(port_, 0x643C90);
        EXPECT_EQ(result, c.error) << c.name;
        EXPECT_EQ(MidiOutShort(port_, 0x643C90), MIDIOUT_OK) << c.name << ": next send";
    }

    // A reset whose first message fails reports it and still sends the rest.
    CaptureClear();
    CaptureFailSendAt(1, MIDIOUT_ERROR);
    EXPECT_EQ(MidiOutReset(port_), MIDIOUT_ERROR);
    // The failed message is not recorded, so 31 of the 32 arrive. Stopping at the first error
    // would leave notes sounding on the other channels.
    EXPECT_EQ(CaptureBytes().size(), Silence().size() - 1);

    // A close whose silencing fails still closes the device.
    CaptureFailSendAt(3, MIDIOUT_ERROR);
    EXPECT_EQ(MidiOutClose(port_), MIDIOUT_OK);
    port_ = nullptr;
    EXPECT_EQ(CaptureOpenCount(), 0);
}

} // namespace
