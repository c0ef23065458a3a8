// Several strokes at once through the play engine in channel mode, byte for byte: fingers on a
// touch screen beside the pen, each a stroke of its own, with the channel rules of one note per
// channel; fingers that are cancelled, cut off or too many.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/channel.h"
#include "palet/palet.h"
#include "play/play_engine.h"
#include "play/play_test_support.h"
#include "support/capture_device.h"
#include "system/system_state.h"

namespace {

using Strings = std::vector<std::string>;

std::string NoteOn(uint32_t ch, uint32_t note, uint32_t vel) {
    return CaptureHex({(uint8_t)(0x90 | ch), (uint8_t)note, (uint8_t)vel});
}
std::string NoteOff(uint32_t ch, uint32_t note) {
    return CaptureHex({(uint8_t)(0x80 | ch), (uint8_t)note, 0});
}

// Two keyboards side by side, four cells of 40 x 40 pixels each, notes 60.. and 72..; A plays on
// channel 0 and B on channel ab (0 or 1). Releases end at once.
struct Layout {
    TestKeyboard a{0, 0, 160, 40, 4, 1, 60, 5, PLTOPT_SLIDE, 0, 0, 0};
    TestKeyboard b{200, 0, 160, 40, 4, 1, 72, 5, PLTOPT_SLIDE, 0, 0, 0};
};

// One sample of a scenario. who: 'p' the pen, '1'..'9' and 'a'..'c' fingers; what: 'd' down
// (a finger's first sample), 'm' move, 'u' up (a finger's last sample), 'c' the toolkit cancels
// every finger, 'x' the strokes are cut off (modal work begins).
struct Step {
    char who;
    char what;
    char keyboard; // 'a' or 'b'
    uint32_t cell;
    uint32_t pressure;
};

class PlayStrokesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window = SetUpPlayTest(SRC_GM, true);
        ASSERT_NE(window, nullptr);
        InstallManualTimers();
    }
    void TearDown() override { TearDownPlayTest(window); }
    void Run(const Layout& layout, const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            if (s.what == 'x') {
                EndHeldNote(testPort);
                continue;
            }
            const TestKeyboard& k = s.keyboard == 'b' ? layout.b : layout.a;
            InputSample sample{CellCentreX(k, s.cell),
                               CellCentreY(k, 0),
                               s.pressure,
                               0,
                               0,
                               0,
                               s.who == 'p' ? (uint32_t)INPUT_PEN : (uint32_t)INPUT_TOUCH};
            if (s.who != 'p') sample.stroke = (uint32_t)s.who * 1000u; // any id the toolkit gives
            if (s.what == 'd') sample.flags = INPUT_FLAG_BEGIN;
            if (s.what == 'u') sample.flags = INPUT_FLAG_END;
            if (s.what == 'c') sample.flags = INPUT_FLAG_CANCEL;
            if (s.what == 'n') sample.flags = INPUT_FLAG_BEGIN | INPUT_FLAG_NO_PRESSURE;
            PlayPoint(window, testPort, PaletHitTest((int16_t)sample.x, (int16_t)sample.y),
                      &sample);
        }
    }
    Window window = nullptr;
};

TEST_F(PlayStrokesTest, EachStrokeFollowsTheChannelRules) {
    struct Case {
        const char* name;
        uint32_t channelOfB;
        std::vector<Step> steps;
        Strings expected;
        int32_t soundingAfter;
    };
    const Case cases[] = {
        {"a second finger on the channel ends the first one's note; the first then plays nothing",
         0,
         {{'1', 'd', 'a', 0, 900},
          {'2', 'd', 'a', 2, 900},
          {'1', 'm', 'a', 1, 900},
          {'1', 'u', 'a', 1, 0},
          {'2', 'u', 'a', 2, 0}},
         {NoteOn(0, 60, 116), NoteOff(0, 60), NoteOn(0, 62, 116), NoteOff(0, 62)},
         0},
        {"fingers on two channels sound together",
         1,
         {{'1', 'd', 'a', 0, 900},
          {'2', 'd', 'b', 1, 900},
          {'1', 'm', 'a', 1, 900},
          {'2', 'u', 'b', 1, 0},
          {'1', 'u', 'a', 1, 0}},
         {NoteOn(0, 60, 116), NoteOn(1, 73, 116), NoteOff(0, 60), NoteOn(0, 61, 116),
          NoteOff(1, 73), NoteOff(0, 61)},
         0},
        {"the pen and a finger, lifted in the other order",
         1,
         {{'p', 'm', 'a', 3, 1023},
          {'1', 'd', 'b', 0, 1023},
          {'p', 'm', 'a', 3, 0},
          {'1', 'u', 'b', 0, 0}},
         {NoteOn(0, 63, 127), NoteOn(1, 72, 127), NoteOff(0, 63), NoteOff(1, 72)},
         0},
        {"a finger that tells no pressure plays the mouse's velocity",
         1,
         {{'1', 'n', 'a', 0, 1023}, {'1', 'u', 'a', 0, 0}},
         {NoteOn(0, 60, 90), NoteOff(0, 60)},
         0},
        {"a finger whose first sample never came plays nothing",
         1,
         {{'1', 'm', 'a', 0, 1023}, {'1', 'u', 'a', 0, 0}},
         {},
         0},
        {"a light finger plays once it presses",
         1,
         {{'1', 'd', 'a', 0, 20}, {'1', 'm', 'a', 0, 600}, {'1', 'u', 'a', 0, 0}},
         {NoteOn(0, 60, 87), NoteOff(0, 60)},
         0},
        {"the toolkit cancels the fingers: their notes end at once, the pen's plays on",
         1,
         {{'p', 'm', 'b', 3, 1023},
          {'1', 'd', 'a', 0, 1023},
          {'2', 'd', 'a', 2, 1023},
          {'1', 'c', 'a', 0, 0},
          {'2', 'm', 'a', 3, 1023},
          {'p', 'm', 'b', 2, 1023}},
         {NoteOn(1, 75, 127), NoteOn(0, 60, 127), NoteOff(0, 60), NoteOn(0, 62, 127),
          NoteOff(0, 62), NoteOff(1, 75), NoteOn(1, 74, 127)},
         1},
        {"cut off: every stroke ends, and a finger still down plays no more",
         1,
         {{'p', 'm', 'b', 3, 1023},
          {'1', 'd', 'a', 0, 1023},
          {'x', 'x', 'a', 0, 0},
          {'1', 'm', 'a', 1, 1023},
          {'1', 'u', 'a', 1, 0}},
         {NoteOn(1, 75, 127), NoteOn(0, 60, 127), NoteOff(1, 75), NoteOff(0, 60)},
         0},
    };
    for (const Case& c : cases) {
        PaletResetAll();
        ResetHeldNote();
        Layout layout;
        layout.b.channel = c.channelOfB;
        ASSERT_NE(AddTestKeyboard(layout.a), 0);
        ASSERT_NE(AddTestKeyboard(layout.b), 0);
        ClosePlayPort(&testPort);
        ASSERT_EQ(OpenPlayPort(&testPort, nullptr), 0);
        CaptureClear();
        Run(layout, c.steps);
        EXPECT_EQ(HexMessages(CaptureBytes()), c.expected) << c.name;
        EXPECT_EQ(SoundingStrokes(), c.soundingAfter) << c.name;
    }
}

// Ten fingers sound together under polyphonic expression; an eleventh plays nothing until one
// lifts, and then it is the one lifted whose stroke plays again.
TEST_F(PlayStrokesTest, TenFingersPlayAndAnEleventhWaits) {
    TestKeyboard k{0, 0, 480, 40, 12, 1, 48, 5, 0, 0, 0, 0};
    ASSERT_NE(AddTestKeyboard(k), 0);
    const MpeSettings mpe{1, 15, 48, MPE_TIMBRE_POSITION, TILT_CONTROLLER_NONE};
    ASSERT_EQ(SetMpeSettings(&mpe), 0);
    ASSERT_EQ(OpenPlayPort(&testPort, nullptr), 0);
    CaptureClear();
    auto finger = [&](uint32_t id, uint32_t cell, uint32_t pressure, uint32_t flags) {
        InputSample s{CellCentreX(k, cell), CellCentreY(k, 0), pressure, 0, 0, 0, INPUT_TOUCH};
        s.stroke = id;
        s.flags = flags;
        PlayPoint(window, testPort, PaletHitTest((int16_t)s.x, (int16_t)s.y), &s);
    };
    auto noteOns = []() {
        std::vector<int> notes;
        for (const std::vector<uint8_t>& m : CaptureBytes())
            if ((m[0] & 0xF0) == 0x90) notes.push_back(m[1]);
        return notes;
    };
    for (uint32_t f = 0; f < 11; ++f)
        finger(100 + f, f, 800, INPUT_FLAG_BEGIN);
    EXPECT_EQ(SoundingStrokes(), 10);
    EXPECT_EQ(noteOns(), (std::vector<int>{48, 49, 50, 51, 52, 53, 54, 55, 56, 57}));
    finger(110, 10, 800, 0); // the eleventh moves: still nothing
    finger(110, 10, 0, INPUT_FLAG_END);
    finger(103, 3, 0, INPUT_FLAG_END);
    CaptureClear();
    finger(111, 11, 800, INPUT_FLAG_BEGIN);
    EXPECT_EQ(noteOns(), (std::vector<int>{59}));
    EXPECT_EQ(SoundingStrokes(), 10);
    EndHeldNote(testPort);
    EXPECT_EQ(SoundingStrokes(), 0);
    for (uint32_t ch = 0; ch < 16; ++ch)
        EXPECT_EQ(MidiSoundingNote(testPort, ch), -1) << "channel " << ch;
}

} // namespace
