// Randomised pen strokes over keyboards that share channels, with release timers firing between
// samples: no note may go on sounding after the last release, nor after the port is closed. The
// same with up to ten fingers beside the pen, in channel mode and under polyphonic expression,
// lifted, cancelled and cut off in every order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "midi/channel.h"
#include "palet/palet.h"
#include "play/play_engine.h"
#include "play/play_test_support.h"
#include "play/timer_slots.h"
#include "support/capture_device.h"
#include "system/system_state.h"

namespace {

// What a receiving sound module would sound, rebuilt from the bytes it received.
struct Sounding {
    std::set<int> notes[16];

    void Apply(const std::vector<uint8_t>& m) {
        if (m.size() < 3 || m[0] < 0x80 || m[0] >= 0xF0) return;
        int ch = m[0] & 0x0F;
        switch (m[0] & 0xF0) {
        case 0x90:
            if (m[2] != 0)
                notes[ch].insert(m[1]);
            else
                notes[ch].erase(m[1]);
            break;
        case 0x80:
            notes[ch].erase(m[1]);
            break;
        case 0xB0:
            if (m[1] == 0x7B || m[1] == 0x78) notes[ch].clear(); // all notes / sound off
            break;
        }
    }
    std::string Describe() const {
        std::string out;
        for (int ch = 0; ch < 16; ++ch)
            for (int n : notes[ch])
                out += "channel " + std::to_string(ch) + " note " + std::to_string(n) + "; ";
        return out;
    }
};

Sounding FromCapture() {
    Sounding s;
    for (const auto& m : CaptureBytes())
        s.Apply(m);
    return s;
}

// Keyboards over a 1024 x 768 screen: channels 0, 1 and 2 are each shared by two keyboards,
// one keyboard overlaps others, and one has a channel no module has.
const TestKeyboard kLayout[] = {
    {0, 0, 320, 160, 8, 4, 40, 5, PLTOPT_SLIDE, 0, EF_EXPRESSION | EF_PITCH_BEND, 2},
    {320, 0, 320, 160, 8, 4, 48, 1, 0, 0, EF_PITCH_BEND, 1},
    {0, 200, 320, 240, 8, 8, 60, 9, PLTOPT_SLIDE, 1, EF_EXPRESSION, 3},
    {320, 200, 320, 240, 4, 4, 30, 12, 0, 1, 0, 0},
    {640, 0, 200, 400, 5, 10, 20, 3, PLTOPT_SLIDE, 2, EF_EXPRESSION | EF_PITCH_BEND, 2},
    {640, 420, 200, 200, 4, 4, 70, 5, PLTOPT_SLIDE, 17, EF_EXPRESSION, 1},
    {100, 480, 400, 200, 10, 5, 50, 16, PLTOPT_SLIDE, 2, 0, 1},
    {200, 100, 300, 200, 6, 4, 36, 7, PLTOPT_SLIDE, 3, EF_PITCH_BEND, 3},
};

// Seeds from here on use the real timer thread.
constexpr uint32_t kRealTimerSeeds = 20000000u;

class PlayEngineStuckNotesTest : public ::testing::TestWithParam<uint32_t> {
  protected:
    void SetUp() override {
        window = SetUpPlayTest(SRC_GS, false);
        ASSERT_NE(window, nullptr);
        // Seeds from kRealTimerSeeds run the releases on the platform's timer thread, racing the
        // strokes for real; the others on the manual clock, where a seed replays exactly.
        if (!RealTimers()) InstallManualTimers();
        for (const TestKeyboard& k : kLayout)
            ASSERT_NE(AddTestKeyboard(k), 0);
        // A volume-mapped keyboard too: velocities 60..67 bottom to top, notes 60..67.
        SoundPalet* p = PaletGet(3);
        p->PLTOPT = PLTOPT_MAP_VOLUME | PLTOPT_SLIDE;
        p->geometry.ORDER = 2;
        p->noteRange.BASENOTE = 60;
        p->noteRange.topNote = 67;
        p->volumeRange.BASEVOL = 60;
        p->volumeRange.MAXVOL = 67;
        ASSERT_EQ(PaletRecompute(3), 0);
        ASSERT_EQ(OpenPlayPort(&testPort, nullptr), 0);
        SendKeyboardSetup(testPort);
        CaptureClear();
    }
    static bool RealTimers() { return GetParam() >= kRealTimerSeeds; }
    void TearDown() override { TearDownPlayTest(window); }

    // One sample as the play mode controller makes it: hit test, then the engine.
    void Sample(int32_t x, int32_t y, uint32_t pressure, uint32_t source = INPUT_PEN) {
        x = std::clamp(x, -20, 1043);
        y = std::clamp(y, -20, 787);
        lastX = x;
        lastY = y;
        const InputSample sample{x, y, pressure, 0, 0, 0, source};
        PlayPoint(window, testPort, PaletHitTest((int16_t)x, (int16_t)y), &sample);
    }

    // Moves a point near a keyboard's right or bottom border line onto it: hit-testing counts
    // that line to the keyboard, but it lies in no cell.
    static void SnapToBorder(int32_t* x, int32_t* y) {
        for (const TestKeyboard& k : kLayout) {
            int32_t right = k.x + k.width, bottom = k.y + k.height;
            bool inY = *y >= k.y && *y <= bottom, inX = *x >= k.x && *x <= right;
            if (inY && *x > right - 30 && *x < right + 30)
                *x = right;
            else if (inX && *y > bottom - 30 && *y < bottom + 30)
                *y = bottom;
            else
                continue;
            return;
        }
    }

    // A stroke: the pen comes down somewhere, wanders with pressure that sometimes drops below
    // the threshold, and lifts. Posted messages are delivered now and then in between.
    void Stroke(std::mt19937& rng, bool lift) {
        auto pick = [&rng](int lo, int hi) {
            return std::uniform_int_distribution<int>(lo, hi)(rng);
        };
        bool mouse = pick(0, 9) == 0;
        int32_t x = pick(0, 1023), y = pick(0, 767);
        int samples = pick(1, 40);
        for (int i = 0; i < samples; ++i) {
            uint32_t pressure;
            if (mouse)
                pressure = pick(0, 19) == 0 ? 0u : (uint32_t)INPUT_PRESSURE_MAX;
            else
                pressure = pick(0, 9) == 0 ? (uint32_t)pick(0, 29) : (uint32_t)pick(30, 1200);
            Sample(x, y, pressure, mouse ? INPUT_MOUSE : INPUT_PEN);
            if (pick(0, 2) == 0) WindowDispatchPosted();
            if (pick(0, 19) == 0) ElapseFor((uint32_t)pick(1, 2));
            int step = pick(0, 4) == 0 ? 0 : 25;
            x += pick(-step, step);
            y += pick(-step, step);
            if (pick(0, 5) == 0) SnapToBorder(&x, &y);
        }
        if (!lift) return;
        Sample(x, y, 0);
        // Hovering between strokes: not pressed, only moves the remembered point.
        for (int i = pick(0, 3); i > 0; --i)
            Sample(pick(0, 1023), pick(0, 767), pick(0, 29));
        if (pick(0, 4) == 0) ElapseFor((uint32_t)pick(1, 5));
        WindowDispatchPosted();
    }

    // Longest release: RELTIME 3 times a step of at most about 80 pixels, plus margin.
    void WaitForReleases() { PumpFor(600); }

    void ExpectSilence(const std::string& when) {
        Sounding s = FromCapture();
        EXPECT_EQ(s.Describe(), "") << when << ", seed " << GetParam();
        for (uint32_t ch = 0; ch < 16; ++ch)
            EXPECT_EQ(MidiSoundingNote(testPort, ch), -1) << when << ", channel " << ch;
        EXPECT_EQ(HeldNoteSounding(), 0) << when;
        EXPECT_EQ(SoundingStrokes(), 0) << when;
        for (int32_t slot = 1; slot <= TIMER_SLOT_COUNT; ++slot) {
            TimerSlot t;
            ASSERT_EQ(PeekTimerSlot(slot, &t), 0);
            EXPECT_EQ(t.identity, 0u) << when << ", slot " << slot;
        }
    }

    // Opens the port again with polyphonic expression on (mpe 1) or off.
    void UseMode(int mpe) {
        ClosePlayPort(&testPort);
        const MpeSettings settings{mpe, 15, 48, MPE_TIMBRE_POSITION, 1};
        ASSERT_EQ(SetMpeSettings(&settings), 0);
        ASSERT_EQ(OpenPlayPort(&testPort, nullptr), 0);
        SendKeyboardSetup(testPort);
        CaptureClear();
    }

    // One sample of finger (its touch id is any number the toolkit gives).
    void Finger(uint32_t finger, int32_t x, int32_t y, uint32_t pressure, uint32_t flags) {
        x = std::clamp(x, -20, 1043);
        y = std::clamp(y, -20, 787);
        InputSample sample{x, y, pressure, 0, 0, 0, INPUT_TOUCH};
        sample.stroke = 7000 + finger * 13;
        sample.flags = flags;
        PlayPoint(window, testPort, PaletHitTest((int16_t)x, (int16_t)y), &sample);
    }

    Window window = nullptr;
    int32_t lastX = 0, lastY = 0;
};

// Where each finger is, and whether it is down.
struct Fingers {
    bool down[PLAY_TOUCH_STROKES] = {};
    int32_t x[PLAY_TOUCH_STROKES] = {}, y[PLAY_TOUCH_STROKES] = {};
};

TEST_P(PlayEngineStuckNotesTest, NothingSoundsAfterTheLastRelease) {
    std::mt19937 rng(GetParam());
    const int strokes = 160;
    for (int s = 1; s <= strokes; ++s) {
        Stroke(rng, true);
        if (s % 80 == 0) {
            WaitForReleases();
            ExpectSilence("after stroke " + std::to_string(s));
        }
    }
    WaitForReleases();
    ExpectSilence("after the last stroke");
    EXPECT_GT(releaseMessagesSeen, 0) << "timed releases took part";
    // Something was played on every usable channel of the layout.
    std::set<int> played;
    for (const auto& m : CaptureBytes())
        if ((m[0] & 0xF0) == 0x90) played.insert(m[0] & 0x0F);
    EXPECT_EQ(played, (std::set<int>{0, 1, 2, 3})) << "seed " << GetParam();
}

TEST_P(PlayEngineStuckNotesTest, NothingSoundsAfterClosingMidStroke) {
    std::mt19937 rng(GetParam() * 7919u);
    for (int s = 0; s < 40; ++s)
        Stroke(rng, true);
    // Leave the pen down in a stroke with releases still pending, then close the port.
    Stroke(rng, false);
    ASSERT_EQ(ClosePlayPort(&testPort), 0);
    Sounding afterClose = FromCapture();
    EXPECT_EQ(afterClose.Describe(), "") << "seed " << GetParam();
    size_t sentAtClose = CaptureBytes().size();
    int seenAtClose = releaseMessagesSeen;
    PumpFor(300);
    EXPECT_EQ(CaptureBytes().size(), sentAtClose) << "nothing is sent after the close";
    // Only messages posted before the close may still be delivered; none arrive later.
    int seenAfterPump = releaseMessagesSeen;
    PumpFor(100);
    EXPECT_EQ(releaseMessagesSeen, seenAfterPump);
    EXPECT_GE(seenAfterPump, seenAtClose);
    // Opening again starts from silence and plays normally.
    ASSERT_EQ(OpenPlayPort(&testPort, nullptr), 0);
    CaptureClear();
    for (int s = 0; s < 20; ++s)
        Stroke(rng, true);
    WaitForReleases();
    ExpectSilence("after reopening");
}

// Up to ten fingers and the pen at once, in both modes: fingers come down, wander with their
// pressure, lift, are cancelled by the toolkit or cut off by modal work, while releases fire in
// between; once all have lifted and the releases are due, nothing sounds.
TEST_P(PlayEngineStuckNotesTest, NothingSoundsAfterManyStrokesAtOnce) {
    std::mt19937 rng(GetParam() * 104729u);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int rounds = RealTimers() ? 1 : 3; // each round awaits its releases in real time
    for (int mpe = 0; mpe < 2; ++mpe) {
        UseMode(mpe);
        Fingers f;
        int32_t mostAtOnce = 0;
        for (int round = 1; round <= rounds; ++round) {
            for (int action = 0; action < 400; ++action) {
                int i = pick(0, PLAY_TOUCH_STROKES - 1);
                int roll = pick(0, 999);
                if (roll < 660) { // a finger's sample, when it fits the finger's state
                    if (roll < 100 && !f.down[i]) {
                        f.down[i] = true;
                        f.x[i] = pick(0, 1023);
                        f.y[i] = pick(0, 767);
                        Finger((uint32_t)i, f.x[i], f.y[i], (uint32_t)pick(0, 1023),
                               INPUT_FLAG_BEGIN);
                    } else if (roll >= 100 && roll < 600 && f.down[i]) {
                        f.x[i] += pick(-25, 25);
                        f.y[i] += pick(-25, 25);
                        uint32_t pressure =
                            pick(0, 9) == 0 ? (uint32_t)pick(0, 29) : (uint32_t)pick(30, 1023);
                        Finger((uint32_t)i, f.x[i], f.y[i], pressure, 0);
                    } else if (roll >= 600 && f.down[i]) {
                        f.down[i] = false;
                        Finger((uint32_t)i, f.x[i] + pick(-9, 9), f.y[i], 0, INPUT_FLAG_END);
                    }
                } else if (roll < 663) {
                    // The toolkit ends the sequence: the fingers still down are heard no more.
                    Finger(0, 0, 0, 0, INPUT_FLAG_CANCEL);
                    for (bool& down : f.down)
                        down = false;
                } else if (roll < 665) {
                    EndHeldNote(testPort); // fingers still down play nothing until they lift
                } else if (roll < 900) {
                    Sample(lastX + pick(-25, 25), lastY + pick(-25, 25),
                           pick(0, 5) == 0 ? 0u : (uint32_t)pick(0, 1023));
                } else if (roll < 950) {
                    WindowDispatchPosted();
                } else {
                    ElapseFor((uint32_t)pick(1, 3));
                }
                mostAtOnce = std::max(mostAtOnce, SoundingStrokes());
            }
            for (int i = 0; i < PLAY_TOUCH_STROKES; ++i) {
                if (!f.down[i]) continue;
                f.down[i] = false;
                Finger((uint32_t)i, f.x[i], f.y[i], 0, INPUT_FLAG_END);
            }
            Sample(lastX, lastY, 0);
            WaitForReleases();
            ExpectSilence(std::string(mpe ? "polyphonic expression" : "channel mode") + ", round " +
                          std::to_string(round));
        }
        EXPECT_GE(mostAtOnce, 4) << "strokes sounded together, seed " << GetParam();
    }
}

// Four fingers and the pen on keyboards that share channels, ended in every order of the
// fingers: each lifted in turn, the last two cancelled by the toolkit, or all cut off after the
// first; in both modes nothing sounds once the releases are due.
TEST_P(PlayEngineStuckNotesTest, NothingSoundsWhateverOrderFingersEndIn) {
    // 144 endings, each awaiting its releases: on the manual clock only.
    if (RealTimers()) GTEST_SKIP() << "the real timer thread races the strokes in the other tests";
    std::mt19937 rng(GetParam() * 7u + 1u);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int mpe = 0; mpe < 2; ++mpe) {
        UseMode(mpe);
        for (int ending = 0; ending < 3; ++ending) {
            std::vector<int> order = {0, 1, 2, 3};
            do {
                Fingers f;
                for (int i = 0; i < 4; ++i) {
                    f.x[i] = pick(0, 840);
                    f.y[i] = pick(0, 700);
                    Finger((uint32_t)i, f.x[i], f.y[i], 800, INPUT_FLAG_BEGIN);
                }
                Sample(pick(0, 840), pick(0, 700), 900);
                for (int step = 0; step < 6; ++step)
                    for (int i = 0; i < 4; ++i) {
                        f.x[i] += pick(-20, 20);
                        Finger((uint32_t)i, f.x[i], f.y[i], (uint32_t)pick(30, 1023), 0);
                    }
                for (size_t n = 0; n < order.size(); ++n) {
                    int i = order[n];
                    if (ending == 1 && n == 2) {
                        Finger(0, 0, 0, 0, INPUT_FLAG_CANCEL);
                        break;
                    }
                    if (ending == 2 && n == 1) {
                        EndHeldNote(testPort);
                        break;
                    }
                    Finger((uint32_t)i, f.x[i] + pick(0, 9), f.y[i], 0, INPUT_FLAG_END);
                    if (n == 1) Sample(lastX + 3, lastY, 0);
                }
                // Fingers cut off and lifted later play nothing more.
                for (int i = 0; i < 4; ++i)
                    Finger((uint32_t)i, f.x[i], f.y[i], 0, INPUT_FLAG_END);
                Sample(lastX, lastY, 0);
                WaitForReleases();
                std::string when = std::string(mpe ? "polyphonic expression" : "channel mode") +
                                   ", ending " + std::to_string(ending) + ", order ";
                for (int i : order)
                    when += std::to_string(i);
                ExpectSilence(when);
                if (HasFailure()) return;
            } while (std::next_permutation(order.begin(), order.end()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PlayEngineSeeds, PlayEngineStuckNotesTest,
                         ::testing::Values(1u, 2u, 3u, 20261218u));

} // namespace
