// A take played under polyphonic expression, saved and read back by this test's own reader, by
// midicsv and by mido: the file begins with the zone (its configuration and bend ranges), every
// note keeps its member channel, and each member channel plays in the file what it was sent.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "midi/recorder.h"
#include "midi/smf_test_reader.h"
#include "palet/palet.h"
#include "platform/file_dialog.h"
#include "platform/test_hooks.h"
#include "play/play_engine.h"
#include "play/play_mode.h"
#include "play/play_test_support.h"
#include "support/capture_device.h"
#include "support/take_events.h"
#include "support/test_support.h"
#include "system/system_state.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Answers the save dialog with one path.
int AnswerPath(const FileDialogRequest*, char* path, size_t size, void* context) {
    const std::string* chosen = static_cast<const std::string*>(context);
    if (chosen->size() >= size) return -1;
    memcpy(path, chosen->c_str(), chosen->size() + 1);
    return 0;
}

// The zone's RPNs as the file should hold them on channel.
std::vector<std::string> RpnText(uint32_t channel, uint32_t parameter, uint32_t value,
                                 bool withLsb) {
    auto cc = [channel](uint32_t c, uint32_t v) {
        return CaptureHex({(uint8_t)(0xB0 | channel), (uint8_t)c, (uint8_t)v});
    };
    std::vector<std::string> s = {cc(0x64, parameter), cc(0x65, 0), cc(0x06, value)};
    if (withLsb) s.push_back(cc(0x26, 0));
    s.push_back(cc(0x64, 0x7F));
    s.push_back(cc(0x65, 0x7F));
    return s;
}

class PlayMpeTakeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window = SetUpPlayTest(SRC_GM, true);
        ASSERT_NE(window, nullptr);
        RecorderDiscard();
        RecorderSetClock(TakeClock);
        takeClockNow = 5000;
        InstallManualTimers();
        const MpeSettings mpe{1, 15, 48, MPE_TIMBRE_POSITION, TILT_CONTROLLER_NONE};
        ASSERT_EQ(SetMpeSettings(&mpe), 0);
    }
    void TearDown() override {
        FileDialogSetResponder(nullptr, nullptr);
        RecorderDiscard();
        RecorderSetClock(nullptr);
        TearDownPlayTest(window);
    }
    void Finger(uint32_t finger, int32_t x, int32_t y, uint32_t pressure, uint32_t flags = 0) {
        takeClockNow += 40;
        InputSample s{x, y, pressure, 0, 0, 0, INPUT_TOUCH};
        s.stroke = finger;
        s.flags = flags;
        PlayPoint(window, testPort, PaletHitTest((int16_t)x, (int16_t)y), &s);
    }

    // Plays the take and saves it to path. Keyboard A (program 10, pan 20) slides and bends, B
    // plays program 20; before the take a note of B leaves channel 1 holding program 20. In the
    // take two fingers on A overlap: the first slides a cell up, the second stays unbent. Returns
    // the messages sent during the take, in order, as the device received them.
    std::vector<Bytes> PlayTake(const std::string& path) {
        TestKeyboard a{0, 0, 160, 80, 4, 2, 60, 5, PLTOPT_SLIDE, 0, EF_PITCH_BEND | EF_PANPOT, 0};
        TestKeyboard b{0, 100, 160, 80, 4, 2, 48, 5, 0, 1, 0, 0};
        SoundPalet* first = PaletGet(AddTestKeyboard(a));
        first->midiInfo.TIMBRE = 10;
        first->midiInfo.PANPOT = 20;
        PaletGet(AddTestKeyboard(b))->midiInfo.TIMBRE = 20;
        EXPECT_EQ(OpenPlayPort(&testPort, nullptr), 0);
        EXPECT_EQ(SendKeyboardSetup(testPort), 0);
        Finger(9, 20, 120, 900, INPUT_FLAG_BEGIN);
        Finger(9, 20, 120, 0, INPUT_FLAG_END);
        EXPECT_EQ(ToggleRecording(window, testPort), 1);
        CaptureClear();
        Finger(1, 20, 20, 900, INPUT_FLAG_BEGIN);  // note 60 on the member freed longest: 2
        Finger(2, 100, 20, 700, INPUT_FLAG_BEGIN); // note 62 on channel 3
        Finger(1, 30, 20, 900);
        Finger(1, 60, 30, 800); // into note 61's cell: a semitone up
        Finger(1, 60, 38, 800); // and 8 pixels down: the travel bend from there
        Finger(2, 100, 20, 500);
        Finger(1, 60, 38, 0, INPUT_FLAG_END);
        Finger(2, 100, 20, 0, INPUT_FLAG_END);
        Finger(3, 20, 20, 900, INPUT_FLAG_BEGIN); // note 60 again on channel 4
        Finger(3, 20, 20, 0, INPUT_FLAG_END);
        std::vector<Bytes> played = CaptureBytes();
        std::string chosen = path;
        FileDialogSetResponder(AnswerPath, &chosen);
        EXPECT_EQ(ToggleRecording(window, testPort), 2);
        return played;
    }

    // The file's channel messages of one channel from tick from on, as hex, in file order.
    static std::vector<std::string> ChannelMessages(const SmfTestFile& f, uint32_t channel,
                                                    uint32_t from, uint32_t to) {
        std::vector<std::string> out;
        for (const SmfTestTrack& t : f.tracks)
            for (const SmfTestEvent& e : t.events)
                if (e.bytes[0] >= 0x80 && e.bytes[0] < 0xF0 && (e.bytes[0] & 0x0F) == channel &&
                    e.tick >= from && e.tick < to)
                    out.push_back(CaptureHex(e.bytes));
        return out;
    }

    Window window = nullptr;
};

TEST_F(PlayMpeTakeTest, TheFileBeginsWithTheZoneAndKeepsEveryNotesChannel) {
    TempDir dir;
    const std::string path = dir.file("mpe.mid");
    std::vector<Bytes> played = PlayTake(path);
    std::string text = ReadFileText(path);
    SmfTestFile f = smftest::Parse(Bytes(text.begin(), text.end()));
    ASSERT_TRUE(f.ok) << f.error;
    // Conductor, the manager's track first, then members 2, 3 and 4 in the order they played.
    ASSERT_EQ(f.tracks.size(), 5u);
    std::vector<std::string> zone = RpnText(0, 6, 15, false);
    std::vector<std::string> managerRange = RpnText(0, 0, 2, true);
    zone.insert(zone.end(), managerRange.begin(), managerRange.end());
    EXPECT_EQ(ChannelMessages(f, 0, 0, 446), zone);
    for (uint32_t ch = 2; ch <= 4; ++ch) {
        EXPECT_EQ(ChannelMessages(f, ch, 0, 446), RpnText(ch, 0, 48, true)) << "channel " << ch;
        // The file's performance on each channel is what the device was sent in the take.
        std::vector<std::string> live;
        for (const Bytes& m : played)
            if ((m[0] & 0x0F) == ch) live.push_back(CaptureHex(m));
        EXPECT_EQ(ChannelMessages(f, ch, 500, UINT32_MAX), live) << "channel " << ch;
        EXPECT_FALSE(live.empty()) << "channel " << ch;
    }
    // The take's first notes bring their program and pan, though channel 2 held them already: a
    // player starting the file from its beginning hears the programs played, where they were.
    ASSERT_GE(ChannelMessages(f, 2, 500, UINT32_MAX).size(), 2u);
    EXPECT_EQ(ChannelMessages(f, 2, 500, UINT32_MAX)[0], "C2 0A");
    EXPECT_EQ(ChannelMessages(f, 2, 500, UINT32_MAX)[1], "B2 0A 14");
    // Every note's channel is a member channel, and no two overlapping notes share one.
    std::map<int, int> onAt;
    for (const Bytes& m : played)
        if ((m[0] & 0xF0) == 0x90) ++onAt[m[0] & 0x0F];
    EXPECT_EQ(onAt, (std::map<int, int>{{2, 1}, {3, 1}, {4, 1}}));
}

TEST_F(PlayMpeTakeTest, MidicsvReadsTheZoneBeforeEveryNote) {
    if (access("/usr/bin/midicsv", X_OK) != 0) SKIP_OR_FAIL_WITHOUT_PEER("midicsv");
    TempDir dir;
    const std::string path = dir.file("mpe.mid");
    PlayTake(path);
    std::vector<std::string> lines = Lines(RunCommand("/usr/bin/midicsv '" + path + "' 2>&1"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "0, 0, Header, 1, 5, 480");
    // midicsv numbers channels from 0, as the status byte does.
    unsigned configurationTick = 0, lastRangeTick = 0, firstNoteTick = UINT32_MAX;
    int ranges = 0;
    unsigned rpn[16][2] = {};
    for (const std::string& line : lines) {
        unsigned track, tick, ch, a, b;
        char type[64];
        if (sscanf(line.c_str(), "%u, %u, %63[A-Za-z_], %u, %u, %u", &track, &tick, type, &ch, &a,
                   &b) < 6)
            continue;
        std::string t = type;
        if (t == "Note_on_c" && tick < firstNoteTick) firstNoteTick = tick;
        if (t != "Control_c") continue;
        if (a == 0x64) rpn[ch][0] = b;
        if (a == 0x65) rpn[ch][1] = b;
        if (a != 0x06) continue;
        if (rpn[ch][0] == 6 && rpn[ch][1] == 0 && ch == 0 && b == 15) configurationTick = tick;
        if (rpn[ch][0] == 0 && rpn[ch][1] == 0 && ch >= 2 && b == 48) {
            ++ranges;
            lastRangeTick = std::max(lastRangeTick, tick);
            EXPECT_GT(tick, configurationTick) << line << ": the range after the configuration";
        }
    }
    EXPECT_EQ(configurationTick, 406u);
    EXPECT_EQ(ranges, 3) << "the member channels that play get their range";
    EXPECT_LT(lastRangeTick, firstNoteTick);
    EXPECT_EQ(firstNoteTick, 500u);
}

// mido merges the tracks as a player does: the notes sound at the pitch they were played at, one
// bent a semitone and more, the other unbent.
TEST_F(PlayMpeTakeTest, MidoPlaysEachNoteAtItsOwnPitch) {
    if (access("/usr/bin/python3", X_OK) != 0) SKIP_OR_FAIL_WITHOUT_PEER("python3");
    if (RunCommand("/usr/bin/python3 -c 'import mido; print(1)' 2>/dev/null") != "1\n")
        SKIP_OR_FAIL_WITHOUT_PEER("python3-mido");
    TempDir dir;
    const std::string path = dir.file("mpe.mid");
    PlayTake(path);
    // A player's view: RPN 0 sets a channel's range, the bend moves its note within it; each
    // note off prints the pitch its note sounded at last, to a thousandth of a semitone.
    const char* script =
        "import sys, mido\n"
        "f = mido.MidiFile(sys.argv[1])\n"
        "rng = [2.0] * 16; bend = [0] * 16; sel = [[127, 127] for _ in range(16)]\n"
        "print('type', f.type, 'tracks', len(f.tracks))\n"
        "for m in mido.merge_tracks(f.tracks):\n"
        "    if m.type == 'control_change':\n"
        "        if m.control == 100: sel[m.channel][0] = m.value\n"
        "        if m.control == 101: sel[m.channel][1] = m.value\n"
        "        if m.control == 6 and sel[m.channel] == [0, 0]: rng[m.channel] = m.value\n"
        "        if m.control == 6 and sel[m.channel] == [6, 0]: print('zone', m.value)\n"
        "    elif m.type == 'pitchwheel': bend[m.channel] = m.pitch\n"
        "    elif m.type == 'note_off':\n"
        "        print('note', m.channel, '%.3f' % (m.note + bend[m.channel] / 8192.0 * "
        "rng[m.channel]))\n";
    std::string scriptPath = dir.file("play.py");
    WriteFileText(scriptPath, script);
    std::vector<std::string> lines =
        Lines(RunCommand("/usr/bin/python3 '" + scriptPath + "' '" + path + "' 2>&1"));
    ASSERT_GE(lines.size(), 5u) << (lines.empty() ? "" : lines[0]);
    EXPECT_EQ(lines[0], "type 1 tracks 5");
    EXPECT_EQ(lines[1], "zone 15");
    // The first finger slid into note 61's cell and on down it by 8 pixels: its bend in channel
    // mode over 2 semitones, here on top of the semitone. The second rests where it began, at
    // the travel bend's rest value, as in channel mode.
    auto channelModeBend = [](int64_t dy) {
        return 16383 * ((80 + dy) * 320 + 160) / (4 * 160 * 80);
    };
    const double slid = 61 + (channelModeBend(8) - 8192) / 8192.0 * 2;
    const double rested = 62 + (channelModeBend(0) - 8192) / 8192.0 * 2;
    char want[64];
    snprintf(want, sizeof want, "note 2 %.3f", slid);
    std::vector<std::string> notes(lines.begin() + 2, lines.end());
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_NEAR(std::stod(notes[0].substr(7)), slid, 0.01) << notes[0] << " against " << want;
    EXPECT_EQ(notes[0].substr(0, 6), "note 2");
    EXPECT_EQ(notes[1].substr(0, 6), "note 3");
    EXPECT_NEAR(std::stod(notes[1].substr(7)), rested, 0.01) << notes[1];
    EXPECT_EQ(notes[2], "note 4 60.000");
}

} // namespace
