// The Standard MIDI File writer: golden bytes of the layout, the conductor per module kind, the
// channel set-up, delta times, the safe replacement of an existing file, and a written take read
// back by two independent readers (midicsv and mido).
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "midi/channel.h"
#include "midi/midi_port.h"
#include "midi/recorder.h"
#include "midi/smf_test_reader.h"
#include "midi/smf_writer.h"
#include "support/capture_device.h"
#include "support/test_support.h"
#include "system/system_state.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// The millisecond counter the recorder reads. A test sets it before playing a message, and that
// value becomes the event's time.
uint32_t fakeNow = 0;
uint32_t FakeClock() {
    return fakeNow;
}

Bytes ReadBytes(const std::string& path) {
    std::string text = ReadFileText(path);
    return Bytes(text.begin(), text.end());
}

// Names come in the order readdir gives them, which can change as files are created and removed. A
// directory that cannot be opened gives an empty list.
std::vector<std::string> DirEntries(const std::string& path) {
    std::vector<std::string> names;
    DIR* d = opendir(path.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    closedir(d);
    return names;
}

std::string Hex(const Bytes& b) {
    return CaptureHex(b);
}

// Plays messages through a port on the capture device while the recorder keeps them with
// FakeClock's times, then saves the take. Tests play between Start and Save; whatever is set
// before Start reaches the file as channel set-up and not as a recorded event.
class SmfWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RecorderDiscard();
        RecorderSetClock(FakeClock);
        int device = CaptureInstall();
        ASSERT_GE(device, 0);
        ASSERT_EQ(MidiOpen(&port_, device), 0);
        ASSERT_EQ(MidiSelectSource(port_, SRC_GS), 0);
    }
    void TearDown() override {
        RecorderDiscard();
        RecorderSetClock(nullptr);
        MidiClose(port_);
        CaptureUninstall();
    }
    // Starts a take at counter value start.
    void Start(uint32_t start) {
        fakeNow = start;
        ASSERT_EQ(RecorderStart(), 0);
    }
    // Saves the held take as play mode does: capture stopped, with the port's set-up.
    int Save(const std::string& path) {
        // Capture stops before the events are fetched, so their length is final. With no take
        // held, the null pointer and length 0 are what the writer receives.
        RecorderStop();
        const uint8_t* events = nullptr;
        uint32_t length = 0;
        RecorderEvents(&events, &length);
        MidiPortSetup setup{};
        MidiGetPortSetup(port_, &setup);
        return SaveRecordingAsSmf(path.c_str(), events, length, &setup);
    }
    MidiPort port_ = nullptr;
};

// MThd with length 6, then format 1, two tracks and a division of 0x01E0, which is 480 ticks per
// quarter note.
const Bytes kHeaderGsOneTrack = {0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00,
                                 0x06, 0x00, 0x01, 0x00, 0x02, 0x01, 0xE0};
// 24 bytes of events: the GS reset at tick 0, the tempo 50 ticks later, then the end of track. The
// tempo 07 53 00 is 480,000 microseconds per quarter note, and with 480 ticks to the quarter one
// tick lasts exactly 1 ms. That is why ticks in these tests can be compared directly with counter
// values.
const Bytes kConductorGs = {0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x18, 0x00, 0xF0, 0x0A,
                            0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7, 0x32,
                            0xFF, 0x51, 0x03, 0x07, 0x53, 0x00, 0x00, 0xFF, 0x2F, 0x00};

// The take starts at 1000 and its first event always lands on tick 500, so the note off at 1200 is
// at 700. The set-up lies before it at 446, 449 and 452. The first delta, 446, is 3 * 128 + 62 and
// is written 83 3E; the 48 ticks from the program to the note on are 30.
TEST_F(SmfWriterTest, SmfGoldenBytesOfAOneChannelTake) {
    TempDir dir;
    std::string path = dir.file("golden.mid");
    WriteFileText(path, std::string(5000, 'z')); // an existing longer file is replaced and cut
    MidiProgram(port_, 0, 5, 1, 2);
    Start(1000);
    MidiNote(port_, 0, 60, 100);
    fakeNow = 1200;
    MidiNote(port_, 0, 60, 0);
    ASSERT_EQ(Save(path), 0);
    Bytes want = kHeaderGsOneTrack;
    want.insert(want.end(), kConductorGs.begin(), kConductorGs.end());
    const Bytes track = {0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x19, // MTrk, 25 bytes
                         0x83, 0x3E, 0xB0, 0x00, 0x01,                   // 446: bank MSB
                         0x03, 0xB0, 0x20, 0x02,                         // 449: bank LSB
                         0x03, 0xC0, 0x05,                               // 452: program
                         0x30, 0x90, 0x3C, 0x64,                         // 500: note on
                         0x81, 0x48, 0x80, 0x3C, 0x00,                   // 700: note off
                         0x00, 0xFF, 0x2F, 0x00};
    want.insert(want.end(), track.begin(), track.end());
    EXPECT_EQ(Hex(ReadBytes(path)), Hex(want));
    EXPECT_EQ(DirEntries(dir.path()).size(), 1u) << "a temporary file was left behind";
}

// A take that was started but holds no event still gives a file: header and conductor, 14 + 32 =
// 46 bytes. No channel track is written, because no channel played.
TEST_F(SmfWriterTest, SmfEmptyTakeHoldsOnlyTheConductorTrack) {
    TempDir dir;
    std::string path = dir.file("empty.mid");
    Start(77);
    ASSERT_EQ(Save(path), 0);
    Bytes want = kHeaderGsOneTrack;
    // The track count is in bytes 10 and 11 of the header, high byte first.
    want[11] = 1; // one track
    want.insert(want.end(), kConductorGs.begin(), kConductorGs.end());
    EXPECT_EQ(Hex(ReadBytes(path)), Hex(want));
}

TEST_F(SmfWriterTest, SmfConductorHoldsTheResetsOfEachModuleKind) {
    // Each reset is spelled as the file stores it: F0, the number of bytes that follow, then the
    // data up to and including F7. For this one 05 covers 7E 7F 09 01 F7.
    const Bytes gm = {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    const Bytes gs = {0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    const Bytes r3 = {0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x00, 0x00, 0x7F, 0x00, 0x01, 0xF7};
    const Bytes r4 = {0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x00, 0x00, 0x7F, 0x01, 0x00, 0xF7};
    const Bytes xg = {0xF0, 0x08, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
    const Bytes r6 = {0xF0, 0x08, 0x43, 0x10, 0x49, 0x00, 0x00, 0x12, 0x00, 0xF7};
    const Bytes r7 = {0xF0, 0x08, 0x43, 0x10, 0x49, 0x00, 0x00, 0x12, 0x01, 0xF7};
    const Bytes gm2 = {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x03, 0xF7};
    struct Case {
        const char* name;
        uint32_t source;
        std::vector<Bytes> resets;
    };
    // An unknown module gets the resets of several kinds in a fixed order. They are 50 ticks
    // apart, so its seven stand at 0 to 300 and the tempo at 350, still ahead of the channel
    // set-up and of the first recorded event at 500.
    const Case cases[] = {
        {"GM", SRC_GM, {gm}},
        {"GS", SRC_GS, {gs}},
        {"XG", SRC_XG, {xg}},
        {"GM2", SRC_GM2, {gm2}},
        {"Unknown", SRC_UNKNOWN, {gm, gs, r3, r4, xg, r6, r7}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string path = dir.file("c.mid");
        ASSERT_EQ(MidiSelectSource(port_, c.source), 0);
        Start(5);
        // One note gives the file a channel track; without it there would be no track 1 to compare
        // with the tempo below.
        MidiNote(port_, 4, 50, 60);
        ASSERT_EQ(Save(path), 0) << c.name;
        RecorderDiscard();
        SmfTestFile f = smftest::Parse(ReadBytes(path));
        ASSERT_TRUE(f.ok) << c.name << ": " << f.error;
        EXPECT_EQ(f.format, 1u) << c.name;
        EXPECT_EQ(f.division, 480u) << c.name;
        const auto& ev = f.tracks[0].events;
        // The two further events are the tempo and the end of track.
        ASSERT_EQ(ev.size(), c.resets.size() + 2) << c.name;
        for (size_t i = 0; i < c.resets.size(); ++i) {
            EXPECT_EQ(Hex(ev[i].bytes), Hex(c.resets[i])) << c.name << " reset " << i;
            EXPECT_EQ(ev[i].delta, i == 0 ? 0u : 50u) << c.name << " reset " << i;
        }
        const SmfTestEvent& tempo = ev[c.resets.size()];
        EXPECT_EQ(Hex(tempo.bytes), Hex({0xFF, 0x51, 0x03, 0x07, 0x53, 0x00})) << c.name;
        EXPECT_EQ(tempo.delta, 50u) << c.name;
        EXPECT_EQ(Hex(ev.back().bytes), Hex({0xFF, 0x2F, 0x00})) << c.name;
        EXPECT_EQ(ev.back().delta, 0u) << c.name;
        // Every set-up event comes after the tempo and before the first recorded event.
        const auto& track = f.tracks[1].events;
        EXPECT_GT(track.front().tick, tempo.tick) << c.name;
    }
}

// Every kind of set-up event has its own tick, and what is not set leaves its place empty instead
// of moving the others up. The GM program stays at 452 although the two bank events before it are
// missing.
TEST_F(SmfWriterTest, SmfSetupEventsFollowTheChannelSetupAtFixedTimes) {
    struct Setup {
        uint32_t tick;
        Bytes bytes;
    };
    struct Case {
        const char* name;
        uint32_t source;
        bool effects;
        std::vector<Setup> want;
    };
    const Case cases[] = {
        {"GM: program only, no bank", SRC_GM, false, {{452, {0xC3, 0x07}}}},
        {"GS with every effect",
         SRC_GS,
         true,
         {{446, {0xB3, 0x00, 0x08}},
          {449, {0xB3, 0x20, 0x02}},
          {452, {0xC3, 0x07}},
          {464, {0xB3, 0x0A, 30}},
          {467, {0xB3, 0x5D, 20}},
          {470, {0xB3, 0x5B, 60}},
          {473, {0xB3, 0x41, 0x7F}},
          {476, {0xB3, 0x05, 10}},
          {479, {0xB3, 0x65, 0x00}},
          {482, {0xB3, 0x64, 0x00}},
          {485, {0xB3, 0x06, 12}},
          {488, {0xB3, 0x26, 0x00}}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string path = dir.file("s.mid");
        ASSERT_EQ(MidiSelectSource(port_, c.source), 0);
        // The same bank, 8 and 2, is given in both cases. GM must leave it out of the file, GS
        // must write it.
        MidiProgram(port_, 3, 7, 8, 2);
        // Five calls give nine events. Portamento takes two, the switch at 473 and the time at
        // 476; the bend range takes four, since the parameter has to be selected with controllers
        // 65 and 64 before 6 and 26 can set its value.
        if (c.effects) {
            MidiPan(port_, 3, 1, 30);
            MidiChorus(port_, 3, 1, 20);
            MidiReverb(port_, 3, 1, 60);
            MidiPortamento(port_, 3, 1, 10);
            MidiBendSensitivity(port_, 3, 1, 12);
        }
        Start(40000);
        MidiNote(port_, 3, 70, 99);
        ASSERT_EQ(Save(path), 0) << c.name;
        RecorderDiscard();
        SmfTestFile f = smftest::Parse(ReadBytes(path));
        ASSERT_TRUE(f.ok) << c.name << ": " << f.error;
        ASSERT_EQ(f.tracks.size(), 2u) << c.name;
        const auto& ev = f.tracks[1].events;
        // Besides the set-up the track holds the note on and the end of track.
        ASSERT_EQ(ev.size(), c.want.size() + 2) << c.name;
        for (size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(ev[i].tick, c.want[i].tick) << c.name << " set-up " << i;
            EXPECT_EQ(Hex(ev[i].bytes), Hex(c.want[i].bytes)) << c.name << " set-up " << i;
        }
        EXPECT_EQ(ev[c.want.size()].tick, 500u) << c.name << ": first recorded event";
        EXPECT_EQ(Hex(ev[c.want.size()].bytes), Hex({0x93, 70, 99})) << c.name;
    }
}

TEST_F(SmfWriterTest, SmfDeltaTimesKeepTheTimesOfTheTake) {
    struct Step {
        uint32_t time;
        uint32_t channel;
        uint32_t note;
        uint32_t velocity;
    };
    // Tracks are numbered as in the file, where 0 is the conductor, and channels follow in the
    // order in which they first played.
    struct Want {
        size_t track;
        uint32_t tick;
        Bytes bytes;
        Bytes deltaBytes; // the delta's encoding, when the case checks it
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Want> want; // recorded events only, in track order
    };
    // In the wrap case the counter runs from 0xFFFFFF00 to 0x10, a difference of 0x110 in 32 bits.
    // ElapsedMs counts one less across a wrap, 0x10F, which puts the note off at 500 + 271 = 771.
    // In the 128 ms case the second note on channel 1 ends the first: the note off for 60 comes
    // first and the note on for 62 follows with delta 0.
    const Case cases[] = {
        {"200 ms apart: delta 81 48",
         {{1000, 0, 60, 100}, {1200, 0, 60, 0}},
         {{1, 500, {0x90, 60, 100}, {}}, {1, 700, {0x80, 60, 0}, {0x81, 0x48}}}},
        {"128 ms and 16,384 ms",
         {{0, 1, 60, 100}, {128, 1, 62, 100}, {128 + 16384, 1, 62, 0}},
         {{1, 500, {0x91, 60, 100}, {}},
          {1, 628, {0x81, 60, 0}, {0x81, 0x00}},
          {1, 628, {0x91, 62, 100}, {0x00}},
          {1, 628 + 16384, {0x81, 62, 0}, {0x81, 0x80, 0x00}}}},
        {"channels 9, 0, 9: two tracks, 9 first, times kept across tracks",
         {{3000, 9, 36, 100}, {3030, 0, 60, 90}, {3100, 9, 36, 0}},
         {{1, 500, {0x99, 36, 100}, {}},
          {1, 600, {0x89, 36, 0}, {}},
          {2, 530, {0x90, 60, 90}, {}}}},
        {"the counter wraps during the take",
         {{0xFFFFFF00u, 2, 60, 100}, {0x10, 2, 60, 0}},
         {{1, 500, {0x92, 60, 100}, {}}, {1, 500 + 0x10F, {0x82, 60, 0}, {}}}},
        {"a pause too long for a delta is shortened to the longest",
         {{100, 5, 60, 100}, {100 + 0x10000005u, 5, 60, 0}},
         {{1, 500, {0x95, 60, 100}, {}},
          {1, 500 + 0x0FFFFFFF, {0x85, 60, 0}, {0xFF, 0xFF, 0xFF, 0x7F}}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string path = dir.file("d.mid");
        // Ends notes still sounding from the case before; the one with channels 9, 0, 9 leaves key
        // 60 on channel 0. Otherwise a new note there would first put that note's end into the
        // take.
        for (uint32_t ch = 0; ch < 16; ++ch)
            MidiNote(port_, ch, 0, 0);
        Start(c.steps.front().time);
        for (const Step& s : c.steps) {
            fakeNow = s.time;
            MidiNote(port_, s.channel, s.note, s.velocity);
        }
        ASSERT_EQ(Save(path), 0) << c.name;
        RecorderDiscard();
        Bytes file = ReadBytes(path);
        SmfTestFile f = smftest::Parse(file);
        ASSERT_TRUE(f.ok) << c.name << ": " << f.error;
        std::vector<std::string> got, want;
        // Skips the conductor. Set-up is left out by its tick below 500 and by kind: the masks
        // drop A0 and B0 together, then B0 and C0, while F0 and up are sysex and meta events.
        for (size_t t = 1; t < f.tracks.size(); ++t) {
            for (const SmfTestEvent& e : f.tracks[t].events) {
                if (e.tick >= 500 && e.bytes[0] < 0xF0 && (e.bytes[0] & 0xE0) != 0xA0 &&
                    (e.bytes[0] & 0xF0) != 0xB0 && (e.bytes[0] & 0xF0) != 0xC0) {
                    got.push_back(std::to_string(t) + " @" + std::to_string(e.tick) + " " +
                                  Hex(e.bytes));
                }
            }
        }
        for (const Want& w : c.want) {
            want.push_back(std::to_string(w.track) + " @" + std::to_string(w.tick) + " " +
                           Hex(w.bytes));
            // The parser returns the delta's value, which a longer encoding could give as well.
            // The raw file is therefore searched for the exact delta bytes followed directly by
            // the event.
            if (!w.deltaBytes.empty()) {
                Bytes seq = w.deltaBytes;
                seq.insert(seq.end(), w.bytes.begin(), w.bytes.end());
                EXPECT_NE(std::search(file.begin(), file.end(), seq.begin(), seq.end()), file.end())
                    << c.name << ": delta not written as " << Hex(w.deltaBytes);
            }
        }
        // The lists run track by track and not by time, so track 1's event at 600 stands before
        // track 2's at 530.
        EXPECT_EQ(got, want) << c.name;
    }
}

TEST_F(SmfWriterTest, SmfRefusedPathsLeaveTheDiskUntouched) {
    struct Case {
        const char* name;
        const char* target;   // relative to the test directory
        bool makeDirectory;   // the target is an existing directory holding a file
        rlim_t fileSizeLimit; // bytes a file may grow to while saving (the disk's room), or 0
        bool protectOld;      // sub/old.mid is write-protected (mode 0444)
        bool plantLink;       // a link to the file "victim" waits at the name beside the target
    };
    const Case cases[] = {
        {"reserved name", "rtmp.bin", false, 0, false, false},
        {"reserved name in a subdirectory", "sub/rtmp.bin", false, 0, false, false},
        {"no file title", "sub/", false, 0, false, false},
        {"missing directory", "missing/take.mid", false, 0, false, false},
        {"target is a directory", "taken", true, 0, false, false},
        // The take's file is 70 bytes: 64 leave it no room.
        {"no room for a new file: the mapping fails after the create", "sub/take.mid", false, 64,
         false, false},
        {"no room for the file that replaces an existing one", "sub/old.mid", false, 64, false,
         false},
        {"a write-protected file", "sub/old.mid", false, 0, true, false},
        {"a link planted beside a new file", "sub/take.mid", false, 0, false, true},
        {"a link planted beside an existing file", "sub/old.mid", false, 0, false, true},
    };
    // Every case starts from the same files, each holding "keep", and tries one save that must
    // return -1. Afterwards the directory listings and the contents have to be what they were,
    // whether the writer refused at once or failed halfway.
    for (const Case& c : cases) {
        TempDir dir;
        mkdir(dir.file("sub").c_str(), 0755);
        WriteFileText(dir.file("sub/rtmp.bin"), "keep");
        WriteFileText(dir.file("sub/old.mid"), "keep");
        WriteFileText(dir.file("rtmp.bin"), "keep");
        WriteFileText(dir.file("victim"), "keep");
        if (c.makeDirectory) {
            mkdir(dir.file(c.target).c_str(), 0755);
            WriteFileText(dir.file(std::string(c.target) + "/inside"), "keep");
        }
        if (c.protectOld) {
            // The directory itself stays writable, so a new file could still be moved over this
            // one. The save has to respect the old file's own mode.
            ASSERT_EQ(chmod(dir.file("sub/old.mid").c_str(), 0444), 0);
        }
        if (c.plantLink) {
            // The link bears the name made of the target, the process id and .tmp, beside the
            // target. It leads from sub back up to victim, so a save that wrote through it would
            // change that file's "keep".
            std::string beside = dir.file(c.target) + "." + std::to_string(getpid()) + ".tmp";
            ASSERT_EQ(symlink("../victim", beside.c_str()), 0);
        }
        // Listed after the link is planted: it belongs to the expected state, and the failed save
        // must leave it where it was.
        std::vector<std::string> before = DirEntries(dir.path());
        std::vector<std::string> beforeSub = DirEntries(dir.file("sub"));
        std::sort(beforeSub.begin(), beforeSub.end());
        Start(10);
        MidiNote(port_, 0, 60, 100);
        // No SIGXFSZ handling here: a save past the limit must fail, not end the program.
        struct rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        if (c.fileSizeLimit != 0) {
            // Lowers just the soft limit. The hard limit stays, so the old value can be set again
            // afterwards.
            struct rlimit limit = saved;
            limit.rlim_cur = c.fileSizeLimit;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        int result = Save(dir.file(c.target));
        // Restored before anything is checked, since the limit holds for the whole process and
        // would also hit the test's own files, such as those the next case creates.
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(result, -1) << c.name;
        // The take is still held after a failed save, and the next case could not start one until
        // it is released.
        RecorderDiscard();
        std::vector<std::string> afterSub = DirEntries(dir.file("sub"));
        std::sort(afterSub.begin(), afterSub.end());
        EXPECT_EQ(afterSub, beforeSub) << c.name << ": a file was left behind";
        EXPECT_EQ(ReadFileText(dir.file("sub/old.mid")), "keep") << c.name;
        EXPECT_EQ(DirEntries(dir.path()), before) << c.name;
        EXPECT_EQ(ReadFileText(dir.file("rtmp.bin")), "keep") << c.name;
        EXPECT_EQ(ReadFileText(dir.file("sub/rtmp.bin")), "keep") << c.name;
        EXPECT_EQ(ReadFileText(dir.file("victim")), "keep") << c.name;
        if (c.makeDirectory) {
            EXPECT_EQ(ReadFileText(dir.file(std::string(c.target) + "/inside")), "keep");
        }
    }
}

// Replacing a file must look to its owner like writing into it: the new content carries the old
// permissions, and a link at the saved path keeps pointing to the file that was replaced.
TEST_F(SmfWriterTest, SmfReplacingKeepsLinksAndPermissions) {
    struct Case {
        const char* name;
        const char* linkTo; // the saved path is a symbolic link to this name, or null
        mode_t mode;        // permissions of the existing file
    };
    const Case cases[] = {
        {"a private take stays private", nullptr, 0600},
        {"a shared take stays group-writable", nullptr, 0664},
        {"a link stays a link and its file is replaced", "real.mid", 0640},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // Without a link the file and the saved path are the same, take.mid; with one the content
        // is in real.mid and take.mid leads there.
        std::string real = dir.file(c.linkTo ? c.linkTo : "take.mid");
        WriteFileText(real, "old");
        // Set with chmod because the mode a file gets when created is cut by the umask, which
        // could take the group's write bit from 0664.
        ASSERT_EQ(chmod(real.c_str(), c.mode), 0);
        std::string saved = dir.file("take.mid");
        if (c.linkTo) {
            ASSERT_EQ(symlink(c.linkTo, saved.c_str()), 0);
        }
        Start(10);
        MidiNote(port_, 0, 60, 100);
        ASSERT_EQ(Save(saved), 0) << c.name;
        RecorderDiscard();
        struct stat st;
        // lstat looks at the link itself and stat at the file. With stat here a link would seem to
        // be a plain file and its loss would go unnoticed from the other side.
        ASSERT_EQ(lstat(saved.c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), c.linkTo != nullptr) << c.name;
        ASSERT_EQ(stat(real.c_str(), &st), 0);
        // The mask strips the file type, leaving the permission bits to compare.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
        EXPECT_EQ(ReadFileText(real).compare(0, 4, "MThd"), 0) << c.name << ": not replaced";
    }
}

// The disk needs room for the file and nothing more: a take of ten notes saves under a file-size
// limit of exactly its file's length, and one byte less fails cleanly, keeping the old file.
TEST_F(SmfWriterTest, SmfTheSaveNeedsNoMoreRoomThanTheFile) {
    // Ten notes of 300 ms, 400 ms apart, alternate between channels 0 and 1, which gives the file
    // two channel tracks. The take stays held for the whole test, so each save below writes the
    // same events.
    Start(10);
    for (uint32_t i = 0; i < 10; ++i) {
        fakeNow = 100 + 400 * i;
        MidiNote(port_, i % 2, 60 + i, 100);
        fakeNow += 300;
        MidiNote(port_, i % 2, 60 + i, 0);
    }
    TempDir measured;
    ASSERT_EQ(Save(measured.file("take.mid")), 0);
    // The first save runs without a lowered limit. Its length sets the limits of both cases, and
    // its bytes are what the save at the exact limit must reproduce.
    const Bytes file = ReadBytes(measured.file("take.mid"));
    ASSERT_GT(file.size(), 100u);

    // Neither value is 0 or a usual error code, so a child that ends in some other way is not
    // taken for either result.
    enum { CHILD_FAILED = 10, CHILD_SAVED = 11 };
    const struct {
        const char* name;
        rlim_t limit;
        int exitCode;
    } cases[] = {
        {"room for exactly the file", file.size(), CHILD_SAVED},
        {"one byte less", file.size() - 1, CHILD_FAILED},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string path = dir.file("take.mid");
        WriteFileText(path, "old");
        // Output still in the buffers would be copied into the child by fork, and could then
        // appear twice.
        fflush(nullptr);
        // The limit is lowered in a child so that the test program keeps its own. The child has a
        // copy of the recorder's memory and with it the take to save.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            struct rlimit limit;
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = c.limit;
            setrlimit(RLIMIT_FSIZE, &limit);
            // _exit ends the child at once, without the destructors and exit handlers that belong
            // to the parent's test run.
            _exit(Save(path) == 0 ? CHILD_SAVED : CHILD_FAILED);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Writing past the limit raises SIGXFSZ, which ends a process by default. The save has to
        // come back with an error instead.
        ASSERT_FALSE(WIFSIGNALED(status)) << c.name << ": ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.name;
        if (c.exitCode == CHILD_SAVED) {
            EXPECT_EQ(ReadBytes(path), file) << c.name;
        } else {
            EXPECT_EQ(ReadFileText(path), "old") << c.name;
        }
        // Holds for both results: no temporary file remains beside take.mid, whether it was
        // replaced or kept.
        EXPECT_EQ(DirEntries(dir.path()), std::vector<std::string>{"take.mid"}) << c.name;
    }
}

// No events, no file; a file holds the events it was given and nothing appended after them, and
// a save without a set-up is refused.
TEST_F(SmfWriterTest, SmfSaveWithoutATakeWritesNothing) {
    TempDir dir;
    std::string path = dir.file("none.mid");
    MidiPortSetup setup{};
    ASSERT_EQ(MidiGetPortSetup(port_, &setup), 0);
    // A null pointer means no take and is no error, but no file appears. The empty take tested
    // above also has length 0 and still gets its conductor, so the pointer makes the difference
    // and not the length.
    EXPECT_EQ(SaveRecordingAsSmf(path.c_str(), nullptr, 0, &setup), 0);
    EXPECT_TRUE(DirEntries(dir.path()).empty());
    Start(0);
    MidiNote(port_, 0, 60, 100);
    const uint8_t* events = nullptr;
    uint32_t length = 0;
    // Fetched while capture goes on; the length covers the note on alone and is what both saves
    // below are given.
    ASSERT_EQ(RecorderEvents(&events, &length), 0);
    EXPECT_EQ(SaveRecordingAsSmf(path.c_str(), events, length, nullptr), -1);
    EXPECT_TRUE(DirEntries(dir.path()).empty()) << "a save without a set-up wrote a file";
    // The refused save must not have ended the take, or the note off below would not be recorded
    // and the last check would prove nothing.
    ASSERT_EQ(RecorderIsCapturing(), 1);
    fakeNow = 100;
    MidiNote(port_, 0, 60, 0); // after the length handed over: not in the file
    ASSERT_EQ(SaveRecordingAsSmf(path.c_str(), events, length, &setup), 0);
    SmfTestFile f = smftest::Parse(ReadBytes(path));
    ASSERT_TRUE(f.ok) << f.error;
    ASSERT_EQ(f.tracks.size(), 2u);
    ASSERT_FALSE(f.tracks[1].events.empty());
    // The last event is the end of track, so the last recorded one is just before it.
    const SmfTestEvent& last = f.tracks[1].events[f.tracks[1].events.size() - 2];
    EXPECT_EQ(Hex(last.bytes), Hex({0x90, 60, 100})) << "the note off sent later was written";
}

TEST(SmfVarLen, ValuesAreWrittenAsVariableLengthQuantities) {
    struct Case {
        uint32_t value;
        Bytes bytes;
    };
    // Each byte carries seven bits, the highest group first, and all but the last have the top bit
    // set: 200 is 1 * 128 + 72, so 81 48. The pairs 127 and 128, 16383 and 16384, 2097151 and
    // 2097152 are where a further byte is needed. Four bytes are the most a file may use, so
    // larger values are cut to 0x0FFFFFFF.
    const Case cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {200, {0x81, 0x48}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x81, 0x80, 0x00}},
        {2097151, {0xFF, 0xFF, 0x7F}},
        {2097152, {0x81, 0x80, 0x80, 0x00}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
        {0x10000000, {0xFF, 0xFF, 0xFF, 0x7F}}, // too long for a delta: the longest one
        {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const Case& c : cases) {
        // Filled with EE so that the byte right after the quantity shows whether the writer went
        // too far.
        uint8_t out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        uint32_t n = SmfWriteVarLen(out, c.value);
        EXPECT_EQ(Hex(Bytes(out, out + n)), Hex(c.bytes)) << c.value;
        // The size worked out in advance has to agree with the bytes really written.
        EXPECT_EQ(SmfVarLenSize(c.value), c.bytes.size()) << c.value;
        EXPECT_EQ(out[n], 0xEE) << c.value << ": wrote past the quantity";
    }
}

TEST(SmfElapsedMs, MeasuresAcrossTheCounterWrap) {
    struct Case {
        uint32_t later, earlier, want;
    };
    // When later is the smaller number the counter has wrapped, and one is taken off the 32-bit
    // difference. From 0xFFFFFFFF to 0 is therefore 0 and to 1 is 1, while without a wrap 5 - 3 is
    // plainly 2.
    const Case cases[] = {
        {5, 3, 2}, {3, 3, 0}, {0x10, 0xFFFFFF00u, 0x10F}, {0, 0xFFFFFFFFu, 0}, {1, 0xFFFFFFFFu, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(ElapsedMs(c.later, c.earlier), c.want) << c.later << " - " << c.earlier;
    }
}

// ----- Read-back by independent readers -----

// "track tick HEX" for every channel message, tracks numbered from 0 (the conductor).
struct ReadBackTake {
    std::vector<std::string> expected;
};

class SmfReadBackTest : public SmfWriterTest {
  protected:
    // Plays a take with notes, bends and expression on channels 9 and 0, and saves it.
    void RecordTake(const std::string& path) {
        // Programs and reverb are set before the take starts, so they appear in the file as set-up
        // at 452 and 470 rather than at a recorded time.
        MidiProgram(port_, 9, 0, 0, 0);
        MidiProgram(port_, 0, 24, 0, 0);
        MidiReverb(port_, 0, 1, 60);
        Start(10000);
        struct Step {
            uint32_t time;
            int kind; // 0 note, 1 bend, 2 expression
            uint32_t channel, a, b;
        };
        // A time becomes a tick by taking off 10000 and adding 500: 26542 gives 17042. At 26600
        // key 38 starts on channel 9 while 36 still sounds, which yields two events at 17100, the
        // end of 36 first. The bend 9000 is 70 * 128 + 40 and is stored low part first, as 28 46.
        const Step steps[] = {
            {10000, 0, 9, 36, 100}, {10030, 0, 0, 60, 90}, {10158, 1, 0, 9000, 0},
            {10158, 2, 0, 100, 0},  {26542, 2, 0, 64, 0},  {26600, 0, 9, 38, 110},
            {26800, 0, 0, 60, 0},   {26800, 0, 9, 38, 0},  {27000, 1, 0, 8192, 0},
        };
        for (const Step& s : steps) {
            fakeNow = s.time;
            if (s.kind == 0) MidiNote(port_, s.channel, s.a, s.b);
            if (s.kind == 1) MidiPitchBend(port_, s.channel, s.a);
            if (s.kind == 2) MidiExpression(port_, s.channel, s.a);
        }
        ASSERT_EQ(Save(path), 0);
        // Track 1 is channel 9 (it played first), track 2 channel 0; ticks are ms from 500 ms
        // before the take's first event.
        expected_ = {
            "1 452 C9 00",      "1 500 99 24 64", "1 17100 89 24 00", "1 17100 99 26 6E",
            "1 17300 89 26 00", "2 452 C0 18",    "2 470 B0 5B 3C",   "2 530 90 3C 5A",
            "2 658 E0 28 46",   "2 658 B0 0B 64", "2 17042 B0 0B 40", "2 17300 80 3C 00",
            "2 17500 E0 00 40",
        };
    }
    // Filled by RecordTake; each reader's output is brought into the same text form and compared
    // with it, order included.
    std::vector<std::string> expected_;
};

std::string HexByte(unsigned v) {
    // Two digits and the closing zero fit because the value is cut to one byte.
    char b[4];
    snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}

TEST_F(SmfReadBackTest, SmfReadBackByMidicsvGivesTheSameEventsAtTheSameTimes) {
    if (access("/usr/bin/midicsv", X_OK) != 0) SKIP_OR_FAIL_WITHOUT_PEER("midicsv");
    // Chosen before the programs are set. With GM the file has no bank events, and the expected
    // list holds none.
    ASSERT_EQ(MidiSelectSource(port_, SRC_GM), 0);
    TempDir dir;
    std::string path = dir.file("take.mid");
    RecordTake(path);
    // Error output is joined in, so a complaint from midicsv shows up in the failed comparison of
    // the first line.
    std::vector<std::string> lines = Lines(RunCommand("/usr/bin/midicsv '" + path + "' 2>&1"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "0, 0, Header, 1, 3, 480");
    std::vector<std::string> got;
    bool tempo = false;
    for (const std::string& line : lines) {
        unsigned track, tick, ch, a, b;
        char type[64];
        // Three fields are enough to go on, since lines differ in length: a program has no b and a
        // tempo just one value, which lands in ch. The later branches read only the fields their
        // type has. The width 63 keeps the name inside type.
        if (sscanf(line.c_str(), "%u, %u, %63[A-Za-z_], %u, %u, %u", &track, &tick, type, &ch, &a,
                   &b) < 3) {
            continue;
        }
        std::string t = type;
        // midicsv numbers tracks from 1, the expected list from 0.
        std::string prefix = std::to_string(track - 1) + " " + std::to_string(tick) + " ";
        if (t == "Note_on_c")
            got.push_back(prefix + HexByte(0x90 | ch) + " " + HexByte(a) + " " + HexByte(b));
        else if (t == "Note_off_c")
            got.push_back(prefix + HexByte(0x80 | ch) + " " + HexByte(a) + " " + HexByte(b));
        else if (t == "Control_c")
            got.push_back(prefix + HexByte(0xB0 | ch) + " " + HexByte(a) + " " + HexByte(b));
        else if (t == "Program_c")
            got.push_back(prefix + HexByte(0xC0 | ch) + " " + HexByte(a));
        else if (t == "Pitch_bend_c")
            got.push_back(prefix + HexByte(0xE0 | ch) + " " + HexByte(a & 0x7F) + " " +
                          HexByte(a >> 7));
        else if (t == "Tempo") {
            // ch holds the tempo here, and track is still midicsv's own number, so 1 is the
            // conductor.
            tempo = ch == 480000 && track == 1 && tick == 50;
            EXPECT_TRUE(tempo) << line;
        }
    }
    // Needed besides the check in the loop, which is not reached when the file has no tempo line
    // at all.
    EXPECT_TRUE(tempo) << "no tempo 480000 at tick 50 of the conductor track";
    EXPECT_EQ(got, expected_);
}

TEST_F(SmfReadBackTest, SmfReadBackByMidoGivesTheSameEventsAtTheSameTimes) {
    if (access("/usr/bin/python3", X_OK) != 0) SKIP_OR_FAIL_WITHOUT_PEER("python3");
    // Python may be present without mido, so the import is tried on its own before the take is
    // made.
    if (RunCommand("/usr/bin/python3 -c 'import mido; print(1)' 2>/dev/null") != "1\n")
        SKIP_OR_FAIL_WITHOUT_PEER("python3-mido");
    ASSERT_EQ(MidiSelectSource(port_, SRC_GM), 0);
    TempDir dir;
    std::string path = dir.file("take.mid");
    RecordTake(path);
    // mido gives each message's time as a delta, which the script adds up per track. Sysex and
    // meta events other than the tempo are counted in the time but not printed, so after the two
    // opening lines just channel messages remain.
    const char* script =
        "import sys, mido\n"
        "f = mido.MidiFile(sys.argv[1])\n"
        "print('type', f.type, 'tracks', len(f.tracks), 'division', f.ticks_per_beat)\n"
        "for n, track in enumerate(f.tracks):\n"
        "    tick = 0\n"
        "    for m in track:\n"
        "        tick += m.time\n"
        "        if m.is_meta:\n"
        "            if m.type == 'set_tempo': print('tempo', n, tick, m.tempo)\n"
        "        elif m.type != 'sysex':\n"
        "            print(n, tick, ' '.join('%02X' % b for b in m.bytes()))\n";
    std::string scriptPath = dir.file("read.py");
    WriteFileText(scriptPath, script);
    std::vector<std::string> lines =
        Lines(RunCommand("/usr/bin/python3 '" + scriptPath + "' '" + path + "' 2>&1"));
    ASSERT_GE(lines.size(), 2u) << (lines.empty() ? "" : lines[0]);
    EXPECT_EQ(lines[0], "type 1 tracks 3 division 480");
    EXPECT_EQ(lines[1], "tempo 0 50 480000");
    // The conductor is read first and prints nothing but its tempo, so the lines from the third on
    // are the channel tracks in file order.
    std::vector<std::string> got(lines.begin() + 2, lines.end());
    // mido shows a note on with velocity 0 as note on; the writer never writes one.
    EXPECT_EQ(got, expected_);
}

} // namespace
