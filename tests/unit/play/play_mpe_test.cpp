// Polyphonic expression (MPE) through the play engine, byte for byte on the capture device: the
// zone at the port's opening and closing, the member channel each note takes, the messages
// before its note on, and the per-note bend, pressure and timbre of notes that overlap; and the
// pitch a slide sounds at, which must be channel mode's.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/flow_harness.h"
#include "app/start_menu.h"
#include "midi/channel.h"
#include "palet/palet.h"
#include "play/play_engine.h"
#include "play/play_mode.h"
#include "play/play_test_support.h"
#include "support/capture_device.h"
#include "system/messages.h"
#include "system/system_state.h"

namespace {

using Strings = std::vector<std::string>;

std::string Msg(uint32_t a, uint32_t b, uint32_t c) {
    return CaptureHex({(uint8_t)a, (uint8_t)b, (uint8_t)c});
}
std::string Msg2(uint32_t a, uint32_t b) {
    return CaptureHex({(uint8_t)a, (uint8_t)b});
}
std::string NoteOn(uint32_t ch, uint32_t note, uint32_t vel) {
    return Msg(0x90 | ch, note, vel);
}
std::string NoteOff(uint32_t ch, uint32_t note) {
    return Msg(0x80 | ch, note, 0);
}
std::string Bend(uint32_t ch, uint32_t v) {
    return Msg(0xE0 | ch, v & 0x7F, (v >> 7) & 0x7F);
}
std::string Pressure(uint32_t ch, uint32_t v) {
    return Msg2(0xD0 | ch, v);
}
std::string Timbre(uint32_t ch, uint32_t v) {
    return Msg(0xB0 | ch, 0x4A, v);
}
std::string Expr(uint32_t ch, uint32_t v) {
    return Msg(0xB0 | ch, 0x0B, v);
}
std::string Program(uint32_t ch, uint32_t p) {
    return Msg2(0xC0 | ch, p);
}

// An RPN as the zone sends it: parameter LSB, MSB, data entry (and its LSB 0), RPN null.
Strings Rpn(uint32_t ch, uint32_t parameter, uint32_t value, bool withLsb) {
    Strings s = {Msg(0xB0 | ch, 0x64, parameter), Msg(0xB0 | ch, 0x65, 0),
                 Msg(0xB0 | ch, 0x06, value)};
    if (withLsb) s.push_back(Msg(0xB0 | ch, 0x26, 0));
    s.push_back(Msg(0xB0 | ch, 0x64, 0x7F));
    s.push_back(Msg(0xB0 | ch, 0x65, 0x7F));
    return s;
}
Strings Zone(uint32_t members, uint32_t range) {
    Strings s = Rpn(0, 6, members, false);
    Strings manager = Rpn(0, 0, 2, true);
    s.insert(s.end(), manager.begin(), manager.end());
    for (uint32_t ch = 1; ch <= members; ++ch) {
        Strings member = Rpn(ch, 0, range, true);
        s.insert(s.end(), member.begin(), member.end());
    }
    return s;
}
// What the device layer sends on closing any port: All Notes Off and All Sound Off, channel by
// channel.
Strings CloseSilence() {
    Strings s;
    for (uint32_t ch = 0; ch < 16; ++ch) {
        s.push_back(Msg(0xB0 | ch, 123, 0));
        s.push_back(Msg(0xB0 | ch, 120, 0));
    }
    return s;
}

Strings Sent() {
    return HexMessages(CaptureBytes());
}

// Four by two cells of 40 x 40 pixels, notes 60.. left to right, top row first (order 5).
TestKeyboard Plain(uint32_t channel = 0, uint32_t efonoff = 0, uint32_t options = 0,
                   uint32_t reltime = 0, int32_t x = 0, int32_t y = 0) {
    return TestKeyboard{x, y, 160, 80, 4, 2, 60, 5, options, channel, efonoff, reltime};
}

uint32_t PenVelocity(uint32_t pressure) {
    uint32_t v = 30 + pressure * 98 / 1023;
    return v > 127 ? 127 : v;
}

// The bend value channel mode sends for a displacement (dx, dy) from the anchor on a 160 x 80
// keyboard of order 5 over 0..16383.
int64_t Order5Bend(int64_t dx, int64_t dy) {
    const int64_t w = 160, h = 80;
    return 16383 * ((h + dy) * 2 * w + (w + dx)) / (4 * w * h);
}

class PlayMpeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window = SetUpPlayTest(SRC_GM, true);
        ASSERT_NE(window, nullptr);
        InstallManualTimers();
    }
    void TearDown() override { TearDownPlayTest(window); }
    void UseMpe(int32_t members = 15, int32_t range = 48, int32_t timbre = MPE_TIMBRE_TILT,
                int32_t tilt = TILT_CONTROLLER_NONE, int32_t enabled = 1) {
        const MpeSettings s{enabled, members, range, timbre, tilt};
        ASSERT_EQ(SetMpeSettings(&s), 0);
    }
    // Opens the play port with the keyboards' set-up and forgets what that sent.
    void Open() {
        ClosePlayPort(&testPort);
        ASSERT_EQ(OpenPlayPort(&testPort, nullptr), 0);
        ASSERT_EQ(SendKeyboardSetup(testPort), 0);
        CaptureClear();
    }
    void Pen(int32_t x, int32_t y, uint32_t pressure, int32_t tiltX = 0, int32_t tiltY = 0) {
        InputSample s{x, y, pressure, tiltX, tiltY, 0, INPUT_PEN};
        PlayPoint(window, testPort, PaletHitTest((int16_t)x, (int16_t)y), &s);
    }
    void Mouse(int32_t x, int32_t y, bool down) {
        InputSample s{x, y, down ? (uint32_t)INPUT_PRESSURE_MAX : 0u, 0, 0, 0, INPUT_MOUSE};
        PlayPoint(window, testPort, PaletHitTest((int16_t)x, (int16_t)y), &s);
    }
    void Finger(uint32_t finger, int32_t x, int32_t y, uint32_t pressure, uint32_t flags = 0) {
        InputSample s{x, y, pressure, 0, 0, 0, INPUT_TOUCH};
        s.stroke = finger;
        s.flags = flags;
        PlayPoint(window, testPort, PaletHitTest((int16_t)x, (int16_t)y), &s);
    }
    // A tap: down and up on one spot, so the note ends at once, or lifted after a step of
    // liftStep pixels, so it rings for RELTIME times that.
    void Tap(int32_t x, int32_t y, int32_t liftStep = 0) {
        Pen(x, y, 1023);
        Pen(x + liftStep, y, 0);
    }
    Window window = nullptr;
};

TEST_F(PlayMpeTest, OpeningAndClosingTheportConfigureAndEndTheZone) {
    struct Case {
        const char* name;
        int32_t enabled, members, range;
        bool noteAtClose; // a note still sounds when the port closes
        Strings opened, closed;
    };
    Strings endThenSilence = Rpn(0, 6, 0, false);
    for (const std::string& s : CloseSilence())
        endThenSilence.push_back(s);
    Strings noteEndThenSilence = {NoteOff(1, 60)};
    noteEndThenSilence.insert(noteEndThenSilence.end(), endThenSilence.begin(),
                              endThenSilence.end());
    const Case cases[] = {
        {"channel mode sends no zone", 0, 15, 48, false, {}, CloseSilence()},
        {"the default zone", 1, 15, 48, false, Zone(15, 48), endThenSilence},
        {"four members of 24 semitones", 1, 4, 24, false, Zone(4, 24), endThenSilence},
        {"a note ends before the zone does", 1, 2, 48, true, Zone(2, 48), noteEndThenSilence},
    };
    for (const Case& c : cases) {
        PaletResetAll();
        TestKeyboard k = Plain();
        AddTestKeyboard(k);
        UseMpe(c.members, c.range, MPE_TIMBRE_TILT, TILT_CONTROLLER_NONE, c.enabled);
        ClosePlayPort(&testPort);
        CaptureClear();
        ASSERT_EQ(OpenPlayPort(&testPort, nullptr), 0) << c.name;
        EXPECT_EQ(Sent(), c.opened) << c.name;
        if (c.noteAtClose) {
            ASSERT_EQ(SendKeyboardSetup(testPort), 0);
            Pen(CellCentreX(k, 0), CellCentreY(k, 0), 1023);
        }
        CaptureClear();
        ASSERT_EQ(ClosePlayPort(&testPort), 0) << c.name;
        EXPECT_EQ(Sent(), c.closed) << c.name;
    }
}

// The member channels start with the first keyboard's program and effects, and never with a
// bend sensitivity of a keyboard: the zone's range holds there.
TEST_F(PlayMpeTest, TheSetUpGoesToEveryMemberChannel) {
    TestKeyboard k = Plain(5, EF_PITCH_BEND | EF_BEND_SENS | EF_PANPOT);
    int32_t id = AddTestKeyboard(k);
    PaletGet(id)->midiInfo.TIMBRE = 33;
    PaletGet(id)->midiInfo.PANPOT = 20;
    TestKeyboard other = Plain(7, 0, 0, 0, 0, 100);
    PaletGet(AddTestKeyboard(other))->midiInfo.TIMBRE = 44;
    UseMpe(3, 48);
    ASSERT_EQ(OpenPlayPort(&testPort, nullptr), 0);
    CaptureClear();
    ASSERT_EQ(SendKeyboardSetup(testPort), 0);
    Strings expected;
    for (uint32_t ch = 1; ch <= 3; ++ch) {
        expected.push_back(Program(ch, 33));
        expected.push_back(Msg(0xB0 | ch, 0x0A, 20));
    }
    EXPECT_EQ(Sent(), expected);
}

// The channel sequence of the note ons; each tap ends its note at once unless it rings.
TEST_F(PlayMpeTest, NotesTakeTheMemberChannelFreeLongest) {
    struct Tapped {
        uint32_t cell;
        int32_t liftStep; // pixels of the lifting step: RELTIME 100 ms each
        uint32_t waitMs;  // time let pass after the tap
    };
    struct Case {
        const char* name;
        int32_t members;
        std::vector<Tapped> taps;
        std::vector<int> channels;
    } cases[] = {
        {"round robin",
         4,
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {0, 0, 0}, {1, 0, 0}},
         {1, 2, 3, 4, 1, 2}},
        {"a ringing tail is cut last",
         3,
         {{0, 3, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {0, 0, 400}, {1, 0, 0}},
         {1, 2, 3, 2, 3, 2}},
        {"one member for every note",
         1,
         {{0, 0, 0}, {1, 0, 0}, {2, 2, 0}, {3, 0, 0}},
         {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        PaletResetAll();
        TestKeyboard k = Plain(0, 0, 0, 100);
        AddTestKeyboard(k);
        UseMpe(c.members, 48);
        Open();
        for (const Tapped& t : c.taps) {
            Tap(CellCentreX(k, t.cell), CellCentreY(k, 0), t.liftStep);
            PumpFor(t.waitMs);
        }
        std::vector<int> channels;
        for (const std::vector<uint8_t>& m : CaptureBytes())
            if ((m[0] & 0xF0) == 0x90) channels.push_back(m[0] & 0x0F);
        EXPECT_EQ(channels, c.channels) << c.name << ": " << CaptureDump(CaptureBytes());
    }
}

// Two members, both ringing: the third note takes the oldest one's channel, ending that note
// first, and the stolen note's release can no longer end the new one.
TEST_F(PlayMpeTest, WhenAllRingTheOldestNoteEndsFirstAndItsReleaseIsGone) {
    TestKeyboard k = Plain(0, 0, 0, 100);
    AddTestKeyboard(k);
    UseMpe(2, 48);
    Open();
    int32_t y = CellCentreY(k, 0);
    Tap(CellCentreX(k, 0), y, 2); // rings 200 ms on channel 1
    Tap(CellCentreX(k, 1), y, 2); // rings 200 ms on channel 2
    Tap(CellCentreX(k, 2), y, 5); // takes channel 1, rings 500 ms
    const Strings started = {Bend(1, 8192),      Pressure(1, 127),   Timbre(1, 0),
                             Expr(1, 127),       NoteOn(1, 60, 127), Bend(2, 8192),
                             Pressure(2, 127),   Timbre(2, 0),       Expr(2, 127),
                             NoteOn(2, 61, 127), NoteOff(1, 60),     NoteOn(1, 62, 127)};
    EXPECT_EQ(Sent(), started);
    CaptureClear();
    PumpFor(250);
    EXPECT_EQ(Sent(), (Strings{NoteOff(2, 61)})) << "only the note of channel 2 is released";
    PumpFor(250);
    EXPECT_EQ(Sent(), (Strings{NoteOff(2, 61), NoteOff(1, 62)}));
}

TEST_F(PlayMpeTest, ANoteStartsWithBendPressureTimbreThenItsNote) {
    struct Case {
        const char* name;
        uint32_t efonoff;
        int32_t timbre; // the settings' timbre source
        char source;    // 'p' pen, 'm' mouse
        int32_t y;      // the press point's y on the keyboard at 0, 0 (x is cell 0's centre)
        uint32_t pressure;
        int32_t tiltX, tiltY;
        Strings expected;
    };
    const Case cases[] = {
        {"pen with tilt",
         0,
         MPE_TIMBRE_TILT,
         'p',
         20,
         512,
         300,
         400,
         {Bend(1, 8192), Pressure(1, 63), Timbre(1, 106), Expr(1, 127),
          NoteOn(1, 60, PenVelocity(512))}},
        {"upright pen, expression carries the velocity",
         EF_EXPRESSION,
         MPE_TIMBRE_TILT,
         'p',
         20,
         1023,
         0,
         0,
         {Bend(1, 8192), Pressure(1, 127), Timbre(1, 0), Expr(1, 127), NoteOn(1, 60, 127)}},
        {"expression below full",
         EF_EXPRESSION,
         MPE_TIMBRE_TILT,
         'p',
         20,
         30,
         0,
         0,
         {Bend(1, 8192), Pressure(1, 3), Timbre(1, 0), Expr(1, PenVelocity(30)),
          NoteOn(1, 60, 127)}},
        {"mouse: no pressure, tilt falls back to the position",
         0,
         MPE_TIMBRE_TILT,
         'm',
         0,
         0,
         0,
         0,
         {Bend(1, 8192), Pressure(1, 0), Timbre(1, 127), Expr(1, 127), NoteOn(1, 60, 90)}},
        {"the top of the cell",
         0,
         MPE_TIMBRE_POSITION,
         'p',
         0,
         1023,
         300,
         400,
         {Bend(1, 8192), Pressure(1, 127), Timbre(1, 127), Expr(1, 127), NoteOn(1, 60, 127)}},
        {"the bottom of the cell",
         0,
         MPE_TIMBRE_POSITION,
         'p',
         39,
         1023,
         0,
         0,
         {Bend(1, 8192), Pressure(1, 127), Timbre(1, 0), Expr(1, 127), NoteOn(1, 60, 127)}},
    };
    for (const Case& c : cases) {
        PaletResetAll();
        TestKeyboard k = Plain(0, c.efonoff);
        AddTestKeyboard(k);
        UseMpe(15, 48, c.timbre);
        Open();
        int32_t x = CellCentreX(k, 0);
        if (c.source == 'm')
            Mouse(x, c.y, true);
        else
            Pen(x, c.y, c.pressure, c.tiltX, c.tiltY);
        EXPECT_EQ(Sent(), c.expected) << c.name;
    }
}

// Keyboard A plays program 10 and B program 20; every member starts with A's.
TEST_F(PlayMpeTest, ANoteBringsItsProgramOnlyWhereTheChannelHeldAnother) {
    TestKeyboard a = Plain(0, 0, 0, 0, 0, 0), b = Plain(1, 0, 0, 0, 0, 100);
    PaletGet(AddTestKeyboard(a))->midiInfo.TIMBRE = 10;
    PaletGet(AddTestKeyboard(b))->midiInfo.TIMBRE = 20;
    UseMpe(3, 48);
    Open();
    struct Step {
        char keyboard;
        Strings programs; // the program changes sent before its note
    } steps[] = {
        {'b', {Program(1, 20)}}, {'a', {}}, {'b', {Program(3, 20)}}, {'b', {}}, {'a', {}},
        {'a', {Program(3, 10)}},
    };
    int n = 0;
    for (const Step& s : steps) {
        ++n;
        CaptureClear();
        const TestKeyboard& k = s.keyboard == 'a' ? a : b;
        Tap(CellCentreX(k, 0), CellCentreY(k, 0));
        Strings programs;
        for (const std::string& m : Sent())
            if (m[0] == 'C') programs.push_back(m);
        EXPECT_EQ(programs, s.programs) << "note " << n << ": " << CaptureDump(CaptureBytes());
        ASSERT_FALSE(Sent().empty());
        EXPECT_EQ(Sent()[0][0] == 'C', !s.programs.empty()) << "note " << n << ": program first";
    }
}

// Keyboard A pans hard left with reverb 100, B hard right with chorus 50, C uses no effect but
// portamento; every member starts with A's. A note brings its keyboard's effects where the
// channel held others (an effect switched off as its neutral value: pan 64, reverb 40, portamento
// off), after its program and before its note, and sends none where they are the channel's.
TEST_F(PlayMpeTest, ANoteBringsItsKeyboardsEffectsOnlyWhereTheChannelHeldOthers) {
    TestKeyboard a = Plain(0, EF_PANPOT | EF_REVERB, 0, 0, 0, 0);
    TestKeyboard b = Plain(1, EF_PANPOT | EF_CHORUS, 0, 0, 0, 100);
    TestKeyboard c = Plain(2, EF_PORTAMENTO, 0, 0, 0, 200);
    PaletMidiInfo* ai = &PaletGet(AddTestKeyboard(a))->midiInfo;
    ai->PANPOT = 0;
    ai->REVERB = 100;
    PaletMidiInfo* bi = &PaletGet(AddTestKeyboard(b))->midiInfo;
    bi->PANPOT = 127;
    bi->CHORUS = 50;
    PaletGet(AddTestKeyboard(c))->midiInfo.PORTAMENTO = 20;
    UseMpe(3, 48);
    Open();
    auto Cc = [](uint32_t ch, uint32_t cc, uint32_t v) { return Msg(0xB0 | ch, cc, v); };
    const struct Step {
        char keyboard;
        Strings effects; // pan, chorus, reverb and portamento messages before its note on
    } steps[] = {
        {'b', {Cc(1, 10, 127), Cc(1, 93, 50), Cc(1, 91, 40)}},
        {'a', {}},
        {'c', {Cc(3, 10, 64), Cc(3, 91, 40), Cc(3, 65, 127), Cc(3, 5, 20)}},
        {'b', {}},
        {'a', {}},
        {'a', {Cc(3, 10, 0), Cc(3, 91, 100), Cc(3, 65, 0)}},
        {'c', {Cc(1, 10, 64), Cc(1, 93, 0), Cc(1, 65, 127), Cc(1, 5, 20)}},
    };
    int n = 0;
    for (const Step& s : steps) {
        ++n;
        CaptureClear();
        const TestKeyboard& k = s.keyboard == 'a' ? a : s.keyboard == 'b' ? b : c;
        Tap(CellCentreX(k, 0), CellCentreY(k, 0));
        Strings effects;
        size_t noteOnAt = 0, lastEffectAt = 0;
        const Strings sent = Sent();
        for (size_t i = 0; i < sent.size(); ++i) {
            const std::string& m = sent[i];
            if (m[0] == '9' && noteOnAt == 0) noteOnAt = i + 1;
            const bool effect =
                m[0] == 'B' && (m.compare(3, 2, "0A") == 0 || m.compare(3, 2, "5D") == 0 ||
                                m.compare(3, 2, "5B") == 0 || m.compare(3, 2, "41") == 0 ||
                                m.compare(3, 2, "05") == 0);
            if (!effect) continue;
            effects.push_back(m);
            lastEffectAt = i + 1;
        }
        EXPECT_EQ(effects, s.effects) << "note " << n << ": " << CaptureDump(CaptureBytes());
        EXPECT_LT(lastEffectAt, noteOnAt) << "note " << n << ": effects before the note on";
    }
}

// Two fingers on one sliding, bending keyboard: each note's bend, pressure and timbre move on its
// own channel alone, and a slide into the next cell bends its note a semitone up.
TEST_F(PlayMpeTest, OverlappingNotesBendAndPressAlone) {
    TestKeyboard k = Plain(0, EF_PITCH_BEND, PLTOPT_SLIDE);
    AddTestKeyboard(k);
    UseMpe(15, 48, MPE_TIMBRE_POSITION);
    Open();
    auto mpeBend = [](int64_t semitones, int64_t travel) {
        int64_t units = semitones * 8192 + (travel - 8192) * 2;
        return (uint32_t)(8192 + std::llround((double)units / 48.0));
    };
    Finger(1, 20, 0, 1023, INPUT_FLAG_BEGIN);
    Finger(2, 140, 0, 1023, INPUT_FLAG_BEGIN);
    EXPECT_EQ(Sent(), (Strings{Bend(1, 8192), Pressure(1, 127), Timbre(1, 127), Expr(1, 127),
                               NoteOn(1, 60, 127), Bend(2, 8192), Pressure(2, 127), Timbre(2, 127),
                               Expr(2, 127), NoteOn(2, 63, 127)}));
    CaptureClear();
    Finger(1, 20, 39, 511); // down the cell: travel bend, lighter, darker
    EXPECT_EQ(Sent(),
              (Strings{Bend(1, mpeBend(0, Order5Bend(0, 39))), Pressure(1, 63), Timbre(1, 0)}));
    CaptureClear();
    Finger(2, 140, 0, 200); // lighter only
    EXPECT_EQ(Sent(), (Strings{Bend(2, mpeBend(0, Order5Bend(0, 0))), Pressure(2, 24)}));
    CaptureClear();
    Finger(1, 60, 39, 511); // into the next cell: a semitone up, measured from there
    EXPECT_EQ(Sent(), (Strings{Bend(1, mpeBend(1, 8192))}));
    CaptureClear();
    Finger(1, 60, 39, 0, INPUT_FLAG_END);
    Finger(2, 140, 0, 0, INPUT_FLAG_END);
    EXPECT_EQ(Sent(), (Strings{NoteOff(1, 60), NoteOff(2, 63)}));
    EXPECT_EQ(SoundingStrokes(), 0);
}

// What a module sounds on each channel, rebuilt from the bytes: the note and its bend within the
// channel's range (RPN 0), in semitones.
struct PitchModel {
    int note[16];
    bool on[16] = {};
    int bend[16];
    double range[16];
    int rpn[16][2];
    PitchModel() {
        for (int ch = 0; ch < 16; ++ch) {
            bend[ch] = 8192;
            range[ch] = 2;
            rpn[ch][0] = rpn[ch][1] = 127;
        }
    }
    void Apply(const std::vector<uint8_t>& m) {
        int ch = m[0] & 0x0F;
        switch (m[0] & 0xF0) {
        case 0x90:
            note[ch] = m[1];
            on[ch] = m[2] > 0;
            break;
        case 0x80:
            if (note[ch] == m[1]) on[ch] = false;
            break;
        case 0xE0:
            bend[ch] = m[1] | m[2] << 7;
            break;
        case 0xB0:
            if (m[1] == 0x64) rpn[ch][0] = m[2];
            if (m[1] == 0x65) rpn[ch][1] = m[2];
            if (m[1] == 0x06 && rpn[ch][0] == 0 && rpn[ch][1] == 0) range[ch] = m[2];
            break;
        }
    }
    // The pitch of the one sounding note, or -1 when none or more than one sounds.
    double Sounding() const {
        double pitch = -1;
        int count = 0;
        for (int ch = 0; ch < 16; ++ch) {
            if (!on[ch]) continue;
            ++count;
            pitch = note[ch] + (bend[ch] - 8192) / 8192.0 * range[ch];
        }
        return count == 1 ? pitch : -1;
    }
};

// One path played in channel mode and again under polyphonic expression: after every sample
// the note sounds at the same pitch, within a hundredth of a semitone.
TEST_F(PlayMpeTest, ASlideSoundsAtChannelModesPitch) {
    struct Case {
        const char* name;
        uint32_t efonoff, options;
        uint32_t bendSensitivity;
        int32_t range;
    };
    const Case cases[] = {
        {"slide and bend, 48 semitones", EF_PITCH_BEND, PLTOPT_SLIDE, 2, 48},
        {"slide and bend over 12, 24 semitones", EF_PITCH_BEND | EF_BEND_SENS, PLTOPT_SLIDE, 12,
         24},
        {"slide only", 0, PLTOPT_SLIDE, 2, 48},
        {"bend only", EF_PITCH_BEND, 0, 2, 48},
        {"slide beyond a two-semitone range starts the note afresh", 0, PLTOPT_SLIDE, 2, 2},
        {"volume-mapped slide and bend", EF_PITCH_BEND, PLTOPT_SLIDE | PLTOPT_MAP_VOLUME, 2, 48},
    };
    // Along the top row, down into the second row and back left.
    std::vector<std::pair<int32_t, int32_t>> path;
    for (int32_t x = 5; x < 155; x += 9)
        path.emplace_back(x, 12 + x / 20);
    for (int32_t x = 150; x > 5; x -= 11)
        path.emplace_back(x, 50 + (150 - x) / 10);
    for (const Case& c : cases) {
        std::vector<double> pitches[2];
        for (int mpe = 0; mpe < 2; ++mpe) {
            PaletResetAll();
            TestKeyboard k = Plain(0, c.efonoff, c.options & PLTOPT_SLIDE);
            int32_t id = AddTestKeyboard(k);
            SoundPalet* p = PaletGet(id);
            p->midiInfo.PITCHB = c.bendSensitivity;
            if (c.options & PLTOPT_MAP_VOLUME) {
                ASSERT_EQ(PaletSetNoteLayout(id, 60, 67, 0, 0, 1), 0);
                ASSERT_EQ(PaletSetOrder(id, 1, 1), 0);
                ASSERT_EQ(PaletSetOptions(id, PLTOPT_SLIDE), 0);
                ASSERT_EQ(PaletRecompute(id), 0);
            }
            UseMpe(15, c.range, MPE_TIMBRE_POSITION, TILT_CONTROLLER_NONE, mpe);
            ClosePlayPort(&testPort);
            CaptureClear();
            ASSERT_EQ(OpenPlayPort(&testPort, nullptr), 0);
            ASSERT_EQ(SendKeyboardSetup(testPort), 0);
            PitchModel model;
            size_t seen = 0;
            for (auto [x, y] : path) {
                Pen(x, y, 700);
                std::vector<std::vector<uint8_t>> bytes = CaptureBytes();
                for (; seen < bytes.size(); ++seen)
                    if (bytes[seen][0] < 0xF0) model.Apply(bytes[seen]);
                pitches[mpe].push_back(model.Sounding());
            }
            Pen(path.back().first, path.back().second, 0);
        }
        ASSERT_EQ(pitches[0].size(), pitches[1].size());
        for (size_t i = 0; i < pitches[0].size(); ++i) {
            ASSERT_GE(pitches[0][i], 0) << c.name << ", sample " << i << ": channel mode plays";
            EXPECT_NEAR(pitches[1][i], pitches[0][i], 0.01)
                << c.name << ", sample " << i << " at " << path[i].first << ", " << path[i].second;
        }
    }
}

// The pen's tilt: CC 74 under polyphonic expression, the chosen controller in channel mode.
TEST_F(PlayMpeTest, TiltDrivesTheChosenController) {
    struct Case {
        const char* name;
        int32_t mpe, controller;
        char source;
        Strings expected;
    };
    const Case cases[] = {
        {"channel mode without a tilt controller",
         0,
         TILT_CONTROLLER_NONE,
         'p',
         {NoteOn(0, 60, 127)}},
        {"channel mode, tilt on modulation",
         0,
         1,
         'p',
         {Msg(0xB0, 1, 106), NoteOn(0, 60, 127), Msg(0xB0, 1, 0)}},
        {"channel mode, the mouse has no tilt", 0, 1, 'm', {NoteOn(0, 60, 90)}},
        {"polyphonic expression, tilt on CC 74",
         1,
         TILT_CONTROLLER_NONE,
         'p',
         {Bend(1, 8192), Pressure(1, 127), Timbre(1, 106), Expr(1, 127), NoteOn(1, 60, 127),
          Timbre(1, 0)}},
    };
    for (const Case& c : cases) {
        PaletResetAll();
        TestKeyboard k = Plain();
        AddTestKeyboard(k);
        UseMpe(15, 48, MPE_TIMBRE_TILT, c.controller, c.mpe);
        Open();
        int32_t x = CellCentreX(k, 0), y = CellCentreY(k, 0);
        if (c.source == 'm') {
            Mouse(x, y, true);
            Mouse(x, y, true);
        } else {
            Pen(x, y, 1023, 300, -400); // 50 degrees: 106
            Pen(x, y, 1023, 300, -400);
            Pen(x, y, 1023, 0, 0);
        }
        EXPECT_EQ(Sent(), c.expected) << c.name;
    }
}

// The user changes the zone while play mode runs: the port opens again through UM_OPEN_MIDI, and
// only its opening and closing send the zone's configuration and end.
TEST(PlayMpeFlow, ReopeningThePlayPortSendsTheNewZone) {
    FlowHarness h;
    h.dialogSteps = {ChoosePlayMode(8), Click(IDC_START_PLAY)};
    ASSERT_NE(h.Start(), nullptr);
    h.Pump();
    ASSERT_NE(PlayModePort(), nullptr);
    // The member counts of the configuration messages captured, in order.
    auto configurations = []() {
        std::vector<int> counts;
        std::vector<std::vector<uint8_t>> m = CaptureBytes();
        for (size_t i = 0; i + 2 < m.size(); ++i)
            if (m[i] == std::vector<uint8_t>{0xB0, 0x64, 0x06} &&
                m[i + 1] == std::vector<uint8_t>{0xB0, 0x65, 0x00} && m[i + 2][1] == 0x06)
                counts.push_back(m[i + 2][2]);
        return counts;
    };
    struct Step {
        const char* name;
        int32_t enabled, members;
        std::vector<int> expected;
    } steps[] = {
        {"on with five members", 1, 5, {5}},
        {"three members", 1, 3, {0, 3}},
        {"off", 0, 3, {0}},
        {"off again", 0, 3, {}},
    };
    for (const Step& s : steps) {
        const MpeSettings settings{s.enabled, s.members, 24, MPE_TIMBRE_POSITION,
                                   TILT_CONTROLLER_NONE};
        ASSERT_EQ(SetMpeSettings(&settings), 0);
        CaptureClear();
        WindowSend(h.window, UM_OPEN_MIDI, 0, 0);
        h.Pump();
        EXPECT_EQ(configurations(), s.expected) << s.name << ": " << CaptureDump(CaptureBytes());
    }
}

} // namespace
