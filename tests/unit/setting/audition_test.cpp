// The audition of the keyboard settings dialog, byte for byte on the capture device, with the
// step timer on a clock the test moves: the scale, restarting, stopping, GM, a busy device, the
// keys that start it, and play mode's port lent and given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/flow_harness.h"
#include "app/main_window.h"
#include "app/start_menu.h"
#include "midi/channel.h"
#include "palet/palet.h"
#include "platform/dialog.h"
#include "platform/midi.h"
#include "platform/test_hooks.h"
#include "play/play_engine.h"
#include "play/play_mode.h"
#include "play/play_test_support.h"
#include "play/timer_slots.h"
#include "setting/audition.h"
#include "settings_dialog_script.h"
#include "support/capture_device.h"

namespace {

// Builds the text that captured messages are compared with: upper-case hexadecimal, two digits a
// byte, one space between. Hex(0x82, 64, 0) gives "82 40 00". The values are not masked, so a
// caller must pass bytes; a larger value would print more digits and match nothing.
std::string Hex(uint32_t status, uint32_t a, uint32_t b) {
    char text[16];
    snprintf(text, sizeof text, "%02X %02X %02X", status, a, b);
    return text;
}
// The form for messages with a single data byte, such as a program change: Hex(0xC2, 5) gives "C2
// 05".
std::string Hex(uint32_t status, uint32_t a) {
    char text[16];
    snprintf(text, sizeof text, "%02X %02X", status, a);
    return text;
}

// What arrived since the last look.
std::vector<std::string> Take() {
    // The messages are copied before the device is cleared, so each call returns just what came
    // since the previous clearing. The tests rely on this to cut the output into time windows.
    std::vector<std::string> got = HexMessages(CaptureBytes());
    CaptureClear();
    return got;
}

// Shared ground for the tests that run the dialog outside play mode: one keyboard with known MIDI
// settings, a capture device chosen as the MIDI output, and timers that move only when a test
// pumps them.
class AuditionTest : public SettingsDialogTest {
  protected:
    // The order matters: the capture device must exist before its index can be chosen as the
    // output. The keyboard's channel 2, program 5 and bank 0/0 are what kStartOnChannel2 spells
    // out, so a change here must be made there too.
    void SetUp() override {
        SettingsDialogTest::SetUp();
        device = CaptureInstall();
        ASSERT_GE(device, 0);
        ASSERT_EQ(SetMidiDevice(device, "Capture", sizeof "Capture"), 0);
        InstallManualTimers();
        id = NoteKeyboard(800, 600, 8, 8, 0);
        SetMidi(id, [](PaletMidiInfo& m) {
            m.CHANNEL = 2;
            m.TIMBRE = 5;
            m.BANKSMSB = 0;
            m.BANKSLSB = 0;
        });
    }
    // Undoes SetUp in reverse. The audition is closed first, while the device its port may be open
    // on is still installed.
    void TearDown() override {
        AuditionClose();
        UninstallManualTimers();
        CaptureUninstall();
        SettingsDialogTest::TearDown();
    }
    // The dialog with its own port, as setting mode runs it.
    int Run(std::vector<SettingsStep> steps) {
        // The result of opening is kept rather than asserted, because the busy-device test expects
        // -1 and the script has to run all the same.
        opened = AuditionOpen();
        int result = RunSettingsScript(window, id, std::move(steps));
        AuditionClose();
        return result;
    }

    int device = -1;
    int32_t id = 0;
    // Starts at -2, which is neither success (0) nor the refusal a busy device gives (-1), so a
    // test that forgot to call Run could not pass its check by chance.
    int opened = -2;
};

// Bank select MSB and LSB (controllers 0 and 32), program 5, then note 60 at velocity 100, with
// channel 2 in the low half of each status byte. The order counts: a bank select takes effect with
// the program change that follows it.
const std::vector<std::string> kStartOnChannel2 = {"B2 00 00", "B2 20 00", "C2 05", "92 3C 64"};

TEST_F(AuditionTest, TheScaleSoundsTwoHundredMillisecondsANoteAndEndsAfterSeventyTwo) {
    std::vector<std::vector<std::string>> steps;
    std::vector<std::string> started, early, after;
    // A failing ASSERT inside a step leaves only that lambda. The cancel step still follows, so
    // the dialog closes and the test can go on to its checks.
    int result = Run({[&](Window dialog) {
                          Take();
                          ASSERT_EQ(DialogClick(dialog, IDC_KS_AUDITION), 0);
                          started = Take();
                          // Each step is waited for in two parts, all but the last millisecond and
                          // then that one. A note that comes too soon lands in early, and one that
                          // comes too late is absent from its entry in steps, so both edges of the
                          // interval are checked.
                          for (uint32_t i = 1; i <= AUDITION_NOTES; i++) {
                              PumpFor(AUDITION_STEP_MS - 1);
                              std::vector<std::string> before = Take();
                              early.insert(early.end(), before.begin(), before.end());
                              PumpFor(1);
                              steps.push_back(Take());
                          }
                          // A long wait after the last step shows that the timer has stopped: a
                          // scale that looped or ticked once more would leave something in after.
                          PumpFor(2000);
                          after = Take();
                      },
                      ClickStep(IDC_KS_CANCEL)});
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(started, kStartOnChannel2);
    EXPECT_TRUE(early.empty()) << "nothing before a step is due";
    // Asserted, not just expected, since the loop indexes steps by note number and back() needs at
    // least one entry.
    ASSERT_EQ(steps.size(), (size_t)AUDITION_NOTES);
    // Entry i - 1 is the i-th tick: the old note ends first, then the next begins. For i = 1 that
    // is "82 3C 00" and "92 3E 64". The loop stops one short because the last tick has no note to
    // start.
    for (uint32_t i = 1; i < AUDITION_NOTES; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i - 1], (std::vector<std::string>{Hex(0x82, AuditionScale[i - 1], 0),
                                                          Hex(0x92, AuditionScale[i], 100)}));
    }
    EXPECT_EQ(steps.back(), std::vector<std::string>{Hex(0x82, 72, 0)}) << "only the note off";
    EXPECT_TRUE(after.empty());
}

TEST_F(AuditionTest, ASecondPressEndsTheSoundingNoteAndStartsAgainFromSixty) {
    std::vector<std::string> again, next;
    Run({[&](Window dialog) {
             ASSERT_EQ(DialogClick(dialog, IDC_KS_AUDITION), 0);
             PumpFor(2 * AUDITION_STEP_MS); // note 64 sounds
             Take();
             ASSERT_EQ(DialogClick(dialog, IDC_KS_AUDITION), 0);
             again = Take();
             PumpFor(AUDITION_STEP_MS);
             next = Take();
         },
         ClickStep(IDC_KS_CANCEL)});
    // The restart is expected to send everything a first press sends, bank and program included,
    // but only after the sounding 64 has been ended; otherwise that note would hang.
    std::vector<std::string> want = {Hex(0x82, 64, 0)};
    want.insert(want.end(), kStartOnChannel2.begin(), kStartOnChannel2.end());
    EXPECT_EQ(again, want);
    // Exactly one pair of messages after one interval also shows that the first press left no
    // second timer running beside the new one.
    EXPECT_EQ(next, (std::vector<std::string>{Hex(0x82, 60, 0), Hex(0x92, 62, 100)}));
}

// The scale steps on a timer of its own: a note release of channel 0 armed meanwhile (the
// release timer of that channel) neither stops the scale nor is taken for one of its steps.
TEST_F(AuditionTest, AReleaseOfChannelZeroArmedMeanwhileLeavesTheScaleStepping) {
    std::vector<std::string> next;
    // Copies of the two slots, taken while both timers are armed. They are compared after the
    // dialog has closed, when the slots themselves may have changed.
    TimerSlot step{}, release{};
    Window stepsTo = nullptr;
    // The release needs a window of its own, so that the test can tell by the window which timer
    // belongs to whom.
    Window releases =
        WindowCreateVirtual([](Window, uint32_t, WParam, LParam) -> LResult { return 0; });
    Run({[&](Window dialog) {
             stepsTo = dialog;
             ASSERT_EQ(DialogClick(dialog, IDC_KS_AUDITION), 0);
             PumpFor(50);
             Take();
             // What the engine does when a note of channel 0 is lifted: slot 1, UM_RELEASE_TIMER.
             ASSERT_EQ(StartSlotTimer(1, 500, releases, UM_RELEASE_TIMER, 0, 7), 0);
             PeekTimerSlot(AUDITION_TIMER_SLOT, &step);
             PeekTimerSlot(1, &release);
             // Completes the interval begun by the press: 50 ms have passed, so the rest brings
             // the first step due. The release was armed for 500 ms at that point and must not
             // shift it.
             PumpFor(AUDITION_STEP_MS - 50);
             next = Take();
         },
         ClickStep(IDC_KS_CANCEL)});
    // The timer is cancelled before its window is destroyed, because the slot still names that
    // window as the receiver.
    CancelSlotTimer(1);
    WindowDestroyVirtual(releases);
    EXPECT_EQ(next, (std::vector<std::string>{Hex(0x82, 60, 0), Hex(0x92, 62, 100)}))
        << "the second note came on time";
    EXPECT_GT(AUDITION_TIMER_SLOT, 16) << "not a release slot (1..16)";
    EXPECT_EQ(step.message, (uint32_t)UM_AUDITION_STEP);
    EXPECT_NE(step.message, (uint32_t)UM_RELEASE_TIMER);
    EXPECT_EQ(step.window, stepsTo) << "the step goes to the dialog";
    EXPECT_EQ(release.window, releases) << "the release keeps its own slot";
    EXPECT_EQ(release.message, (uint32_t)UM_RELEASE_TIMER);
}

TEST_F(AuditionTest, ChangingAFieldStopsTheScaleWithANoteOffOnItsChannel) {
    std::vector<std::string> stopped, after;
    Run({[&](Window dialog) {
             ASSERT_EQ(DialogClick(dialog, IDC_KS_AUDITION), 0);
             PumpFor(AUDITION_STEP_MS); // note 62 sounds
             Take();
             // Even a change of the channel ends the note on the channel that sounds.
             ASSERT_EQ(DialogType(dialog, IDC_KS_CHANNEL, "9"), 0);
             // Read with no time moved, so the note off must come from the edit itself and not
             // from a later step.
             stopped = Take();
             PumpFor(2000);
             after = Take();
         },
         ClickStep(IDC_KS_CANCEL)});
    EXPECT_EQ(stopped, std::vector<std::string>{Hex(0x82, 62, 0)});
    EXPECT_TRUE(after.empty());
}

TEST_F(AuditionTest, WithGmNoBankSelectIsSent) {
    // Set before the dialog runs. The start then shrinks from four messages to two, the program
    // change and the note on.
    SetSoundSource(SRC_GM);
    std::vector<std::string> started;
    Run({[&](Window dialog) {
             Take();
             ASSERT_EQ(DialogClick(dialog, IDC_KS_AUDITION), 0);
             started = Take();
         },
         ClickStep(IDC_KS_CANCEL)});
    EXPECT_EQ(started, (std::vector<std::string>{Hex(0xC2, 5), Hex(0x92, 60, 100)}));
}

TEST_F(AuditionTest, ABusyDeviceLeavesTheDialogSilentButWorking) {
    // The failure must be set up before Run, which is where the port is opened. Without a port the
    // press has nothing to send on, yet the program typed afterwards must still be stored by OK.
    CaptureFailOpen(MIDIOUT_ALLOCATED);
    int result = Run({ClickStep(IDC_KS_AUDITION), [&](Window) { PumpFor(2000); },
                      TypeStep(IDC_KS_PROGRAM, "17"), ClickStep(IDC_KS_OK)});
    EXPECT_EQ(opened, -1);
    EXPECT_EQ(AuditionPort(), nullptr);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Midi(id).TIMBRE, 17u);
    EXPECT_TRUE(CaptureBytes().empty());
}

TEST_F(AuditionTest, EnterSpaceAndDoubleClicksStartItOnlyWhereTheyShould) {
    struct Case {
        const char* what;
        int32_t control;
        uint32_t key; // 0: a double click
        bool sounds;
        int result; // after ｷｬﾝｾﾙ, unless the key pressed OK
    };
    // The fields and label that concern the sound start the scale by key or double click. The
    // release field stands for the rest: there Enter keeps its usual meaning and closes the dialog
    // with result 1.
    const Case cases[] = {
        {"Enter in the program field", IDC_KS_PROGRAM, VK_RETURN, true, 2},
        {"Space in the bank LSB field", IDC_KS_BANK_LSB, VK_SPACE, true, 2},
        {"Enter on the audition button", IDC_KS_AUDITION, VK_RETURN, true, 2},
        {"a double click in the bank MSB field", IDC_KS_BANK_MSB, 0, true, 2},
        {"a double click on the program label", IDC_KS_PROGRAM_LABEL, 0, true, 2},
        {"Enter in the release field presses OK", IDC_KS_RELEASE, VK_RETURN, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaptureClear();
        std::vector<std::string> got;
        std::vector<SettingsStep> steps = {[&](Window dialog) {
            Take();
            if (c.key != 0) {
                ASSERT_EQ(DialogSetFocus(dialog, c.control), 0);
                ASSERT_EQ(DialogKey(dialog, c.key), 0);
            } else {
                ASSERT_EQ(DialogDoubleClick(dialog, c.control), 0);
            }
        }};
        // While the dialog stays open, its output is taken before the cancel step, so that nothing
        // sent on closing is mixed in. When Enter pressed OK, no further step would run, so the
        // output is read after Run instead.
        if (c.result == 2) {
            steps.push_back([&](Window) { got = Take(); });
            steps.push_back(ClickStep(IDC_KS_CANCEL));
        }
        EXPECT_EQ(Run(steps), c.result);
        if (c.result == 1) got = Take();
        // The scale counts as started when the last message is the note on for 60. The empty check
        // comes first because back() must not be called on an empty vector.
        EXPECT_EQ(!got.empty() && got.back() == Hex(0x92, 60, 100), c.sounds);
    }
}

// Play mode lends its port: the scale sounds there, and afterwards no note sounds and every
// keyboard's set-up has been sent again.
TEST(AuditionPlayMode, SoundsOnPlayModesPortAndTheSetUpIsSentAgainAfterwards) {
    AuditionReset();
    KeyboardSettingsReset();
    InstallManualTimers();
    {
        // The harness lives in a block of its own, so that play mode is torn down before the
        // manual timers are removed and the settings are reset.
        FlowHarness h;
        h.dialogSteps = {ChoosePlayMode(8), Click(IDC_START_PLAY)}; // the guitar sample
        ASSERT_NE(h.Start(), nullptr);
        h.Pump();
        ASSERT_EQ(MainWindowMode(), MODE_PLAY);
        int32_t ids[PALET_MAX];
        ASSERT_GT(PaletListIds(ids, PALET_MAX), 0);
        PaletGeometry g{};
        ASSERT_EQ(PaletGetGeometry(ids[0], &g), 0);
        PaletMidiInfo info{};
        ASSERT_EQ(PaletGetMidiInfo(ids[0], &info), 0);
        MidiPort playPort = PlayModePort();
        ASSERT_NE(playPort, nullptr);

        std::vector<std::string> scale;
        int openDuring = -1;
        MidiPort auditionPort = nullptr;
        // The menu choice and the dialog's steps are queued ahead, because the right click below
        // runs the menu and the whole dialog before it returns.
        h.menuChoices = {PLAY_MENU_SETTINGS};
        h.dialogSteps = {[&](Window dialog, int32_t templateId) {
                             ASSERT_EQ(templateId, KEYBOARD_SETTINGS_DIALOG);
                             auditionPort = AuditionPort();
                             openDuring = CaptureOpenCount();
                             CaptureClear();
                             DialogClick(dialog, IDC_KS_AUDITION);
                             // The press starts 60 and the three intervals bring 62, 64 and one
                             // note more, so the three notes looked for are certain to have begun.
                             PumpFor(3 * AUDITION_STEP_MS);
                             scale = HexMessages(CaptureBytes());
                             // Cleared while the dialog is still open, so what is read after the
                             // right click is only what closing it caused.
                             CaptureClear();
                         },
                         Click(IDC_KS_CANCEL)};
        h.RightClick(g.SX + 1, g.SY + 1);
        ASSERT_EQ(h.dialogsShown.back(), KEYBOARD_SETTINGS_DIALOG);
        EXPECT_EQ(auditionPort, playPort);
        EXPECT_EQ(openDuring, 1) << "no port of the audition's own";
        for (uint32_t note : {60u, 62u, 64u})
            EXPECT_NE(std::find(scale.begin(), scale.end(), Hex(0x90 | info.CHANNEL, note, 100)),
                      scale.end())
                << "note " << note << " on the keyboard's channel";
        std::vector<std::string> afterDialog = HexMessages(CaptureBytes());
        for (uint32_t ch = 0; ch < MIDI_CHANNELS; ch++)
            EXPECT_EQ(MidiSoundingNote(playPort, ch), -1) << "channel " << ch;
        EXPECT_EQ(AuditionPort(), nullptr);
        // The set-up, as play mode sends it, ends what went out after the dialog.
        CaptureClear();
        // The expected bytes are not written out but obtained by sending the set-up once more.
        // With 10 messages after the dialog and a set-up of 8, the last 8 must match; the size
        // check before the comparison keeps the iterator from running off the front.
        ASSERT_EQ(SendKeyboardSetup(PlayModePort()), 0);
        std::vector<std::string> setup = HexMessages(CaptureBytes());
        ASSERT_FALSE(setup.empty());
        ASSERT_GE(afterDialog.size(), setup.size());
        EXPECT_EQ(
            std::vector<std::string>(afterDialog.end() - (long)setup.size(), afterDialog.end()),
            setup);
        EXPECT_EQ(IsPlayInputEnabled(), 1);
    }
    UninstallManualTimers();
    KeyboardSettingsReset();
    AuditionReset();
}

// 適用 restarts play mode, which opens its port anew while the dialog stays open: the audition
// follows it to the new port and never sends to the closed one.
TEST(AuditionPlayMode, AfterApplyTheAuditionSoundsOnThePortPlayModeOpenedAgain) {
    AuditionReset();
    KeyboardSettingsReset();
    InstallManualTimers();
    {
        FlowHarness h;
        h.dialogSteps = {ChoosePlayMode(8), Click(IDC_START_PLAY)};
        ASSERT_NE(h.Start(), nullptr);
        h.Pump();
        ASSERT_EQ(MainWindowMode(), MODE_PLAY);
        int32_t ids[PALET_MAX];
        ASSERT_GT(PaletListIds(ids, PALET_MAX), 0);
        PaletGeometry g{};
        ASSERT_EQ(PaletGetGeometry(ids[0], &g), 0);
        const int openingsBefore = CaptureOpenTotal();
        // Both begin at -1, so a step that never ran, or a note that never came, fails the
        // comparisons below.
        int openingsAfterApply = -1, noteHandle = -1;
        h.menuChoices = {PLAY_MENU_SETTINGS};
        h.dialogSteps = {Click(IDC_KS_APPLY),
                         [&](Window dialog, int32_t) {
                             // Read inside the dialog, straight after 適用, because OK may open the
                             // port again and would then blur the count.
                             openingsAfterApply = CaptureOpenTotal();
                             CaptureClear();
                             DialogClick(dialog, IDC_KS_AUDITION);
                             // Looks for note 60 starting on whatever channel the keyboard has.
                             // The size is tested first so that the bytes may be indexed; masking
                             // with 0xF0 drops the channel, so 0x92 passes as 0x90.
                             for (const CapturedMessage& m : CaptureMessages())
                                 if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 &&
                                     m.bytes[1] == 60)
                                     noteHandle = m.handle;
                         },
                         Click(IDC_KS_OK)};
        h.RightClick(g.SX + 1, g.SY + 1);
        EXPECT_EQ(openingsAfterApply, openingsBefore + 1) << "適用 reopened play mode's port";
        // Relies on the capture device numbering its handles by opening: the handle of the latest
        // opening equals the total so far.
        EXPECT_EQ(noteHandle, openingsAfterApply) << "the scale went to the new opening";
        EXPECT_EQ(MainWindowMode(), MODE_PLAY);
        EXPECT_NE(PlayModePort(), nullptr);
    }
    UninstallManualTimers();
    KeyboardSettingsReset();
    AuditionReset();
}

} // namespace
