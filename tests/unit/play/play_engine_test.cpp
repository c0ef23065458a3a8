// The play engine's paths, checked byte for byte on the capture device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/channel.h"
#include "palet/palet.h"
#include "play/play_engine.h"
#include "play/play_test_support.h"
#include "play/timer_slots.h"
#include "support/capture_device.h"
#include "system/messages.h"
#include "system/system_state.h"

namespace {

using Strings = std::vector<std::string>;

// Four by two cells of 40 x 40 pixels, notes 60.. left to right, top row first (order 5).
TestKeyboard Plain(uint32_t channel = 0, uint32_t efonoff = 0, uint32_t options = 0,
                   uint32_t reltime = 20, int32_t x = 0, int32_t y = 0) {
    // 160 / 4 and 80 / 2 give the 40-pixel cells. The notes count on row by row, so the second
    // cell of the second row plays 60 + 4 + 1 = 65, the note the release tests on channel 3
    // expect.
    return TestKeyboard{x, y, 160, 80, 4, 2, 60, 5, options, channel, efonoff, reltime};
}

// Velocity of a pen pressure on a keyboard of the default range 30..127 with the maximum
// pressure 1023: 30 + pressure * 98 / 1023, at most 127.
uint32_t PenVelocity(uint32_t pressure) {
    // Integer division rounds down: pressure 30 gives 30 + 2940 / 1023 = 32, 400 gives 68 and 500
    // gives 77. Full pressure gives 128, which is why the limit is needed.
    uint32_t v = 30 + pressure * 98 / 1023;
    return v > 127 ? 127 : v;
}

// Cuts each value to one byte and formats it with the capture device's own helper, so expected and
// sent messages can be compared as text.
std::string Msg(uint32_t a, uint32_t b, uint32_t c) {
    return CaptureHex({(uint8_t)a, (uint8_t)b, (uint8_t)c});
}
std::string NoteOn(uint32_t ch, uint32_t note, uint32_t vel) {
    return Msg(0x90 | ch, note, vel);
}
std::string NoteOff(uint32_t ch, uint32_t note) {
    return Msg(0x80 | ch, note, 0);
}
std::string Expr(uint32_t ch, uint32_t v) {
    return Msg(0xB0 | ch, 0x0B, v);
}
// The low seven bits go first. The centre 8192 is 0x2000, so it is sent as the data bytes 00 and
// 40.
std::string Bend(uint32_t ch, uint32_t v) {
    return Msg(0xE0 | ch, v & 0x7F, (v >> 7) & 0x7F);
}

// Bend value for a displacement (dx, dy) from the anchor on a width x height keyboard of order
// 5 over 0..16383: index (H + dy) * 2W + (W + dx) of 4WH cells.
uint32_t Order5Bend(int64_t w, int64_t h, int64_t dx, int64_t dy) {
    // From the anchor on 160 x 80, ten pixels to the right give 80 * 320 + 170 = 25770 of 51200
    // cells, and so a bend of 8245. The signed 64-bit type keeps negative displacements right and
    // the product below from overflowing.
    int64_t index = (h + dy) * 2 * w + (w + dx);
    return (uint32_t)(16383 * index / (4 * w * h));
}

// Gives what was sent since the last CaptureClear, so the place of that call decides what a test
// compares.
Strings Sent() {
    return HexMessages(CaptureBytes());
}

// What a sample presses with: a plain number in the tables below is a pen's pressure.
struct Press {
    // Left implicit so that a bare number in a case table turns into a pen press.
    Press(uint32_t penPressure) : pressure(penPressure) {}
    Press(uint32_t p, uint32_t s) : pressure(p), source(s) {}
    uint32_t pressure;
    uint32_t source = INPUT_PEN;
};
// The mouse with its button down.
const Press kMouseDown{INPUT_PRESSURE_MAX, INPUT_MOUSE};

// Gives each test a window, the capture device and timers that the test moves by hand. Tests add
// their keyboards first and then call Open, or Reopen for each row of a table.
class PlayEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window = SetUpPlayTest(SRC_GM, true, &device);
        ASSERT_NE(window, nullptr);
        // With manual timers, time passes only in PumpFor and ElapseFor, so a release can be
        // checked to the millisecond without waiting.
        InstallManualTimers();
    }
    void TearDown() override { TearDownPlayTest(window); }
    // Opens the play port and forgets what opening sent.
    void Open() {
        ASSERT_EQ(OpenPlayPort(&testPort, nullptr), 0);
        ASSERT_NE(testPort, nullptr);
        // Opening may send reset messages, which would otherwise stand before the notes in each
        // expected list.
        CaptureClear();
    }
    // Each table row needs a fresh port: opening forgets the held note, and the expression and
    // bend last sent must be back at their start values, since a message is left out when the
    // value has not changed.
    void Reopen() {
        ClosePlayPort(&testPort);
        Open();
    }
    void Play(int32_t id, int32_t x, int32_t y, Press press) {
        // Position, pressure and source are the parts the tests vary; the three fields between
        // pressure and source stay 0.
        const InputSample sample{x, y, press.pressure, 0, 0, 0, press.source};
        PlayPoint(window, testPort, id, &sample);
    }
    int device = -1;
    Window window = nullptr;
};

TEST_F(PlayEngineTest, NoteStartFollowsThresholdPressureAndMouse) {
    struct Case {
        const char* name;
        uint32_t efonoff;
        Press pressure;
        Strings expected;
    };
    // The threshold is 30: 29 starts nothing. The two largest pressures must end at 127 even
    // though 2^31 times 98 does not fit 32 bits and 2^31 is negative as a signed value. With
    // expression on, the velocity travels in the expression and the note itself starts at 127.
    const Case cases[] = {
        {"pressure 29 is not pressed", 0, 29, {}},
        {"pressure 0", 0, 0, {}},
        {"pressure 30 starts", 0, 30, {NoteOn(0, 60, PenVelocity(30))}},
        {"full pressure", 0, 1023, {NoteOn(0, 60, 127)}},
        {"pressure above the maximum", 0, 5000, {NoteOn(0, 60, 127)}},
        {"pressure above 2^31", 0, 0x80000000u, {NoteOn(0, 60, 127)}},
        {"mouse", 0, kMouseDown, {NoteOn(0, 60, 90)}},
        {"expression carries the pen velocity",
         EF_EXPRESSION,
         30,
         {Expr(0, PenVelocity(30)), NoteOn(0, 60, 127)}},
        {"expression carries the mouse velocity",
         EF_EXPRESSION,
         kMouseDown,
         {Expr(0, 90), NoteOn(0, 60, 127)}},
        {"expression already 127 is not sent", EF_EXPRESSION, 1023, {NoteOn(0, 60, 127)}},
    };
    for (const Case& c : cases) {
        // Removes the keyboards of the row before, which cover the same place and would take part
        // in this row too.
        PaletResetAll();
        TestKeyboard k = Plain(0, c.efonoff);
        int32_t id = AddTestKeyboard(k);
        ASSERT_NE(id, 0) << c.name;
        Reopen();
        Play(id, CellCentreX(k, 0), CellCentreY(k, 0), c.pressure);
        EXPECT_EQ(Sent(), c.expected) << c.name;
        // An empty list means that no note may be held either, so the table needs no column of its
        // own for it.
        EXPECT_EQ(HeldNoteSounding(), c.expected.empty() ? 0 : 1) << c.name;
    }
}

// The sample's source, never a pressure value, tells the mouse from the pen: a pen at any
// pressure takes its velocity from the pressure and its expression follows it; a mouse plays 90
// and sends no expression while it moves, whatever pressure its sample carries.
TEST_F(PlayEngineTest, TheSourceNotThePressureTellsTheMouse) {
    struct Case {
        const char* name;
        Press down, moved; // the start in cell 0, then a move inside it
        Strings expected;
    };
    // A full-pressure pen sends no expression at the start, because 127 is already in force, and
    // then 68 for the move at pressure 400. The mouse sends its 90 before the note and nothing for
    // the move, even when the sample's pressure drops from 400 to 35.
    const Case cases[] = {
        {"pen at the largest pressure a sample can carry",
         0xFFFFFFFFu,
         400,
         {NoteOn(0, 60, 127), Expr(0, PenVelocity(400))}},
        {"pen at full pressure", 1023, 400, {NoteOn(0, 60, 127), Expr(0, PenVelocity(400))}},
        {"mouse", kMouseDown, kMouseDown, {Expr(0, 90), NoteOn(0, 60, 127)}},
        {"mouse whose sample carries a pen-like pressure",
         Press{400, INPUT_MOUSE},
         Press{35, INPUT_MOUSE},
         {Expr(0, 90), NoteOn(0, 60, 127)}},
        {"mouse at the largest pressure",
         Press{0xFFFFFFFFu, INPUT_MOUSE},
         Press{0xFFFFFFFFu, INPUT_MOUSE},
         {Expr(0, 90), NoteOn(0, 60, 127)}},
    };
    for (const Case& c : cases) {
        PaletResetAll();
        TestKeyboard k = Plain(0, EF_EXPRESSION);
        int32_t id = AddTestKeyboard(k);
        ASSERT_NE(id, 0) << c.name;
        Reopen();
        int32_t x = CellCentreX(k, 0), y = CellCentreY(k, 0);
        Play(id, x, y, c.down);
        Play(id, x, y, c.moved);
        EXPECT_EQ(Sent(), c.expected) << c.name;
    }
}

TEST_F(PlayEngineTest, NoteStartSendsChangedExpressionAndBendCentreFirst) {
    // The release time 0 makes the lift end the note at once, so no timer mixes into the compared
    // sequence.
    TestKeyboard k = Plain(0, EF_EXPRESSION | EF_PITCH_BEND, 0, 0);
    int32_t id = AddTestKeyboard(k);
    Open();
    int32_t x = CellCentreX(k, 0), y = CellCentreY(k, 0);
    Play(id, x, y, 1023);
    Play(id, x + 10, y, 500); // expression and bend move away from their start values
    Play(id, x + 10, y, 0);   // lift without a step: ends at once
    // Pressure 500 stands for expression 77, which the channel already has from the move. The bend
    // was left at 8245 and must be put back before the new note sounds, or the note would start
    // out of tune.
    Play(id, CellCentreX(k, 1), y, 500);
    Strings expected = {
        NoteOn(0, 60, 127),
        Expr(0, PenVelocity(500)),
        Bend(0, Order5Bend(160, 80, 10, 0)),
        NoteOff(0, 60),
        // The expression equals the value last sent, so only the bend centre precedes the note.
        Bend(0, 8192),
        NoteOn(0, 61, 127),
    };
    EXPECT_EQ(Sent(), expected);
}

TEST_F(PlayEngineTest, ReleaseDelayIsReleaseTimeTimesLastStep) {
    struct Case {
        const char* name;
        uint32_t reltime;
        int32_t dx, dy;       // step of the lifting sample from the pressed one
        uint32_t expectDelay; // 0: note off at once
    };
    // The delay in milliseconds is the release time times the length of the last step, rounded to
    // whole pixels. A step of 3, -4 is 5 long and at 20 gives 100. Rounding goes to the nearest:
    // 2.24 becomes 2 and 2.83 becomes 3.
    const Case cases[] = {
        {"no step ends at once", 400, 0, 0, 0},
        {"release time 0 ends at once", 0, 30, 40, 0},
        {"3 pixels at 400", 400, 3, 0, 1200},
        {"3-4-5 step at 20", 20, 3, -4, 100},
        {"diagonal pixel, 1.41, rounds to 1", 30, -1, -1, 30},
        {"2-1 step, 2.24, rounds to 2", 10, 2, 1, 20},
        {"2-2 step, 2.83, rounds to 3", 10, -2, 2, 30},
        {"3-3 step, 4.24, rounds to 4", 10, 3, 3, 40},
    };
    for (const Case& c : cases) {
        PaletResetAll();
        TestKeyboard k = Plain(3, 0, 0, c.reltime, 200, 200);
        int32_t id = AddTestKeyboard(k);
        Reopen();
        int32_t x = CellCentreX(k, 1), y = CellCentreY(k, 1);
        Play(id, x, y, 600);
        // Drops the note start, so each list below holds only what the lift causes.
        CaptureClear();
        Play(id, x + c.dx, y + c.dy, 0);
        EXPECT_EQ(HeldNoteSounding(), 0) << c.name;
        TimerSlot slot;
        // The timer slots count from 1 and the channels from 0, so channel 3 waits in slot 4.
        ASSERT_EQ(PeekTimerSlot(3 + 1, &slot), 0);
        if (c.expectDelay == 0) {
            EXPECT_EQ(Sent(), Strings{NoteOff(3, 65)}) << c.name;
            EXPECT_EQ(slot.identity, 0u) << c.name;
            // An immediate release has already sent its note off and left the slot empty, so the
            // timer checks below do not apply to it.
            continue;
        }
        EXPECT_NE(slot.identity, 0u) << c.name;
        EXPECT_EQ(slot.window, window) << c.name;
        EXPECT_EQ(slot.message, (uint32_t)UM_RELEASE_TIMER) << c.name;
        // The message carries the channel, and not the slot number, in wParam.
        EXPECT_EQ(slot.wParam, 3) << c.name;
        // The note ends at exactly the release delay: one millisecond early it still sounds.
        PumpFor(c.expectDelay - 1);
        EXPECT_EQ(Sent(), Strings{}) << c.name << ": the note goes on sounding";
        PumpFor(1);
        EXPECT_EQ(Sent(), Strings{NoteOff(3, 65)}) << c.name;
    }
}

TEST_F(PlayEngineTest, LeavingAKeyboardReleasesItsNote) {
    // A on channel 1 with an immediate release, B beside it on channel 2 with a timed release.
    TestKeyboard a = Plain(1, 0, 0, 0, 0, 0);
    // B starts at x = 160, where A ends, so the centres of A's last column and B's first are 40
    // pixels apart. Going back to A therefore sets B's release to 50 * 40 = 2000 ms, and no timer
    // is run in this test.
    TestKeyboard b = Plain(2, 0, 0, 50, 160, 0);
    int32_t ida = AddTestKeyboard(a);
    int32_t idb = AddTestKeyboard(b);
    Open();
    int32_t y = CellCentreY(a, 0);
    Play(ida, CellCentreX(a, 3), y, 1023);
    Play(idb, CellCentreX(b, 0), y, 1023); // onto B, pressed: A ends, B starts in one sample
    EXPECT_EQ(Sent(), (Strings{NoteOn(1, 63, 127), NoteOff(1, 63), NoteOn(2, 60, 127)}));
    CaptureClear();
    // Back onto A: B's release is timed (50 ms per pixel of a 40-pixel step).
    Play(ida, CellCentreX(a, 3), y, 1023);
    // B's note off is missing here because its release is still waiting in slot 3, while A's new
    // note starts at once on its own channel.
    EXPECT_EQ(Sent(), (Strings{NoteOn(1, 63, 127)}));
    TimerSlot slot;
    ASSERT_EQ(PeekTimerSlot(2 + 1, &slot), 0);
    EXPECT_NE(slot.identity, 0u);
    EXPECT_EQ(slot.wParam, 2);
    CaptureClear();
    // Off every keyboard while pressed: the note ends, and nothing starts until a keyboard is hit.
    Play(0, 500, 500, 1023);
    EXPECT_EQ(Sent(), (Strings{NoteOff(1, 63)}));
    EXPECT_EQ(HeldNoteSounding(), 0);
    CaptureClear();
    // A pen or mouse held down outside the keyboards starts nothing by itself.
    Play(0, 510, 500, 1023);
    Play(0, 520, 500, kMouseDown);
    EXPECT_EQ(Sent(), Strings{});
    // Reaching a keyboard while already pressed starts a note; no lift is needed in between.
    Play(ida, CellCentreX(a, 2), y, 1023);
    EXPECT_EQ(Sent(), (Strings{NoteOn(1, 62, 127)}));
    HeldNote h;
    ASSERT_EQ(GetHeldNote(&h), 0);
    EXPECT_EQ(h.lastKeyboard, ida);
    EXPECT_EQ(h.lastX, CellCentreX(a, 2));
    EXPECT_EQ(h.lastY, y);
}

TEST_F(PlayEngineTest, UnpressedSamplesOnlyMoveTheRememberedPoint) {
    TestKeyboard k = Plain(0, EF_PITCH_BEND, 0, 10);
    int32_t id = AddTestKeyboard(k);
    Open();
    Play(id, 10, 10, 0);
    // 29 is just below the threshold, so this sample counts as not pressed, like the one with
    // pressure 0, and still updates the point.
    Play(id, 100, 50, 29);
    EXPECT_EQ(Sent(), Strings{});
    HeldNote h;
    ASSERT_EQ(GetHeldNote(&h), 0);
    EXPECT_EQ(h.sounding, 0);
    EXPECT_EQ(h.lastX, 100);
    EXPECT_EQ(h.lastY, 50);
    EXPECT_EQ(h.lastKeyboard, id);
    // Only the low 16 bits of a coordinate count, as a signed value.
    Play(0, 0x10000 + 5, 0x2FFFF, 0);
    ASSERT_EQ(GetHeldNote(&h), 0);
    // 0x10005 keeps its low half 0x0005, which is 5, and 0x2FFFF keeps 0xFFFF, which is -1 as a
    // signed value.
    EXPECT_EQ(h.lastX, 5);
    EXPECT_EQ(h.lastY, -1);
}

TEST_F(PlayEngineTest, MovingSlidesOrBendsAsTheKeyboardSays) {
    struct Case {
        const char* name;
        uint32_t options;
        Press pressure;
        Strings expected; // after the note start
    };
    const uint32_t w = 160, h = 80;
    // The samples lie 10, 40 and 50 pixels right of the start. Without slide each bend is measured
    // from the start. With slide the second step enters the next cell, the anchor moves to that
    // point, and the third step is again only 10 away from it. The centre bend goes out before the
    // note changes.
    const Case cases[] = {
        {"slide: new cell re-triggers, bends from the new cell",
         PLTOPT_SLIDE,
         1023,
         {Bend(0, Order5Bend(w, h, 10, 0)), Bend(0, 8192), NoteOff(0, 60), NoteOn(0, 61, 127),
          Bend(0, Order5Bend(w, h, 10, 0))}},
        {"no slide: the note stays and bends from where it began",
         0,
         1023,
         {Bend(0, Order5Bend(w, h, 10, 0)), Bend(0, Order5Bend(w, h, 40, 0)),
          Bend(0, Order5Bend(w, h, 50, 0))}},
        {"mouse slide re-triggers with velocity 90",
         PLTOPT_SLIDE,
         kMouseDown,
         {Bend(0, Order5Bend(w, h, 10, 0)), Bend(0, 8192), NoteOff(0, 60), NoteOn(0, 61, 127),
          Bend(0, Order5Bend(w, h, 10, 0))}},
    };
    for (const Case& c : cases) {
        PaletResetAll();
        // Expression is switched on as well to show that a steady pressure adds no expression
        // messages to the bends.
        TestKeyboard k = Plain(0, EF_PITCH_BEND | EF_EXPRESSION, c.options, 0);
        int32_t id = AddTestKeyboard(k);
        Reopen();
        int32_t x = CellCentreX(k, 0), y = CellCentreY(k, 0);
        Play(id, x, y, c.pressure);
        // The lists leave the note start out, since it differs between pen and mouse and is
        // checked elsewhere.
        CaptureClear();
        Play(id, x + 10, y, c.pressure); // same cell
        Play(id, x + 40, y, c.pressure); // next cell
        Play(id, x + 50, y, c.pressure); // same cell again
        EXPECT_EQ(Sent(), c.expected) << c.name;
    }
}

TEST_F(PlayEngineTest, SlideSendsExpressionOrFullExpressionBeforeTheNewNote) {
    struct Case {
        const char* name;
        uint32_t efonoff;
        Strings expected;
    };
    // Pressure 400 is velocity 68. With expression on, it goes into the expression and the new
    // note starts at 127. Without it, the note carries 68 itself, and no expression is sent as the
    // channel already stands at 127.
    const Case cases[] = {
        {"with expression",
         EF_EXPRESSION,
         {Expr(0, PenVelocity(400)), NoteOff(0, 60), NoteOn(0, 61, 127)}},
        {"without expression", 0, {NoteOff(0, 60), NoteOn(0, 61, PenVelocity(400))}},
    };
    for (const Case& c : cases) {
        PaletResetAll();
        TestKeyboard k = Plain(0, c.efonoff, PLTOPT_SLIDE, 0);
        int32_t id = AddTestKeyboard(k);
        Reopen();
        int32_t y = CellCentreY(k, 0);
        Play(id, CellCentreX(k, 0), y, 1023);
        CaptureClear();
        Play(id, CellCentreX(k, 1), y, 400);
        EXPECT_EQ(Sent(), c.expected) << c.name;
    }
    // Without expression the pen's pressure changes nothing while it stays in the cell.
    PaletResetAll();
    TestKeyboard k = Plain(0, 0, 0, 0);
    int32_t id = AddTestKeyboard(k);
    Reopen();
    Play(id, 20, 20, 1023);
    CaptureClear();
    Play(id, 20, 20, 100);
    Play(id, 20, 20, 900);
    EXPECT_EQ(Sent(), Strings{});
}

TEST_F(PlayEngineTest, RestingPenSendsNothing) {
    TestKeyboard k = Plain(0, EF_PITCH_BEND | EF_EXPRESSION, 0, 0);
    int32_t id = AddTestKeyboard(k);
    Open();
    Play(id, 30, 30, 700);
    // Moves and changes pressure once, so bend and expression are away from their start values.
    // The twenty samples after it repeat this one exactly and must find nothing new to send.
    Play(id, 35, 30, 600);
    CaptureClear();
    for (int i = 0; i < 20; ++i)
        Play(id, 35, 30, 600);
    EXPECT_EQ(Sent(), Strings{});
}

TEST_F(PlayEngineTest, BendStaysInsideItsRangeAcrossALargeKeyboard) {
    struct Case {
        const char* name;
        uint16_t low, high;
        int32_t ax, ay; // anchor, keyboard-relative
        int32_t tx, ty; // pen position, keyboard-relative
    };
    // The corners come close to the limits without passing them. From the top left to the far
    // corner the index is 799 * 1200 + 1199 = 959999 of 960000, a bend of 16382; the way back
    // gives index 1201 and a bend of 20.
    const Case cases[] = {
        {"on the anchor", 0, 16383, 300, 200, 300, 200},
        {"far corner from the top left", 0, 16383, 0, 0, 599, 399},
        {"top left from the far corner", 0, 16383, 599, 399, 0, 0},
        {"right edge", 0, 16383, 300, 200, 599, 200},
        {"narrow range on the anchor", 2000, 6000, 300, 200, 300, 200},
        {"narrow range at the far corner", 2000, 6000, 0, 0, 599, 399},
    };
    for (const Case& c : cases) {
        PaletResetAll();
        TestKeyboard k{0, 0, 600, 400, 6, 4, 40, 5, 0, 0, EF_PITCH_BEND, 0};
        int32_t id = AddTestKeyboard(k);
        // The range is changed in the keyboard's own record, and before the port is reopened, so
        // the whole row plays with it.
        SoundPalet* p = PaletGet(id);
        ASSERT_NE(p, nullptr);
        p->midiInfo.PITCHBMIN = c.low;
        p->midiInfo.PITCHBMAX = c.high;
        Reopen();
        Play(id, c.ax, c.ay, 1023);
        CaptureClear();
        Play(id, c.tx, c.ty, 1023);
        // The formula of Order5Bend, scaled to the row's range and moved up by its low end. The
        // sums with 400 and 600 stay positive for each row before they become unsigned, and the
        // product needs 64 bits: 16383 * 960000 is far above 2^32.
        uint32_t expected =
            c.low + (uint32_t)((uint64_t)(c.high - c.low) *
                               ((uint64_t)(400 + c.ty - c.ay) * 1200 + (600 + c.tx - c.ax)) /
                               (4 * 600 * 400));
        // The bend is read from what the port remembers for the channel, so the test needs no
        // decoding of the captured bytes.
        LiveChannel live;
        ASSERT_EQ(MidiGetLiveChannel(testPort, 0, &live), 0);
        EXPECT_EQ(live.bend, expected) << c.name;
        EXPECT_GE(live.bend, c.low) << c.name;
        EXPECT_LE(live.bend, c.high) << c.name;
        if (c.ax == c.tx && c.ay == c.ty) {
            // The anchor does not fall on the exact middle. Its index is 480600 of 960000, which
            // in the full range gives 8201 against a middle of 8191, hence the tolerance.
            uint32_t middle = (c.low + c.high) / 2;
            EXPECT_LE(live.bend > middle ? live.bend - middle : middle - live.bend, 30u)
                << c.name << ": near the middle on the anchor";
        }
    }
}

TEST_F(PlayEngineTest, NewNoteOnAChannelCancelsItsPendingRelease) {
    // Two keyboards share channel 2; the first releases slowly.
    TestKeyboard a = Plain(2, 0, 0, 20, 0, 0);
    TestKeyboard b = Plain(2, 0, 0, 20, 0, 100);
    int32_t ida = AddTestKeyboard(a);
    int32_t idb = AddTestKeyboard(b);
    Open();
    Play(ida, 20, 20, 1023);
    Play(ida, 23, 24, 0); // release in 20 * 5 = 100 ms
    CaptureClear();
    // Column 1 of the second keyboard's top row, so the new note is 61 and can be told from the 60
    // still sounding.
    Play(idb, 60, 120, 1023); // channel 2 again, other keyboard
    TimerSlot slot;
    ASSERT_EQ(PeekTimerSlot(3, &slot), 0);
    // The new note takes over the channel, and a release timer left running would cut it short.
    EXPECT_EQ(slot.identity, 0u) << "the pending release is cancelled";
    PumpFor(200);
    // The old note is ended by the new one, in this order, and once only. The 200 ms just pumped
    // lie well past the 100 ms of the cancelled release.
    EXPECT_EQ(Sent(), (Strings{NoteOff(2, 60), NoteOn(2, 61, 127)}));
    EXPECT_EQ(MidiSoundingNote(testPort, 2), 61);
    EXPECT_EQ(releaseMessagesSeen, 0);
}

TEST_F(PlayEngineTest, ReleaseMessagePostedBeforeANewNoteIsIgnored) {
    TestKeyboard k = Plain(4, 0, 0, 1);
    int32_t id = AddTestKeyboard(k);
    Open();
    Play(id, 20, 20, 1023);
    Play(id, 21, 20, 0); // release in 1 ms
    // ElapseFor lets the timer run out without handling messages, whereas PumpFor also delivers
    // them. This opens the gap between posting and handling that the test needs.
    ElapseFor(30);       // the timer posts; the message waits in the queue
    TimerSlot slot;
    ASSERT_EQ(PeekTimerSlot(5, &slot), 0);
    // With the slot already empty there is nothing left to cancel. The message in the queue has to
    // be recognised as out of date when it is handled.
    ASSERT_EQ(slot.identity, 0u) << "the timer has expired";
    Play(id, 60, 20, 1023); // new note on channel 4 before the message is handled
    CaptureClear();
    PumpFor(20);
    // The message did arrive, so the empty list below means it was ignored and not that it was
    // lost.
    EXPECT_EQ(releaseMessagesSeen, 1);
    EXPECT_EQ(Sent(), Strings{}) << "the stale release must not end the new note";
    EXPECT_EQ(MidiSoundingNote(testPort, 4), 61);
    // The plain form (lParam 0) always ends the channel's note.
    WindowPost(window, UM_RELEASE_TIMER, 4, 0);
    PumpFor(5);
    EXPECT_EQ(Sent(), Strings{NoteOff(4, 61)});
}

TEST_F(PlayEngineTest, ReplacedReleaseDeliversOnlyTheLatest) {
    // Two releases on channel 5 in a row: only the second's message ends the note it is for.
    TestKeyboard k = Plain(5, 0, 0, 1);
    int32_t id = AddTestKeyboard(k);
    Open();
    Play(id, 20, 20, 1023);
    Play(id, 21, 20, 0);
    ElapseFor(20); // first release posted, not handled
    Play(id, 60, 20, 1023);
    Play(id, 61, 20, 0); // second release
    PumpFor(50);
    // Both messages arrive. Note 60 is ended by the start of note 61 and not by the first message,
    // which by then belongs to an older note; the second message ends note 61.
    EXPECT_EQ(releaseMessagesSeen, 2);
    EXPECT_EQ(Sent(),
              (Strings{NoteOn(5, 60, 127), NoteOff(5, 60), NoteOn(5, 61, 127), NoteOff(5, 61)}));
    EXPECT_EQ(MidiSoundingNote(testPort, 5), -1);
}

TEST_F(PlayEngineTest, KeyboardWithChannelAboveFifteenPlaysNothing) {
    // Masked to four bits, 16 would become channel 0 and 255 channel 15, so these values show that
    // such a channel is refused and not folded. The last one is negative when taken as a signed
    // number.
    const uint32_t channels[] = {16, 17, 255, 0x80000000u};
    for (uint32_t channel : channels) {
        PaletResetAll();
        TestKeyboard k = Plain(channel, EF_EXPRESSION | EF_PITCH_BEND, PLTOPT_SLIDE, 10);
        int32_t id = AddTestKeyboard(k);
        Reopen();
        Play(id, 20, 20, 1023);
        // The walk goes through each way to sound something: start, move into another cell, lift,
        // mouse press, and leaving the keyboard while pressed.
        Play(id, 70, 30, 500);
        Play(id, 75, 30, 0);
        Play(id, 20, 20, kMouseDown);
        Play(0, 500, 500, kMouseDown);
        EXPECT_EQ(Sent(), Strings{}) << "channel " << channel;
        EXPECT_EQ(HeldNoteSounding(), 0) << "channel " << channel;
        // The setup reports the bad channel as a failure, while playing on it is silently ignored.
        EXPECT_EQ(SendKeyboardSetup(testPort), -1) << "channel " << channel;
        EXPECT_EQ(Sent(), Strings{}) << "channel " << channel;
    }
    EXPECT_EQ(ReleaseChannel(testPort, 16), -1);
    EXPECT_EQ(ReleaseTimerMessage(testPort, 16, 0), -1);
    EXPECT_EQ(ReleaseTimerMessage(testPort, -1, 0), -1);
    EXPECT_EQ(Sent(), Strings{});
}

TEST_F(PlayEngineTest, PointWithoutANoteStartsNothingAndKeepsThePendingRelease) {
    // The right border line belongs to the keyboard for hit-testing but lies in no cell.
    TestKeyboard k = Plain(6, EF_EXPRESSION, 0, 20);
    int32_t id = AddTestKeyboard(k);
    Open();
    Play(id, 20, 20, 500);
    Play(id, 22, 20, 0); // release in 40 ms
    CaptureClear();
    // The keyboard covers x from 0 to 159 with its four columns, so 160 is the border line and has
    // no note.
    ASSERT_EQ(PaletNoteAt(id, 160, 20), -1);
    // Nothing starts here, so nothing may cancel the waiting release either; otherwise note 60
    // would sound on with no one to end it.
    Play(id, 160, 20, 1023);
    EXPECT_EQ(Sent(), Strings{});
    EXPECT_EQ(HeldNoteSounding(), 0);
    // Three times the 40 ms of the release, so a timer that was still running has certainly fired.
    PumpFor(120);
    EXPECT_EQ(Sent(), Strings{NoteOff(6, 60)}) << "the earlier note still ends";
}

TEST_F(PlayEngineTest, VolumeMappedKeyboardTakesVelocityFromThePosition) {
    // Notes 60..63 left to right, velocities 100..103 bottom to top (order 2).
    auto make = [](uint32_t efonoff, uint32_t options) {
        TestKeyboard k{0, 0, 160, 160, 4, 4, 60, 2, PLTOPT_MAP_VOLUME | options, 7, efonoff, 0};
        int32_t id = AddTestKeyboard(k);
        SoundPalet* p = PaletGet(id);
        // Four columns for the notes 60 to 63 and four rows for the velocities 100 to 103, so each
        // cell is one step on both axes.
        p->noteRange.topNote = 63;
        p->volumeRange.BASEVOL = 100;
        p->volumeRange.MAXVOL = 103;
        // The ranges were changed after the keyboard was added, so its cells have to be worked out
        // again before a note is looked up.
        PaletRecompute(id);
        return id;
    };
    struct Case {
        const char* name;
        uint32_t efonoff, options;
        Strings expected;
    };
    // In the bend row the pen does not move along the note axis, yet a bend is sent: 16383 * 160 /
    // 320 is 8191 and differs from the centre 8192. In the slide row the step to column 2 also
    // changes the row, so the expression 101 goes out before the notes change.
    const Case cases[] = {
        {"pressure is ignored", 0, 0, {NoteOn(7, 61, 100)}},
        {"expression carries the velocity", EF_EXPRESSION, 0, {Expr(7, 100), NoteOn(7, 61, 127)}},
        {"moving up raises the expression; bend along the note axis",
         EF_EXPRESSION | EF_PITCH_BEND,
         0,
         // Start, then the pen moves up three cells: the note axis did not change, its bend is
         // (W + 0) of 2W over 0..16383.
         {Expr(7, 100), NoteOn(7, 61, 127), Expr(7, 103), Bend(7, 16383 * 160 / 320)}},
        {"slide to the next column re-triggers with the position's velocity",
         EF_EXPRESSION,
         PLTOPT_SLIDE,
         {Expr(7, 100), NoteOn(7, 61, 127), Expr(7, 103), Expr(7, 101), NoteOff(7, 61),
          NoteOn(7, 62, 127)}},
    };
    for (const Case& c : cases) {
        PaletResetAll();
        int32_t id = make(c.efonoff, c.options);
        Reopen();
        // x = 60 lies in the second column, note 61, and y = 140 in the bottom row, velocity 100.
        // Pressure 35 is enough to play but does not enter the velocity.
        Play(id, 60, 140, 35); // column 1, bottom row
        if (c.efonoff & EF_PITCH_BEND) Play(id, 60, 20, 35);
        if (c.options & PLTOPT_SLIDE) {
            Play(id, 60, 20, 35);   // up: expression only
            // x = 100 gives note 62 and y = 100 the second row from the bottom, velocity 101.
            Play(id, 100, 100, 35); // column 2, second row from the bottom
        }
        EXPECT_EQ(Sent(), c.expected) << c.name;
    }
}

TEST_F(PlayEngineTest, KeyboardSetupUsesTheFirstKeyboardOfEachChannel) {
    struct Case {
        const char* name;
        uint32_t source;
        Strings expected;
    };
    // The order matters to the receiver: controllers 65 and 64 select the bend sensitivity, and
    // only then do 06 and 26 set its value, here 7 semitones.
    const Strings channel3 = {"C3 05",
                              Msg(0xB3, 0x0A, 20),
                              Msg(0xB3, 0x5D, 30),
                              Msg(0xB3, 0x5B, 50),
                              Msg(0xB3, 0x41, 0x7F),
                              Msg(0xB3, 0x05, 12),
                              Msg(0xB3, 0x65, 0),
                              Msg(0xB3, 0x64, 0),
                              Msg(0xB3, 0x06, 7),
                              Msg(0xB3, 0x26, 0)};
    Strings gm = channel3;
    gm.push_back("C4 09");
    // Bank select comes before the program change, since a receiver applies the bank with the next
    // program change. The GM list leaves it out.
    Strings gs = {Msg(0xB3, 0x00, 1), Msg(0xB3, 0x20, 2)};
    gs.insert(gs.end(), channel3.begin(), channel3.end());
    gs.push_back(Msg(0xB4, 0x00, 0));
    gs.push_back(Msg(0xB4, 0x20, 0));
    gs.push_back("C4 09");
    const Case cases[] = {{"GM: no bank select", SRC_GM, gm}, {"GS: bank select", SRC_GS, gs}};
    for (const Case& c : cases) {
        PaletResetAll();
        SetSoundSource(c.source);
        int32_t first = AddTestKeyboard(Plain(3));
        int32_t shared = AddTestKeyboard(Plain(3, 0, 0, 20, 200, 0));
        // Only the sensitivity flag is set, without EF_PITCH_BEND, so channel 4 gets its timbre
        // and no sensitivity messages.
        int32_t other = AddTestKeyboard(Plain(4, EF_BEND_SENS, 0, 20, 400, 0));
        SoundPalet* p = PaletGet(first);
        p->midiInfo.TIMBRE = 5;
        p->midiInfo.BANKSMSB = 1;
        p->midiInfo.BANKSLSB = 2;
        p->midiInfo.PANPOT = 20;
        p->midiInfo.CHORUS = 30;
        p->midiInfo.REVERB = 50;
        p->midiInfo.PORTAMENTO = 12;
        p->midiInfo.PITCHB = 7;
        p->midiInfo.EFONOFF =
            EF_PANPOT | EF_CHORUS | EF_REVERB | EF_PORTAMENTO | EF_PITCH_BEND | EF_BEND_SENS;
        SoundPalet* s = PaletGet(shared);
        s->midiInfo.TIMBRE = 99; // the channel is already set up: never sent
        s->midiInfo.EFONOFF = EF_PANPOT | EF_REVERB;
        PaletGet(other)->midiInfo.TIMBRE = 9; // bend sensitivity needs EF_PITCH_BEND too
        // The port is opened after the sound source has been chosen, because opening is what gives
        // the port its source.
        Reopen();
        EXPECT_EQ(SendKeyboardSetup(testPort), 0) << c.name;
        EXPECT_EQ(Sent(), c.expected) << c.name;
    }
}

TEST_F(PlayEngineTest, KeyboardSetupGoesOnAfterAFailure) {
    int32_t a = AddTestKeyboard(Plain(0));
    int32_t bad = AddTestKeyboard(Plain(0, 0, 0, 20, 200, 0));
    int32_t b = AddTestKeyboard(Plain(1, 0, 0, 20, 400, 0));
    // Set in the record after the keyboard was added, to place a bad entry between two good ones.
    // That shows the setup goes past it to the last keyboard.
    PaletGet(bad)->midiInfo.CHANNEL = 40;
    PaletGet(a)->midiInfo.TIMBRE = 3;
    PaletGet(b)->midiInfo.TIMBRE = 4;
    Open();
    EXPECT_EQ(SendKeyboardSetup(testPort), -1) << "a channel outside 0..15 is a failure";
    EXPECT_EQ(Sent(), (Strings{"C0 03", "C1 04"}));
    // Back on channel 0 this keyboard shares the channel of the first, so from here on it adds no
    // message of its own.
    PaletGet(bad)->midiInfo.CHANNEL = 0;
    CaptureClear();
    CaptureFailSendAt(1, MIDIOUT_ERROR);
    EXPECT_EQ(SendKeyboardSetup(testPort), -1) << "a failed send is a failure";
    EXPECT_EQ(Sent(), (Strings{"C1 04"})) << "the remaining keyboards are still set up";
    CaptureClear();
    // The failure set above hit one send only, so the same call now works and both channels are
    // set up.
    EXPECT_EQ(SendKeyboardSetup(testPort), 0);
    EXPECT_EQ(Sent(), (Strings{"C0 03", "C1 04"}));
}

TEST_F(PlayEngineTest, OpeningResetsTheModuleOfTheChosenKind) {
    for (uint32_t source = SRC_GM; source <= SRC_UNKNOWN; ++source) {
        for (int noReset = 0; noReset <= 1; ++noReset) {
            // The reset goes out while the port is opened, so the port must be closed before the
            // source and the flag are changed.
            ClosePlayPort(&testPort);
            CaptureClear();
            SetSoundSource(source);
            if (noReset)
                SetFlags(NO_RESET);
            else
                ClearFlags(NO_RESET);
            // Opened directly and not through Open(), which would clear the very bytes this test
            // compares.
            ASSERT_EQ(OpenPlayPort(&testPort, nullptr), 0) << "source " << source;
            std::vector<std::vector<uint8_t>> expected;
            if (!noReset) {
                // An entry of length 0 ends the table. The expected bytes come from the same table
                // the program uses, so this part checks which entries are picked and in which
                // order; the literal message at the end of the test checks content.
                for (int r = 0; ResetMessageTable[r].length != 0; ++r) {
                    if (ResetMessageTable[r].selectBit & ResetMaskBySource[source])
                        expected.emplace_back(ResetMessageTable[r].bytes,
                                              ResetMessageTable[r].bytes +
                                                  ResetMessageTable[r].length);
                }
                // If no entry matched a source, an open that sends nothing would pass, so an empty
                // expectation is itself a failure.
                ASSERT_FALSE(expected.empty()) << "source " << source;
            }
            EXPECT_EQ(CaptureBytes(), expected) << "source " << source << " no reset " << noReset;
            EXPECT_EQ(MidiCurrentSource(testPort), source);
        }
    }
    // The GM reset is the standard "GM System On".
    ClosePlayPort(&testPort);
    CaptureClear();
    SetSoundSource(SRC_GM);
    ClearFlags(NO_RESET);
    ASSERT_EQ(OpenPlayPort(&testPort, nullptr), 0);
    EXPECT_EQ(Sent(), Strings{"F0 7E 7F 09 01 F7"});
}

TEST_F(PlayEngineTest, OpeningForgetsTheHeldNoteAndFailuresReportTheirCause) {
    TestKeyboard k = Plain(0);
    int32_t id = AddTestKeyboard(k);
    Open();
    Play(id, 20, 20, 1023);
    ASSERT_EQ(HeldNoteSounding(), 1);
    // The note is still held when the port is closed, so its state would carry over into the new
    // port if opening did not clear it.
    Reopen();
    HeldNote h;
    ASSERT_EQ(GetHeldNote(&h), 0);
    EXPECT_EQ(h.sounding, 0);
    EXPECT_EQ(h.lastKeyboard, 0);
    EXPECT_EQ(h.lastX, 0);
    EXPECT_EQ(h.anchorX, 0);

    // Every failure gives -1; a device that cannot be opened also gives its own error, so the
    // user can be told why (the built-in synthesizer with no audio output gives
    // MIDIOUT_NODRIVER). Any other failure leaves the device's error 0.
    ClosePlayPort(&testPort);
    // A value none of the expected results uses, so an error that was not written shows up at
    // once.
    int deviceError = -7;
    for (int error : {MIDIOUT_ALLOCATED, MIDIOUT_NODRIVER, MIDIOUT_ERROR}) {
        // The failure stays in force for both opens below and is lifted by the call with 0 after
        // the loop. The second open shows that the error pointer may be null.
        CaptureFailOpen(error);
        EXPECT_EQ(OpenPlayPort(&testPort, &deviceError), -1) << "error " << error;
        EXPECT_EQ(deviceError, error);
        EXPECT_EQ(testPort, nullptr) << "error " << error;
        EXPECT_EQ(OpenPlayPort(&testPort, nullptr), -1) << "error " << error << ", not asked for";
    }
    CaptureFailOpen(0);
    SetMidiDevice(device + 5, "none", 4);
    EXPECT_EQ(OpenPlayPort(&testPort, &deviceError), -1) << "no such device";
    EXPECT_EQ(deviceError, MIDIOUT_BADDEVICEID) << "no such device";
    EXPECT_EQ(testPort, nullptr);
    SetMidiDevice(device, "Capture", 7);
    SystemStateStoreRaw(1, 9); // a module kind outside 1..5 read from the settings file
    EXPECT_EQ(OpenPlayPort(&testPort, &deviceError), -1);
    EXPECT_EQ(deviceError, 0) << "the device opened";
    // A device that cannot be opened leaves the port null, but a failure after that point leaves
    // it open. The caller therefore has to look at the port as well as the result.
    EXPECT_NE(testPort, nullptr) << "the port stays open for the caller to close";
    EXPECT_EQ(ClosePlayPort(&testPort), 0);
    EXPECT_EQ(testPort, nullptr);
    SetSoundSource(SRC_GS);
    ClearFlags(NO_RESET);
    // The first message of the reset fails, after the device itself has opened, so the device
    // error stays 0.
    CaptureFailSendAt(1, MIDIOUT_ERROR);
    EXPECT_EQ(OpenPlayPort(&testPort, &deviceError), -1) << "a failed reset";
    EXPECT_EQ(deviceError, 0) << "a failed reset";
    EXPECT_NE(testPort, nullptr);
    EXPECT_EQ(ClosePlayPort(&testPort), 0);
    CaptureFailSendAt(0, 0);
    // The same port and source now open, and the error from the earlier attempts is not left
    // standing.
    EXPECT_EQ(OpenPlayPort(&testPort, &deviceError), 0);
    EXPECT_EQ(deviceError, 0);
    EXPECT_EQ(OpenPlayPort(nullptr, &deviceError), -1);
    EXPECT_EQ(deviceError, 0);
}

TEST_F(PlayEngineTest, ClosingCancelsPendingReleasesAndEmptiesThePort) {
    TestKeyboard k = Plain(8, 0, 0, 10);
    int32_t id = AddTestKeyboard(k);
    Open();
    Play(id, 20, 20, 1023);
    Play(id, 25, 20, 0); // release in 50 ms
    // Taken while the port is open, so that the count one lower afterwards proves the device
    // itself was closed.
    int opened = CaptureOpenCount();
    EXPECT_EQ(ClosePlayPort(&testPort), 0);
    EXPECT_EQ(testPort, nullptr);
    EXPECT_EQ(CaptureOpenCount(), opened - 1);
    // Slots are numbered from 1 to TIMER_SLOT_COUNT inclusive. All are checked, though only slot
    // 9, for channel 8, held a release.
    for (int32_t slot = 1; slot <= TIMER_SLOT_COUNT; ++slot) {
        TimerSlot s;
        ASSERT_EQ(PeekTimerSlot(slot, &s), 0);
        EXPECT_EQ(s.identity, 0u) << "slot " << slot;
    }
    // Runs well past the 50 ms of the release, so a timer that outlived the port would have posted
    // its message by now.
    PumpFor(120);
    EXPECT_EQ(releaseMessagesSeen, 0) << "no release may arrive after the port is gone";
    EXPECT_EQ(ClosePlayPort(&testPort), 0) << "an empty port closes without error";
    EXPECT_EQ(ClosePlayPort(nullptr), -1);
}

} // namespace
