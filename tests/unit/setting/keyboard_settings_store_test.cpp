// Storing the keyboard settings dialog: a store is whole or nothing, and whatever the user types
// or presses, every store leaves a keyboard that can be played (every cell's note in 0..127,
// the lowest note and velocity not above the highest). The named cases are the ones users met;
// the property test presses and types at random through the headless dialog.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "palet/palet.h"
#include "platform/colour_dialog.h"
#include "platform/dialog.h"
#include "platform/prompt.h"
#include "platform/test_hooks.h"
#include "setting/keyboard_settings.h"
#include "settings_dialog_script.h"
#include "support/test_support.h"
#include "system/system_state.h"

namespace {

// Compared letter for letter with the prompts that were asked, so it must follow the dialog's
// wording exactly.
const char* const kStoreFailed = "データの保存に失敗しました";

// Everything a store may write, as one line (the picture and window handles are left out).
std::string Dump(int32_t id) {
    // Two dumps are compared to prove that a refused store left no trace. A setting missing from
    // this line could change unnoticed, so a new stored setting belongs here as well. Options and
    // colours are printed in hexadecimal, and each time the stream is switched back to decimal for
    // the counts after them.
    const SoundPalet* p = PaletGet(id);
    // A marker instead of a crash: a keyboard that vanished then differs from any earlier dump.
    if (p == nullptr) return "<no keyboard>";
    const PaletGeometry& g = p->geometry;
    const PaletMidiInfo& m = p->midiInfo;
    const PaletArrangementMemory& a = p->arrangement;
    std::ostringstream s;
    s << "PLTOPT " << std::hex << p->PLTOPT << std::dec << " grid " << g.WCNT << "x" << g.HCNT
      << " cell " << g.cellWidth << "x" << g.cellHeight << " ORDER " << g.ORDER << " colours "
      << std::hex << g.TLCOL << "/" << g.BKCOL << std::dec << " notes " << p->noteRange.BASENOTE
      << ".." << p->noteRange.topNote << " cells " << p->noteRange.cellCount << " velocity "
      << p->volumeRange.BASEVOL << ".." << p->volumeRange.MAXVOL << " midi " << m.CHANNEL << " "
      << m.TIMBRE << " " << m.BANKSMSB << "/" << m.BANKSLSB << " rel " << m.RELTIME << " ef "
      << std::hex << m.EFONOFF << std::dec << " bend " << m.PITCHBMIN << ".." << m.PITCHBMAX
      << " sens " << m.PITCHB << " rev " << m.REVERB << " cho " << m.CHORUS << " por "
      << m.PORTAMENTO << " pan " << m.PANPOT << " memory " << a.noteCols << "x" << a.noteRows
      << " orders " << a.noteOrder << "/" << a.volumeOrder << " options " << std::hex
      << a.noteOptions << "/" << a.volumeOptions;
    return s.str();
}

// Empty when the keyboard can be played, else what is wrong. Under velocity mapping an
// automatic arrangement may have more columns than notes; those cells past the highest note
// play nothing by design, so there only the ranges are checked.
std::string Unplayable(int32_t id) {
    const SoundPalet* p = PaletGet(id);
    if (p == nullptr) return "no keyboard";
    const PaletGeometry& g = p->geometry;
    // Widened to 64 bits so that the sums below cannot wrap round: a huge lowest note must fail
    // the check, not come out small.
    const uint64_t base = p->noteRange.BASENOTE;
    // Empty grids are turned away first, because the later sums subtract one from a count of
    // cells.
    if (g.WCNT < 1 || g.HCNT < 1 || g.cellWidth < 1 || g.cellHeight < 1) return "an empty grid";
    if (p->volumeRange.BASEVOL > p->volumeRange.MAXVOL || p->volumeRange.MAXVOL > 127)
        return "velocity range";
    // Without velocity mapping each cell has its own note, so the grid's size decides. 8 x 8 from
    // 64 ends at 127 and passes (64 + 64 = 128); from 65 the sum is 129 and the last cell would
    // have no note. Sixteen orders are allowed here.
    if ((p->PLTOPT & PLTOPT_MAP_VOLUME) == 0) {
        if (g.ORDER < 1 || g.ORDER > 16) return "note-only order";
        // The highest cell plays base + cells - 1.
        if (base + (uint64_t)g.WCNT * g.HCNT > 128) return "a cell's note above 127";
        return "";
    }
    // Mapped keyboards accept only orders 1 to 8, so an order such as 12 is valid in one grid kind
    // and not in the other.
    if (g.ORDER < 1 || g.ORDER > 8) return "velocity-mapped order";
    if (base > p->noteRange.topNote) return "lowest note above the highest";
    if (p->noteRange.topNote > 127) return "highest note above 127";
    // A fixed grid must fit its ranges along both axes, and the order decides which side of the
    // grid carries the notes. From 60 with a highest note of 72, thirteen steps end at 72 and
    // pass; fourteen would reach 73. The velocity axis is checked in the same way.
    if ((p->PLTOPT & PLTOPT_AUTO_GRID) == 0) {
        uint32_t u = 0, v = 0, U = 0, V = 0;
        if (CellAxes(g.ORDER, g.WCNT, g.HCNT, 0, 0, &u, &v, &U, &V) != 0) return "no axes";
        if (base + U - 1 > p->noteRange.topNote) return "a cell past the highest note";
        if (p->volumeRange.BASEVOL + V - 1 > p->volumeRange.MAXVOL) return "a cell past MAXVOL";
    }
    return "";
}

// Counts only the store's failure message; other prompts are passed over. The count covers one
// recorder, so callers compare it with an earlier count or use a fresh recorder.
size_t Refusals(const PromptRecorder& prompts) {
    size_t n = 0;
    for (const AskedPrompt& p : prompts.asked())
        if (p.text == kStoreFailed) n++;
    return n;
}

// Rows, columns, lowest and highest note in that order, each followed by a space, so the expected
// strings end in a space too.
std::string FieldsShown(Window dialog) {
    std::string s;
    for (int32_t f : {IDC_KS_ROWS, IDC_KS_COLS, IDC_KS_LOW_NOTE, IDC_KS_HIGH_NOTE})
        s += FieldText(dialog, f) + " ";
    return s;
}

class SettingsStoreTest : public SettingsDialogTest {};

// What the dialog's store relies on: a note layout or an order the keyboard refuses leaves it
// as it was, in its own grid kind.
TEST_F(SettingsStoreTest, TheKeyboardRefusesALayoutOrAnOrderWithoutSwitchingItsGridKind) {
    struct Case {
        const char* what;
        bool mapped; // the keyboard before: notes 60..72 mapped, else 8 x 8 from 60
        std::function<int(int32_t id)> set;
    };
    // Each call asks for the grid kind the keyboard does not have. A setter that switched the kind
    // first and checked the values afterwards would therefore show up in the dump, even though it
    // returned -1.
    const Case cases[] = {
        {"mapping with the lowest note above the highest", false,
         [](int32_t id) { return PaletSetNoteLayout(id, 116, 72, 0, 0, 1); }},
        {"mapping with a highest note above 127", false,
         [](int32_t id) { return PaletSetNoteLayout(id, 60, 128, 0, 0, 1); }},
        {"unmapping to 8 x 8 from 70 (134 > 128)", true,
         [](int32_t id) { return PaletSetNoteLayout(id, 70, 0, 8, 8, 0); }},
        {"unmapping to no rows", true,
         [](int32_t id) { return PaletSetNoteLayout(id, 0, 0, 8, 0, 0); }},
        {"mapping with a diagonal order", false,
         [](int32_t id) { return PaletSetOrder(id, 12, 1); }},
        {"unmapping with order 17", true, [](int32_t id) { return PaletSetOrder(id, 17, 0); }},
        {"unmapping with order 0", true, [](int32_t id) { return PaletSetOrder(id, 0, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one test, so each begins with no keyboards left from the one before.
        PaletResetAll();
        // Both starting keyboards are valid themselves: the plain one needs 60 + 64 = 124 notes,
        // within the 128 there are.
        int32_t id = c.mapped ? MappedKeyboard(60, 72, 2) : NoteKeyboard(800, 600, 8, 8, 60);
        const std::string before = Dump(id);
        EXPECT_EQ(c.set(id), -1);
        EXPECT_EQ(Dump(id), before);
    }
}

// Unmapped to 116 + 1 x 12 and stored; mapped again with the highest note still 72: the enabled
// highest note takes its rule, so OK stores a range that exists.
TEST_F(SettingsStoreTest, MappingAgainAfterRaisingTheLowestNoteStoresAPlayableRange) {
    int32_t id = MappedKeyboard(60, 72, 2);
    PromptRecorder prompts;
    std::string shown;
    // The grid is made small before the lowest note is raised: 1 x 12 from 116 uses exactly the
    // notes 116 to 127. With more cells the rule would not allow so high a start.
    int result = RunSettingsScript(window, id,
                                   {ClickStep(IDC_KS_MAP_VOLUME), TypeStep(IDC_KS_ROWS, "1"),
                                    TypeStep(IDC_KS_COLS, "12"), TypeStep(IDC_KS_LOW_NOTE, "116"),
                                    ClickStep(IDC_KS_APPLY),
                                    [&](Window dialog) {
                                        ASSERT_EQ(DialogClick(dialog, IDC_KS_MAP_VOLUME), 0);
                                        // Read right after the box is clicked and before OK, so it
                                        // shows what the click alone did: the highest note stayed
                                        // at 72 and pulled the lowest down from 116.
                                        shown = FieldsShown(dialog);
                                    },
                                    ClickStep(IDC_KS_OK)});
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Refusals(prompts), 0u);
    EXPECT_EQ(shown, "1 12 72 72 ") << "rows, columns, lowest, highest";
    EXPECT_EQ(Unplayable(id), "") << Dump(id);
    EXPECT_GT(PaletTestOptions(id, PLTOPT_MAP_VOLUME), 0);
    PaletNoteRange notes{};
    ASSERT_EQ(PaletGetNoteRange(id, &notes), 0);
    // Lowest and highest may be equal; a range of one note is a playable one.
    EXPECT_EQ(notes.BASENOTE, 72u);
    EXPECT_EQ(notes.topNote, 72u);
}

// Mapped from 70 with an 8 x 8 grid remembered: unmapped again, the rows enabled take their
// rule (at most (128 - 70) / 8 = 7), so OK stores a grid whose notes exist.
TEST_F(SettingsStoreTest, UnmappingAfterRaisingTheLowestNoteShrinksTheGridToFit) {
    int32_t id = MappedKeyboard(60, 72, 2);
    PromptRecorder prompts;
    std::string shown;
    // 70 is a proper lowest note while the keyboard is mapped up to 72. The trouble begins with
    // the click: 8 x 8 from 70 would need 134 notes. Seven rows of eight end within the range, as
    // 70 + 56 = 126.
    int result = RunSettingsScript(window, id,
                                   {TypeStep(IDC_KS_LOW_NOTE, "70"), ClickStep(IDC_KS_APPLY),
                                    [&](Window dialog) {
                                        ASSERT_EQ(DialogClick(dialog, IDC_KS_MAP_VOLUME), 0);
                                        shown = FieldsShown(dialog);
                                    },
                                    ClickStep(IDC_KS_OK)});
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Refusals(prompts), 0u);
    EXPECT_EQ(shown, "7 8 70 72 ");
    EXPECT_EQ(Unplayable(id), "") << Dump(id);
    EXPECT_EQ(PaletTestOptions(id, PLTOPT_MAP_VOLUME), 0);
    PaletGeometry g{};
    ASSERT_EQ(PaletGetGeometry(id, &g), 0);
    // Only the rows give way. The columns and the lowest note the user chose are kept.
    EXPECT_EQ(g.HCNT, 7u);
    EXPECT_EQ(g.WCNT, 8u);
}

// A velocity-mapped order read from a file that is none of 1..8: mapped in the dialog, no order
// is checked, and the store is refused. Nothing of it may reach the keyboard: not the MIDI
// settings typed before, not the switch of the grid kind.
TEST_F(SettingsStoreTest, ARefusedStoreChangesNothing) {
    struct Case {
        const char* what;
        int32_t button;
        int result;
    };
    // The results show that OK and 自動設定 close the dialog even when the store was refused. 適用
    // leaves it open, so that case needs a cancel step and ends with 2.
    const Case cases[] = {
        {"OK", IDC_KS_OK, 1},
        {"適用", IDC_KS_APPLY, 2},
        {"自動設定", IDC_KS_AUTO, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PaletResetAll();
        // The counter lives in the fixture and would otherwise carry over from one case to the
        // next.
        restartsAsked = 0;
        int32_t id = NoteKeyboard(800, 600, 8, 8, 0);
        // Written straight into the arrangement, as a file could bring it, because the setter
        // refuses this order for a mapped keyboard. It is done before the first dump, so the 12
        // itself does not count as a change.
        PaletGet(id)->arrangement.volumeOrder = 12;
        const std::string before = Dump(id);
        PromptRecorder prompts;
        // The new range 0 to 20 is valid, so the order alone makes the store fail. Program 33 is
        // typed as well, to show that a valid setting does not slip through with the refused ones.
        std::vector<SettingsStep> steps = {TypeStep(IDC_KS_PROGRAM, "33"),
                                           ClickStep(IDC_KS_MAP_VOLUME),
                                           TypeStep(IDC_KS_HIGH_NOTE, "20"), ClickStep(c.button)};
        if (c.button == IDC_KS_APPLY) steps.push_back(ClickStep(IDC_KS_CANCEL));
        EXPECT_EQ(RunSettingsScript(window, id, steps), c.result);
        // Exactly one message: the user is told, and not told twice.
        EXPECT_EQ(Refusals(prompts), 1u);
        EXPECT_EQ(Dump(id), before);
        EXPECT_EQ(restartsAsked, 0) << "nothing changed, nothing to redraw";
    }
}

// A value still being typed is finished by the button: each stores what the rules leave.
TEST_F(SettingsStoreTest, EveryStoringButtonStoresTheValuesTheRulesLeave) {
    struct Case {
        const char* what;
        int32_t button;
    };
    const Case cases[] = {{"OK", IDC_KS_OK}, {"適用", IDC_KS_APPLY}, {"自動設定", IDC_KS_AUTO}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PaletResetAll();
        int32_t id = MappedKeyboard(48, 72, 2);
        // Gives the velocities a lowest value of 30, so that the 20 typed as the highest falls
        // below it.
        ASSERT_EQ(PaletSetVolumeRange(id, 30, 127), 0);
        // Both edits put the highest value below the lowest, 40 under 48 and 20 under 30, and the
        // lowest fields must not move while the user is typing. The button then finishes the
        // edits, and each lowest value drops to its highest: notes 40 to 40, velocities 20 to 20.
        std::vector<SettingsStep> steps = {TypeStep(IDC_KS_HIGH_NOTE, "40"),
                                           [](Window dialog) {
                                               // Typed, not finished: the lowest waits.
                                               EXPECT_EQ(FieldText(dialog, IDC_KS_LOW_NOTE), "48");
                                               ASSERT_EQ(DialogType(dialog, IDC_KS_HIGH_VEL, "20"),
                                                         0);
                                               EXPECT_EQ(FieldText(dialog, IDC_KS_LOW_VEL), "30");
                                           },
                                           ClickStep(c.button)};
        // 適用 stores and keeps the dialog open, so the script has to close it; the other two
        // buttons end it themselves.
        if (c.button == IDC_KS_APPLY) steps.push_back(ClickStep(IDC_KS_CANCEL));
        PromptRecorder prompts;
        RunSettingsScript(window, id, steps);
        EXPECT_EQ(Refusals(prompts), 0u);
        PaletNoteRange notes{};
        PaletVolumeRange velocity{};
        ASSERT_EQ(PaletGetNoteRange(id, &notes), 0);
        ASSERT_EQ(PaletGetVolumeRange(id, &velocity), 0);
        EXPECT_EQ(notes.BASENOTE, 40u);
        EXPECT_EQ(notes.topNote, 40u);
        EXPECT_EQ(velocity.BASEVOL, 20u);
        EXPECT_EQ(velocity.MAXVOL, 20u);
    }
}

// ---- Random dialogs ----

const int32_t kFields[] = {IDC_KS_CHANNEL,   IDC_KS_PROGRAM,          IDC_KS_ROWS,
                           IDC_KS_COLS,      IDC_KS_LOW_NOTE,         IDC_KS_HIGH_NOTE,
                           IDC_KS_LOW_VEL,   IDC_KS_HIGH_VEL,         IDC_KS_BEND_LOW,
                           IDC_KS_BEND_HIGH, IDC_KS_PORTAMENTO_VALUE, IDC_KS_REVERB_VALUE,
                           IDC_KS_RELEASE,   IDC_KS_BEND_SENS_VALUE,  IDC_KS_BANK_MSB,
                           IDC_KS_BANK_LSB,  IDC_KS_CHORUS_VALUE,     IDC_KS_PAN_VALUE};
// The grid's fields, met more often.
const int32_t kGridFields[] = {IDC_KS_ROWS,      IDC_KS_COLS,    IDC_KS_LOW_NOTE,
                               IDC_KS_HIGH_NOTE, IDC_KS_LOW_VEL, IDC_KS_HIGH_VEL};
// Values on both sides of the limits (127, 128, 129), negative and empty ones, text that is no
// number or only begins as one, a number too big for 32 bits, and spellings with a space, a sign
// or a prefix.
const char* const kTexts[] = {"0",   "1",   "2",           "5",     "7",     "8",  "12",  "16",
                              "48",  "59",  "60",          "64",    "70",    "72", "100", "116",
                              "120", "127", "128",         "129",   "200",   "-1", "-5",  "",
                              "abc", "1x",  "99999999999", "16383", "65535", " 3", "+4",  "0x10"};
// The mapping box stands in the table three times, so it is drawn in 3 of 11 picks: switching the
// grid kind is what puts the note rules to work.
const int32_t kBoxes[] = {IDC_KS_MAP_VOLUME, IDC_KS_MAP_VOLUME, IDC_KS_MAP_VOLUME, IDC_KS_BEND,
                          IDC_KS_BEND_SENS,  IDC_KS_PORTAMENTO, IDC_KS_REVERB,     IDC_KS_CHORUS,
                          IDC_KS_PAN,        IDC_KS_EXPRESSION, IDC_KS_SLIDE};
const int32_t kRadios[] = {1065, 1066, 1070, 1071, 1072, 1073, 1074, 1075,
                           1076, 1077, 1078, 1079, 1080, 1081, 1082, 1083};

const int32_t kPictures[] = {1084, 1085, 1086, 1090, 1091, 1092, 1093, 1094,
                             1095, 1096, 1097, 1098, 1099, 1100, 1101, 1102};

// A user who acts at random. The dialog calls Respond again and again, and each call performs one
// action through Act and checks the keyboard when that action may have stored. The generator, the
// log and the first failure live on across dialogs; the action budget and the prompt recorder are
// set anew for each.
struct RandomUser {
    std::mt19937 random;
    int32_t id = 0;
    int actionsLeft = 0;
    std::vector<std::string> log; // what was done, for the failure message
    std::string failure;          // the first fault seen
    // Borrowed from the session that is running; the test points it at a new recorder before each
    // dialog.
    PromptRecorder* prompts = nullptr;

    // The distribution includes both ends, hence N - 1. An entry listed twice is twice as likely.
    template <typename T, size_t N> T Pick(const T (&items)[N]) {
        return items[std::uniform_int_distribution<size_t>(0, N - 1)(random)];
    }
    // Gives 0 to n - 1. n must be at least 1, which callers with a computed range have to see to.
    int Roll(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    // One text in four is a plain number from 0 to 139, so that ordinary values and slight
    // overshoots are met beside the table's special ones.
    std::string Text() {
        if (Roll(4) == 0) return std::to_string(Roll(140));
        return Pick(kTexts);
    }

    // One action; true when it may have stored.
    bool Act(Window dialog) {
        // A single roll chooses the action, and the bounds below rise, so the distance between two
        // bounds is the chance in percent: typing takes 8 to 44, which is 37 in 100. When a kind
        // is added, the bounds after it must move.
        const int kind = Roll(100);
        if (kind < 6) {
            int32_t field = Pick(kFields);
            log.push_back("leave " + std::to_string(field));
            DialogEditDone(dialog, field);
            return false;
        }
        if (kind < 8) {
            int32_t field = Pick(kFields);
            log.push_back("click into " + std::to_string(field));
            DialogEditFocus(dialog, field);
            return false;
        }
        if (kind < 45) {
            // Two rolls in three go to the grid's fields, whose rules depend on one another; the
            // rest go to the full list, which contains them as well.
            int32_t field = Roll(3) ? Pick(kGridFields) : Pick(kFields);
            std::string text = Text();
            log.push_back("type " + std::to_string(field) + " \"" + text + "\"");
            DialogType(dialog, field, text.c_str());
            return false;
        }
        if (kind < 52) {
            int32_t field = Pick(kGridFields);
            // From -3 to 3. Zero is left in, so a spin that moves nothing is tried too.
            int32_t steps = Roll(7) - 3;
            log.push_back("spin " + std::to_string(field) + " " + std::to_string(steps));
            DialogSpin(dialog, field, steps);
            return false;
        }
        if (kind < 67) {
            int32_t box = Pick(kBoxes);
            log.push_back("click " + std::to_string(box));
            DialogClick(dialog, box);
            return false;
        }
        if (kind < 70) {
            int32_t radio = Pick(kRadios);
            log.push_back("click " + std::to_string(radio));
            DialogClick(dialog, radio);
            return false;
        }
        if (kind < 72) {
            int32_t picture = Pick(kPictures);
            log.push_back("click picture " + std::to_string(picture));
            DialogClick(dialog, picture);
            return false;
        }
        // The buttons, each taking the kinds below its bound; true when it may have stored.
        static const struct {
            int upTo;
            const char* name;
            int32_t id;
            bool stores;
        } kButtons[] = {
            {73, "cell colour", IDC_KS_TILE_COLOUR, false},
            {74, "background colour", IDC_KS_BACK_COLOUR, false},
            {76, "audition", IDC_KS_AUDITION, false},
            {90, "適用", IDC_KS_APPLY, true},
            {94, "OK", IDC_KS_OK, true},
            {96, "自動設定", IDC_KS_AUTO, true},
        };
        // The first entry whose bound lies above the roll wins, so the table must stay in rising
        // order. Rolls below 72 have already returned: 72 is the cell colour, 74 and 75 the
        // audition, and 76 to 89 make 適用 the likeliest button.
        for (const auto& b : kButtons) {
            if (kind >= b.upTo) continue;
            log.push_back(b.name);
            DialogClick(dialog, b.id);
            return b.stores;
        }
        // Enter presses OK in some fields and starts the audition in others. It is reported as a
        // possible store either way, since checking a keyboard that was not stored does no harm.
        if (kind < 98) {
            int32_t field = Pick(kFields);
            log.push_back("Enter in " + std::to_string(field));
            DialogSetFocus(dialog, field);
            DialogKey(dialog, VK_RETURN);
            return true;
        }
        if (kind < 99) {
            log.push_back("ｷｬﾝｾﾙ");
            DialogClick(dialog, IDC_KS_CANCEL);
            return false;
        }
        log.push_back("close box");
        DialogCloseBox(dialog);
        return false;
    }

    // Static, because the responder is a plain function with a context pointer, which carries the
    // user. After a closing action the keyboard still exists, so the checks can read it although
    // the dialog is done.
    static int Respond(Window dialog, int32_t, int, void* context) {
        auto* self = static_cast<RandomUser*>(context);
        // The budget is counted down before the test for a failure. With 12 actions the thirteenth
        // call cancels, which makes sure the dialog ends even if no action closed it. Once a
        // failure is noted nothing more is done, so the log ends with the action that caused it.
        if (self->actionsLeft-- <= 0 || !self->failure.empty()) {
            DialogClick(dialog, IDC_KS_CANCEL);
            return 0;
        }
        // Both readings have to be taken before the action: they are the only way to tell later
        // whether this very action was refused and what it changed.
        const std::string before = Dump(self->id);
        const size_t refusedBefore = Refusals(*self->prompts);
        if (!self->Act(dialog)) return 0;
        const std::string after = Dump(self->id);
        // A refusal is judged first, and any difference in the dump is a fault even if the result
        // could be played. In every other case the keyboard must be playable, whether the store
        // went through or nothing was stored.
        if (Refusals(*self->prompts) > refusedBefore && after != before)
            self->failure =
                "a refused store changed the keyboard:\n  before " + before + "\n  after  " + after;
        else if (!Unplayable(self->id).empty())
            self->failure =
                "stored an unplayable keyboard (" + Unplayable(self->id) + "): " + after;
        return 0;
    }
};

// Stands in for the colour dialog. Flipping some bits gives a colour that differs from the one
// offered, so a colour button really changes something.
int ColourAnswer(const ColourDialogRequest* request, uint32_t* chosen, void*) {
    *chosen = request->colour ^ 0x00123456;
    return 0;
}

TEST_F(SettingsStoreTest, RandomDialogsStoreOnlyPlayableKeyboardsAndRefuseWhole) {
    ColourDialogSetResponder(&ColourAnswer, nullptr);
    RandomUser user;
    // A fixed seed makes the same rolls on each run, so a failure can be met again with the same
    // library.
    user.random.seed(20240611);
    const int kRuns = 1000;
    int sessions = 0;
    // Stops at the first failure, which keeps the log of the failing keyboard for the message
    // instead of clearing it for the next.
    for (int run = 0; run < kRuns && user.failure.empty(); run++) {
        PaletResetAll();
        // Cleared for each keyboard, not for each dialog, since a fault in the third dialog may
        // come from what the first two stored.
        user.log.clear();
        // A keyboard as a user or a layout file may leave it.
        const int32_t width = user.Roll(3) == 0 ? 12 : 800;
        const int32_t height = user.Roll(3) == 0 ? 10 : 600;
        // There are never more columns than pixels, so a cell is at least one pixel wide: a width
        // of 12 gives 1 to 12 columns, a width of 800 gives 1 to 16. The rows follow the same rule
        // with a limit of 8.
        uint32_t cols = 1 + (uint32_t)user.Roll(width < 16 ? width : 16);
        uint32_t rows = 1 + (uint32_t)user.Roll(height < 8 ? height : 8);
        // The highest start that still fits is 128 less the number of cells. The largest grid, 16
        // x 8, leaves Roll(1), which is 0; since there are never more than 128 cells, the argument
        // stays at 1 or above.
        uint32_t base = (uint32_t)user.Roll((int)(129 - cols * rows));
        int32_t id = NoteKeyboard(width, height, cols, rows, base);
        // About half of the keyboards are mapped. The highest note is rolled from the lowest up to
        // 127, so the layout is a valid one; a lowest note of 127 leaves only 127.
        if (user.Roll(2)) {
            uint32_t low = (uint32_t)user.Roll(128);
            uint32_t high = low + (uint32_t)user.Roll((int)(128 - low));
            ASSERT_EQ(PaletSetNoteLayout(id, low, high, 0, 0, 1), 0);
            ASSERT_EQ(PaletSetOrder(id, 1 + (uint32_t)user.Roll(8), 1), 0);
            ASSERT_EQ(PaletRecompute(id), 0);
        }
        uint32_t vlow = (uint32_t)user.Roll(128);
        ASSERT_EQ(PaletSetVolumeRange(id, vlow, vlow + (uint32_t)user.Roll((int)(128 - vlow))), 0);
        ASSERT_EQ(PaletRecompute(id), 0);
        // The starting keyboard must pass the same check, or a fault of this set-up would be
        // blamed on the dialog.
        ASSERT_EQ(Unplayable(id), "") << "the test's own keyboard: " << Dump(id);
        user.id = id;
        for (int session = 0; session < 3 && user.failure.empty(); session++) {
            // Each dialog gets its own recorder. It is declared before the responder is set and
            // outlives the dialog, so the user's pointer to it stays valid for as long as Respond
            // can be called.
            PromptRecorder prompts;
            user.prompts = &prompts;
            user.actionsLeft = 12;
            user.log.push_back("-- open");
            DialogSetResponder(&RandomUser::Respond, &user);
            RunKeyboardSettings(window, id);
            // The responder is taken away while the recorder still exists, so nothing can reach
            // the recorder through it later.
            DialogSetResponder(nullptr, nullptr);
            sessions++;
        }
    }
    ColourDialogSetResponder(nullptr, nullptr);
    std::string steps;
    for (const std::string& s : user.log)
        steps += "\n  " + s;
    // The logged steps are printed with the failure, because the fault alone would not show how
    // the keyboard got there.
    ASSERT_EQ(user.failure, "") << "after:" << steps;
    // Guards against a loop that passes because it ended early: 1000 keyboards with three dialogs
    // each make 3000.
    EXPECT_EQ(sessions, 3 * kRuns) << "every dialog ran";
}

} // namespace
