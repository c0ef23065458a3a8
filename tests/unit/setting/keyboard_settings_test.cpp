// The keyboard settings dialog, headless: the live rules of its number fields, the check boxes,
// the arrangement switch, storing with its messages, and the ways out with their results.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "palet/palet.h"
#include "platform/colour_dialog.h"
#include "platform/dialog.h"
#include "platform/prompt.h"
#include "platform/surface.h"
#include "platform/test_hooks.h"
#include "setting/keyboard_settings.h"
#include "settings_dialog_script.h"
#include "support/test_support.h"
#include "system/system_state.h"

namespace {

// The adjacent literals join into one string, which is compared whole with the recorded prompt, so
// a change to the dialog's wording has to be repeated here.
const char* const kSharedText =
    "同じチャンネルを利用する他の鍵盤の設定を変更しました。(共存できない"
    "パラメータに食い違いがありました。)";

// A field's own range holds while the user types; a rule that changes another field waits until
// the value is complete (here: the field is left).
TEST_F(SettingsDialogTest, NumberFieldsFollowTheirRulesWhileTypingAndOnceLeft) {
    // Pairs of control id and shown text. The vectors are compared element by element, so the
    // order of the pairs counts as well as their contents.
    typedef std::vector<std::pair<int32_t, std::string>> Shown;
    // A case picks its keyboard through cols alone: any value but 0 builds the note-only grid from
    // height, cols, rows and base, while 0 builds the mapped one from low and high and leaves the
    // others unread.
    struct Case {
        const char* what;
        int32_t height;      // keyboard height in pixels (width 800)
        uint32_t cols, rows; // note-only grid, or 0 for the mapped keyboard below
        uint32_t base;       // lowest note
        uint32_t low, high;  // mapped keyboard: note range
        int32_t field;       // the field typed into
        const char* typed;
        // Both lists name just the fields the case cares about; a field missing from them is not
        // looked at.
        Shown typing; // fields right after the typing
        Shown left;   // and once the field is left
    };
    // Rules within one field give the same text in both lists, while rules between two fields give
    // different ones. Worked limits: 8 columns from note 60 allow (128 - 60) / 8 = 8 rows, so 12
    // becomes 8. At a height of 10 pixels 128 / 8 = 16 rows would fit the notes, but the height
    // caps them at 10. An 8 x 8 grid covers 64 notes, so its lowest note may reach 128 - 64 = 64.
    const Case cases[] = {
        {"rows 0 become 1",
         600,
         8,
         16,
         0,
         0,
         0,
         IDC_KS_ROWS,
         "0",
         {{IDC_KS_ROWS, "1"}},
         {{IDC_KS_ROWS, "1"}}},
        {"rows above (128 - lowest) / columns become that maximum",
         600,
         8,
         4,
         60,
         0,
         0,
         IDC_KS_ROWS,
         "12",
         {{IDC_KS_ROWS, "8"}},
         {{IDC_KS_ROWS, "8"}}},
        {"rows above the height in pixels become the height",
         10,
         8,
         1,
         0,
         0,
         0,
         IDC_KS_ROWS,
         "12",
         {{IDC_KS_ROWS, "10"}},
         {{IDC_KS_ROWS, "10"}}},
        {"columns above (128 - lowest) / rows become that maximum",
         600,
         8,
         8,
         0,
         0,
         0,
         IDC_KS_COLS,
         "20",
         {{IDC_KS_COLS, "16"}},
         {{IDC_KS_COLS, "16"}}},
        {"columns 0 become 1",
         600,
         8,
         16,
         0,
         0,
         0,
         IDC_KS_COLS,
         "0",
         {{IDC_KS_COLS, "1"}},
         {{IDC_KS_COLS, "1"}}},
        {"8 x 16: a lowest note above 0 goes back to 0",
         600,
         8,
         16,
         0,
         0,
         0,
         IDC_KS_LOW_NOTE,
         "5",
         {{IDC_KS_LOW_NOTE, "0"}},
         {{IDC_KS_LOW_NOTE, "0"}}},
        {"8 x 8: the lowest note goes up to 64",
         600,
         8,
         8,
         0,
         0,
         0,
         IDC_KS_LOW_NOTE,
         "70",
         {{IDC_KS_LOW_NOTE, "64"}},
         {{IDC_KS_LOW_NOTE, "64"}}},
        {"8 x 8: a lowest note of 64 stays",
         600,
         8,
         8,
         0,
         0,
         0,
         IDC_KS_LOW_NOTE,
         "64",
         {{IDC_KS_LOW_NOTE, "64"}},
         {{IDC_KS_LOW_NOTE, "64"}}},
        {"mapped: a highest note below the lowest pulls the lowest down",
         600,
         0,
         0,
         0,
         60,
         72,
         IDC_KS_HIGH_NOTE,
         "50",
         {{IDC_KS_LOW_NOTE, "60"}, {IDC_KS_HIGH_NOTE, "50"}},
         {{IDC_KS_LOW_NOTE, "50"}, {IDC_KS_HIGH_NOTE, "50"}}},
        {"mapped: a lowest note above the highest pushes the highest up",
         600,
         0,
         0,
         0,
         60,
         72,
         IDC_KS_LOW_NOTE,
         "80",
         {{IDC_KS_LOW_NOTE, "80"}, {IDC_KS_HIGH_NOTE, "72"}},
         {{IDC_KS_LOW_NOTE, "80"}, {IDC_KS_HIGH_NOTE, "80"}}},
        {"a highest velocity below the lowest pulls the lowest down",
         600,
         8,
         8,
         0,
         0,
         0,
         IDC_KS_HIGH_VEL,
         "20",
         {{IDC_KS_LOW_VEL, "30"}, {IDC_KS_HIGH_VEL, "20"}},
         {{IDC_KS_LOW_VEL, "20"}, {IDC_KS_HIGH_VEL, "20"}}},
        {"a lowest velocity above the highest pushes the highest up",
         600,
         8,
         8,
         0,
         0,
         0,
         IDC_KS_LOW_VEL,
         "120",
         {{IDC_KS_LOW_VEL, "120"}, {IDC_KS_HIGH_VEL, "100"}},
         {{IDC_KS_LOW_VEL, "120"}, {IDC_KS_HIGH_VEL, "120"}}},
        {"a lowest bend above the highest pushes the highest up",
         600,
         8,
         8,
         0,
         0,
         0,
         IDC_KS_BEND_LOW,
         "9000",
         {{IDC_KS_BEND_LOW, "9000"}, {IDC_KS_BEND_HIGH, "8000"}},
         {{IDC_KS_BEND_LOW, "9000"}, {IDC_KS_BEND_HIGH, "9000"}}},
        {"a highest bend below the lowest pulls the lowest down",
         600,
         8,
         8,
         0,
         0,
         0,
         IDC_KS_BEND_HIGH,
         "100",
         {{IDC_KS_BEND_LOW, "1000"}, {IDC_KS_BEND_HIGH, "100"}},
         {{IDC_KS_BEND_LOW, "100"}, {IDC_KS_BEND_HIGH, "100"}}},
        {"a channel above 15 shows 15",
         600,
         8,
         8,
         0,
         0,
         0,
         IDC_KS_CHANNEL,
         "20",
         {{IDC_KS_CHANNEL, "15"}},
         {{IDC_KS_CHANNEL, "15"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh state, so the ranges and grid of the case before cannot
        // decide its outcome.
        PaletResetAll();
        int32_t id = c.cols != 0 ? NoteKeyboard(800, c.height, c.cols, c.rows, c.base)
                                 : MappedKeyboard(c.low, c.high, 1);
        // The bend cases rely on these limits: 9000 lies above the highest, 8000, and 100 below
        // the lowest, 1000. The bend bit is set because the bend fields are disabled without it,
        // as the next test shows.
        SetMidi(id, [](PaletMidiInfo& m) {
            m.EFONOFF |= EF_PITCH_BEND;
            m.PITCHBMIN = 1000;
            m.PITCHBMAX = 8000;
        });
        // The velocity cases step outside this range on either side, with 20 below 30 and 120
        // above 100.
        ASSERT_EQ(PaletSetVolumeRange(id, 30, 100), 0);
        // Filled from inside the dialog step and compared after the dialog has closed, so they
        // live outside the lambda and are captured by reference.
        Shown typing, left;
        // Reads the fields that the expected list names, in that list's order, so the result can
        // be compared with it directly.
        auto look = [&](Window dialog, const Shown& want, Shown* into) {
            for (const auto& f : want)
                into->emplace_back(f.first, FieldText(dialog, f.first));
        };
        // The user's actions run in order while the dialog is open. Cancel ends the visit, as only
        // the shown texts matter here.
        int result = RunSettingsScript(window, id,
                                       {[&](Window dialog) {
                                            ASSERT_EQ(DialogType(dialog, c.field, c.typed), 0);
                                            // The fields have to be read before the edit is
                                            // finished. With a highest note of 50 typed over 72,
                                            // the lowest still shows 60 at this point and drops to
                                            // 50 once the field is left.
                                            look(dialog, c.typing, &typing);
                                            ASSERT_EQ(DialogEditDone(dialog, c.field), 0);
                                            look(dialog, c.left, &left);
                                        },
                                        ClickStep(IDC_KS_CANCEL)});
        EXPECT_EQ(result, 2);
        EXPECT_EQ(typing, c.typing) << "while typing";
        EXPECT_EQ(left, c.left) << "once left";
    }
}

// Each case unchecks one box, notes which controls went grey, stores with OK and then opens the
// dialog a second time to see that the stored bits come back as check marks.
TEST_F(SettingsDialogTest, PitchBendAndSensitivitySwitchesEnableTheirFieldsAndAreStored) {
    struct Case {
        const char* what;
        int32_t box;                   // unchecked in the dialog
        // Listed in the order in which the dialog step scans the controls, since the two vectors
        // are compared with their order.
        std::vector<int32_t> disabled; // controls disabled afterwards
        uint32_t efonoff;              // bend bits stored
    };
    // Switching the bend off is expected to store neither bit, although the sensitivity box keeps
    // its mark. Switching off the sensitivity alone leaves the bend bit.
    const Case cases[] = {
        {"pitch bend off",
         IDC_KS_BEND,
         {IDC_KS_BEND_LOW, IDC_KS_BEND_HIGH, IDC_KS_BEND_SENS, IDC_KS_BEND_SENS_VALUE},
         0},
        {"sensitivity off", IDC_KS_BEND_SENS, {IDC_KS_BEND_SENS_VALUE}, EF_PITCH_BEND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PaletResetAll();
        int32_t id = NoteKeyboard(800, 600, 8, 8, 0);
        // Both bits start set, so a single click unchecks either box. The three values are
        // distinctive enough to show later whether a disabled field was stored as something else.
        SetMidi(id, [](PaletMidiInfo& m) {
            m.EFONOFF |= EF_PITCH_BEND | EF_BEND_SENS;
            m.PITCHBMIN = 1000;
            m.PITCHBMAX = 15000;
            m.PITCHB = 12;
        });
        std::vector<int32_t> disabled;
        // Neither 0 nor 1, so a step that never ran cannot pass for a real answer.
        int sensChecked = -1;
        int result = RunSettingsScript(
            window, id,
            {ClickStep(c.box),
             [&](Window dialog) {
                 // This order has to match the disabled lists in the cases above.
                 for (int32_t control :
                      {IDC_KS_BEND_LOW, IDC_KS_BEND_HIGH, IDC_KS_BEND_SENS, IDC_KS_BEND_SENS_VALUE})
                     if (DialogIsItemEnabled(dialog, control) == 0) disabled.push_back(control);
                 sensChecked = DialogIsButtonChecked(dialog, IDC_KS_BEND_SENS);
             },
             ClickStep(IDC_KS_OK)});
        EXPECT_EQ(result, 1);
        EXPECT_EQ(disabled, c.disabled);
        // Only the sensitivity case clicks this box. In the bend case it is disabled but still
        // marked, so the mark alone does not tell whether the bit will be stored.
        EXPECT_EQ(sensChecked, c.box == IDC_KS_BEND ? 1 : 0) << "the sensitivity mark stays";
        PaletMidiInfo m = Midi(id);
        // The mask leaves out the other bits of the word, which this test does not set and makes
        // no claim about.
        EXPECT_EQ(m.EFONOFF & (EF_PITCH_BEND | EF_BEND_SENS), c.efonoff);
        EXPECT_EQ(m.PITCHBMIN, 1000u) << "the bend range is kept";
        EXPECT_EQ(m.PITCHBMAX, 15000u);
        EXPECT_EQ(m.PITCHB, 12u);
        // Opened again, the boxes show what was stored.
        int bend = -1, sens = -1;
        // A second visit builds its boxes from the stored data, not from what the first visit last
        // showed.
        RunSettingsScript(window, id,
                          {[&](Window dialog) {
                               bend = DialogIsButtonChecked(dialog, IDC_KS_BEND);
                               sens = DialogIsButtonChecked(dialog, IDC_KS_BEND_SENS);
                           },
                           ClickStep(IDC_KS_CANCEL)});
        EXPECT_EQ(bend, (c.efonoff & EF_PITCH_BEND) ? 1 : 0);
        // This holds for both cases: one unchecked the box itself, the other stored no sensitivity
        // bit because the bend was off, so the mark seen before OK is gone now.
        EXPECT_EQ(sens, 0);
    }
}

// Takes a snapshot of the dialog before mapping, while mapped and after switching back, then maps
// once more and stores. Comparing the first and third snapshots shows that the round trip loses
// nothing.
TEST_F(SettingsDialogTest, VelocityMappingSwitchesTheOrdersShownAndRemembersEach) {
    int32_t id = NoteKeyboard(800, 600, 8, 8, 0);
    // Order 12 belongs to the note-only arrangement and must return when the mapping is switched
    // off again. Its radio button is 1079.
    ASSERT_EQ(PaletSetOrder(id, 12, 0), 0);
    PaletArrangementMemory memory{};
    ASSERT_EQ(PaletGetArrangementMemory(id, &memory), 0);
    // Any value other than 1 ends up at the button for order 2, which is why the next line rejects
    // values above 2.
    const int32_t volumeRadio = memory.volumeOrder == 1 ? IDC_KS_ORDER_1 : IDC_KS_ORDER_2;
    ASSERT_LE(memory.volumeOrder, 2u) << "the template's velocity-mapped order";

    // One snapshot of the controls that depend on the grid kind. Taking it whole lets the checks
    // run after the dialog is closed.
    struct Seen {
        int order12Checked, order12Enabled, volumeChecked, picture9Visible;
        Surface picture1;
        std::string title;
        int highNote, rows;
    };
    auto look = [&](Window dialog) {
        return Seen{DialogIsButtonChecked(dialog, 1079),
                    DialogIsItemEnabled(dialog, 1079),
                    DialogIsButtonChecked(dialog, volumeRadio),
                    DialogIsItemVisible(dialog, IDC_KS_PICTURE_9),
                    DialogGetItemPicture(dialog, IDC_KS_PICTURE_1),
                    FieldText(dialog, IDC_KS_ORDER_GROUP),
                    DialogIsItemEnabled(dialog, IDC_KS_HIGH_NOTE),
                    DialogIsItemEnabled(dialog, IDC_KS_ROWS)};
    };
    std::vector<Seen> seen;
    int result = RunSettingsScript(window, id,
                                   {[&](Window dialog) {
                                        seen.push_back(look(dialog));
                                        // Each click flips the mapping: this one turns it on, the
                                        // second off and the third on again, so the dialog is
                                        // stored as mapped.
                                        ASSERT_EQ(DialogClick(dialog, IDC_KS_MAP_VOLUME), 0);
                                        seen.push_back(look(dialog));
                                        ASSERT_EQ(DialogClick(dialog, IDC_KS_MAP_VOLUME), 0);
                                        seen.push_back(look(dialog));
                                        // Mapped once more, with order 5 chosen, and stored.
                                        ASSERT_EQ(DialogClick(dialog, IDC_KS_MAP_VOLUME), 0);
                                        // This button stands for order 5, which differs from the
                                        // initial 12 and from the remembered velocity order, so
                                        // the value stored at the end can only come from this
                                        // click.
                                        ASSERT_EQ(DialogClick(dialog, 1072), 0);
                                    },
                                    ClickStep(IDC_KS_OK)});
    EXPECT_EQ(result, 1);
    // A failed ASSERT inside the step returns from the lambda alone and the test goes on, so the
    // number of snapshots is checked before they are indexed.
    ASSERT_EQ(seen.size(), 3u);
    const Seen& before = seen[0];
    const Seen& mapped = seen[1];
    const Seen& back = seen[2];
    EXPECT_EQ(before.order12Checked, 1);
    EXPECT_EQ(before.title, "音程の配置順(低 -> 高)");
    // The highest note and the rows take turns: a note-only grid enables the rows, a mapped one
    // the highest note.
    EXPECT_EQ(before.highNote, 0);
    EXPECT_EQ(before.rows, 1);

    // Order 12 is not merely deselected but unavailable while mapped, so the dialog has to
    // remember it elsewhere for the way back.
    EXPECT_EQ(mapped.order12Checked, 0);
    EXPECT_EQ(mapped.order12Enabled, 0);
    EXPECT_EQ(mapped.volumeChecked, 1) << "the remembered velocity-mapped order";
    EXPECT_EQ(mapped.picture9Visible, 0);
    EXPECT_NE(mapped.picture1, before.picture1) << "the velocity-mapped picture is swapped in";
    EXPECT_NE(mapped.picture1, nullptr);
    EXPECT_EQ(mapped.title, "音程と音量の配置(低 -> 高 | 小 -> 大)");
    EXPECT_EQ(mapped.highNote, 1);
    EXPECT_EQ(mapped.rows, 0);

    EXPECT_EQ(back.order12Checked, 1) << "order 12 comes back";
    EXPECT_EQ(back.order12Enabled, 1);
    EXPECT_EQ(back.picture9Visible, 1);
    EXPECT_EQ(back.picture1, before.picture1) << "the note-only picture is shown again";
    EXPECT_EQ(back.title, before.title);
    EXPECT_EQ(back.rows, 1);

    // The option test counts as set when it returns more than 0, which keeps a negative result
    // from passing as set.
    EXPECT_GT(PaletTestOptions(id, PLTOPT_MAP_VOLUME), 0);
    EXPECT_EQ(PaletGetOrder(id), 5u);
}

// The slide switch chosen in the same visit as a change of the grid kind stays with the kind
// the user sees afterwards, both ways.
TEST_F(SettingsDialogTest, SlideChosenWhileSwitchingTheGridKindIsKept) {
    struct Case {
        bool mappedBefore;
    };
    // Both directions are needed, because the switch has to follow the user from the old grid kind
    // to the new one whichever comes first.
    for (const Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.mappedBefore ? "mapped to note-only" : "note-only to mapped");
        PaletResetAll();
        int32_t id = c.mappedBefore ? MappedKeyboard(40, 60, 1) : NoteKeyboard(800, 600, 8, 8, 0);
        // With the option cleared beforehand, one click on the slide box turns it on.
        ASSERT_EQ(PaletClearOptions(id, PLTOPT_SLIDE), 0);
        EXPECT_EQ(RunSettingsScript(window, id,
                                    {[](Window dialog) {
                                         // The order matters: the grid kind changes first, so the
                                         // slide box is clicked while the dialog already shows the
                                         // new kind.
                                         ASSERT_EQ(DialogClick(dialog, IDC_KS_MAP_VOLUME), 0);
                                         ASSERT_EQ(DialogClick(dialog, IDC_KS_SLIDE), 0);
                                     },
                                     ClickStep(IDC_KS_OK)}),
                  1);
        // The single click inverts the kind, so a keyboard that was mapped ends as note-only and
        // the other way round.
        EXPECT_EQ(PaletTestOptions(id, PLTOPT_MAP_VOLUME) > 0, !c.mappedBefore);
        EXPECT_GT(PaletTestOptions(id, PLTOPT_SLIDE), 0) << "the slide switch was lost";
        int shown = -1;
        // The stored option and the check box are tested separately, as the dialog could still
        // show the wrong mark for an option that was stored correctly.
        RunSettingsScript(window, id, {[&](Window dialog) {
                              shown = DialogIsButtonChecked(dialog, IDC_KS_SLIDE);
                              ASSERT_EQ(DialogClick(dialog, IDC_KS_CANCEL), 0);
                          }});
        EXPECT_EQ(shown, 1) << "the dialog shows the slide switch again";
    }
}

// Both keyboards sit on channel 3 with different banks. Storing one would make a shared bank
// visible as a changed value on the other, or as a prompt about the mismatch.
TEST_F(SettingsDialogTest, WithGmTheBanksAreDisabledNeitherStoredNorShared) {
    SetSoundSource(SRC_GM);
    int32_t id = NoteKeyboard(800, 600, 8, 8, 0);
    int32_t other = NoteKeyboard(800, 600, 8, 8, 0);
    SetMidi(other, [](PaletMidiInfo& m) {
        m.CHANNEL = 3;
        m.BANKSMSB = 1;
        m.BANKSLSB = 2;
    });
    SetMidi(id, [](PaletMidiInfo& m) {
        m.CHANNEL = 3;
        m.BANKSMSB = 5;
        m.BANKSLSB = 6;
    });
    // In place before the dialog runs, because a prompt would be raised during OK.
    PromptRecorder prompts;
    int msbEnabled = -1, lsbEnabled = -1;
    int result = RunSettingsScript(window, id,
                                   {[&](Window dialog) {
                                        msbEnabled = DialogIsItemEnabled(dialog, IDC_KS_BANK_MSB);
                                        lsbEnabled = DialogIsItemEnabled(dialog, IDC_KS_BANK_LSB);
                                        // Shown otherwise, but a disabled field is not read.
                                        SpinSetPosition(dialog, IDC_KS_BANK_MSB, 99);
                                        // With 99 and 98 in the fields, a dialog that read them
                                        // would store those numbers; the banks staying at 5 and 6
                                        // proves that it did not.
                                        SpinSetPosition(dialog, IDC_KS_BANK_LSB, 98);
                                    },
                                    ClickStep(IDC_KS_OK)});
    EXPECT_EQ(result, 1);
    EXPECT_EQ(msbEnabled, 0);
    EXPECT_EQ(lsbEnabled, 0);
    EXPECT_EQ(Midi(id).BANKSMSB, 5u);
    EXPECT_EQ(Midi(id).BANKSLSB, 6u);
    EXPECT_EQ(Midi(other).BANKSMSB, 1u) << "GM: the bank is not shared";
    EXPECT_EQ(Midi(other).BANKSLSB, 2u);
    // The streamed message is evaluated only when the check fails, that is, when there is at least
    // one prompt, so front() is not called on an empty list.
    EXPECT_TRUE(prompts.asked().empty()) << prompts.asked().front().text;
}

TEST_F(SettingsDialogTest, AProgramChangeOnASharedChannelReachesTheOtherKeyboardWithAWarning) {
    int32_t id = NoteKeyboard(800, 600, 8, 8, 0);
    int32_t other = NoteKeyboard(800, 600, 8, 8, 0);
    // Both programs start at 0, so the 40 found on the other keyboard afterwards can only have
    // come from the dialog.
    for (int32_t k : {other, id})
        SetMidi(k, [](PaletMidiInfo& m) {
            m.CHANNEL = 3;
            m.TIMBRE = 0;
        });
    PromptRecorder prompts;
    int result =
        RunSettingsScript(window, id, {TypeStep(IDC_KS_PROGRAM, "40"), ClickStep(IDC_KS_OK)});
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Midi(id).TIMBRE, 40u);
    EXPECT_EQ(Midi(other).TIMBRE, 40u);
    // Exactly one warning is expected for the one change. The check is an ASSERT because the lines
    // below index the first entry.
    ASSERT_EQ(prompts.asked().size(), 1u);
    EXPECT_EQ(prompts.asked()[0].text, kSharedText);
    EXPECT_EQ(prompts.asked()[0].caption, "警告");
    EXPECT_EQ(prompts.asked()[0].icon, PROMPT_ICON_WARNING);
}

TEST_F(SettingsDialogTest, AutoSettingArrangesTheCellsNearlySquare) {
    int32_t id = NoteKeyboard(800, 600, 8, 16, 0);
    // The script has no OK step: the automatic setting closes the dialog by itself with result 1
    // and has stored the grid by then.
    int result = RunSettingsScript(window, id, {ClickStep(IDC_KS_AUTO)});
    EXPECT_EQ(result, 1);
    PaletGeometry g{};
    ASSERT_EQ(PaletGetGeometry(id, &g), 0);
    // The start was 8 columns by 16 rows on 800 x 600, or cells of 100 x 37.5 pixels. With 16
    // across and 8 down they measure 50 x 75, which is closer to square, and the count remains
    // 128.
    EXPECT_EQ(g.HCNT, 8u);
    EXPECT_EQ(g.WCNT, 16u);
    EXPECT_GT(PaletTestOptions(id, PLTOPT_AUTO_GRID), 0);
}

// The result and the storing are checked apart because neither follows from the other: the close
// box returns 1 with nothing stored, and cancelling after an apply returns 2 with the program
// already stored.
TEST_F(SettingsDialogTest, EachWayOutGivesItsResultAndStoresOnlyWhenItShould) {
    struct Case {
        const char* what;
        std::vector<SettingsStep> steps;
        int result;
        uint32_t program; // stored afterwards (0 before)
        int restarts;     // redraws asked of the keyboard's window
    };
    // Serves as a step like those made by TypeStep and ClickStep, for the one way out that is not
    // a button.
    const auto closeBox = [](Window dialog) { EXPECT_EQ(DialogCloseBox(dialog), 0); };
    // In the last case 33 is typed first and then replaced by "3x". Storing 33 shows that the text
    // was neither cut to 3 nor read as 0.
    const std::vector<Case> cases = {
        {"OK stores", {TypeStep(IDC_KS_PROGRAM, "33"), ClickStep(IDC_KS_OK)}, 1, 33, 0},
        {"ｷｬﾝｾﾙ stores nothing",
         {TypeStep(IDC_KS_PROGRAM, "33"), ClickStep(IDC_KS_CANCEL)},
         2,
         0,
         0},
        {"the close box stores nothing but counts as changed",
         {TypeStep(IDC_KS_PROGRAM, "33"), closeBox},
         1,
         0,
         0},
        {"適用 stores, redraws and stays open; a later ｷｬﾝｾﾙ keeps it",
         {TypeStep(IDC_KS_PROGRAM, "33"), ClickStep(IDC_KS_APPLY), ClickStep(IDC_KS_CANCEL)},
         2,
         33,
         1},
        {"text that is no number keeps the last valid value",
         {TypeStep(IDC_KS_PROGRAM, "33"), TypeStep(IDC_KS_PROGRAM, "3x"), ClickStep(IDC_KS_OK)},
         1,
         33,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PaletResetAll();
        // The counter outlives a single case, so it is cleared here; otherwise the redraw from the
        // apply case would be counted again in the case after it.
        restartsAsked = 0;
        int32_t id = NoteKeyboard(800, 600, 8, 8, 0);
        SettingsScript seen;
        PromptRecorder prompts;
        EXPECT_EQ(RunSettingsScript(window, id, c.steps, &seen), c.result);
        // The target is the keyboard's id while the dialog is open and 0 once it has closed,
        // whichever way out was taken.
        EXPECT_EQ(seen.targetSeen, id);
        EXPECT_EQ(SettingsTarget(), 0);
        EXPECT_EQ(Midi(id).TIMBRE, c.program);
        EXPECT_EQ(restartsAsked, c.restarts);
        EXPECT_TRUE(prompts.asked().empty()) << prompts.asked().front().text;
    }
}

// Follows a colour along its whole path: from the button to the colour dialog's answer, from there
// to the swatch while the dialog is open, and with OK into the keyboard's geometry.
TEST_F(SettingsDialogTest, ColourButtonsRepaintTheirSwatchesAndOkStoresTheColours) {
    int32_t id = NoteKeyboard(800, 600, 8, 8, 0);
    ASSERT_EQ(PaletSetColours(id, 0x0000FF, 0x00FF00), 0);
    // The responder is installed as a plain function with a separate context pointer, so a static
    // member does the job and nothing needs to be captured.
    struct Answer {
        // Both buttons reach this one function, and the colour in the request tells them apart.
        // The answer is right only if each button passes its own current colour: 0x0000FF gives
        // 0x123456, anything else 0xABCDEF.
        static int Choose(const ColourDialogRequest* request, uint32_t* chosen, void*) {
            *chosen = request->colour == 0x0000FF ? 0x123456 : 0xABCDEF;
            return 0;
        }
    };
    ColourDialogSetResponder(&Answer::Choose, nullptr);
    uint32_t tilePixel = 0, backPixel = 0, cornerPixel = 0;
    int result =
        RunSettingsScript(window, id,
                          {ClickStep(IDC_KS_TILE_COLOUR), ClickStep(IDC_KS_BACK_COLOUR),
                           [&](Window dialog) {
                               // The swatches are read inside the step, after both clicks and
                               // before OK ends the dialog.
                               Surface tile = DialogGetItemPicture(dialog, IDC_KS_TILE_SWATCH);
                               Surface back = DialogGetItemPicture(dialog, IDC_KS_BACK_SWATCH);
                               ASSERT_NE(tile, nullptr);
                               ASSERT_NE(back, nullptr);
                               SurfaceGetPixel(tile, 5, 5, &tilePixel);
                               // The corner belongs to the outline and (5, 5) to the filling, so
                               // the two pixels together show that both were repainted.
                               SurfaceGetPixel(tile, 0, 0, &cornerPixel);
                               SurfaceGetPixel(back, 5, 5, &backPixel);
                           },
                           ClickStep(IDC_KS_OK)});
    // The responder is shared by the whole process and would go on answering in later tests if it
    // were left installed.
    ColourDialogSetResponder(nullptr, nullptr);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(tilePixel, 0x123456u);
    EXPECT_EQ(cornerPixel, 0x123456u) << "outlined in the same colour";
    EXPECT_EQ(backPixel, 0xABCDEFu);
    PaletGeometry g{};
    ASSERT_EQ(PaletGetGeometry(id, &g), 0);
    EXPECT_EQ(g.TLCOL, 0x123456u);
    EXPECT_EQ(g.BKCOL, 0xABCDEFu);
}

// No keyboard is created, so id 7 does not exist. The dialog then reports the failure and ends
// with 1, the same result as a normal OK, so callers cannot tell the two apart by it.
TEST_F(SettingsDialogTest, AKeyboardThatCannotBeReadEndsTheDialogWithAMessage) {
    PromptRecorder prompts;
    SettingsScript seen;
    // Installed by hand with an empty script instead of through RunSettingsScript, so that the
    // counter of steps taken can be examined afterwards.
    DialogSetResponder(&SettingsScript::Respond, &seen);
    EXPECT_EQ(RunKeyboardSettings(window, 7), 1) << "no keyboard 7";
    DialogSetResponder(nullptr, nullptr);
    EXPECT_EQ(seen.next, 0u) << "the dialog never waited for the user";
    ASSERT_EQ(prompts.asked().size(), 1u);
    EXPECT_EQ(prompts.asked()[0].text, "鍵盤データの読出しに失敗しました");
    EXPECT_EQ(prompts.asked()[0].caption, "エラー");
}

// Checks the template as data, without opening the dialog: its frame, the bounds and styles of the
// controls, and the complete set of ids.
TEST_F(SettingsDialogTest, TheTemplateHoldsEveryControlWithItsText) {
    ASSERT_EQ(KeyboardSettingsRegisterTemplate(), 0);
    ASSERT_EQ(KeyboardSettingsRegisterTemplate(), 0) << "a second call does nothing";
    const DialogTemplate* t = DialogFindTemplate(KEYBOARD_SETTINGS_DIALOG);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->caption, "鍵盤設定");
    EXPECT_STREQ(t->font, "ＭＳ Ｐゴシック");
    EXPECT_EQ(t->pointSize, 9);
    EXPECT_EQ(t->width, 218);
    EXPECT_EQ(t->height, 265);
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < t->controlCount; i++) {
        const DialogControl& c = t->controls[i];
        ids.push_back(c.id);
        EXPECT_GE(c.x, 0) << c.id;
        EXPECT_LE(c.x + c.width, t->width) << c.id;
        EXPECT_LE(c.y + c.height, t->height) << c.id;
        // The comparison works in both directions: a listed control without the style fails, and
        // so does an unlisted one that has it. The wrapping style below is handled in the same
        // way.
        const bool textLeft = c.id == 1025 || c.id == 1032 || c.id == 1035 || c.id == 1041 ||
                              c.id == 1051 || c.id == 1054;
        EXPECT_EQ((c.style & CONTROL_TEXT_LEFT) != 0, textLeft) << c.id;
        const bool wraps = c.id == 1002 || c.id == 1005 || c.id == 1047 || c.id == 1050;
        EXPECT_EQ((c.style & CONTROL_WRAP) != 0, wraps) << c.id;
    }
    // adjacent_find compares neighbours only, so duplicates are found only after sorting. The
    // comparison with the expected ids needs the ascending order too.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "ids are unique";
    // Built in ascending order to match the sorted ids: 1 to 4, then 1000 to 1105 without ten
    // unused numbers, which makes 4 + 106 - 10 = 100 controls. A control added to or removed from
    // the template has to be reflected here.
    std::vector<int32_t> want = {1, 2, 3, 4};
    for (int32_t id = 1000; id <= 1105; id++)
        if (id != 1042 && id != 1057 && id != 1058 && id != 1060 && (id < 1067 || id > 1069) &&
            (id < 1087 || id > 1089))
            want.push_back(id);
    EXPECT_EQ(ids, want);
}

} // namespace
