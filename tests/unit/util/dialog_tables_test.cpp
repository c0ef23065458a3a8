// The dialog table utilities on a headless test dialog: number fields with up-down controls,
// a radio group, swappable pictures and substitute control procedures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/dialog_backend.h"
#include "platform/surface.h"
#include "platform/test_hooks.h"
#include "support/test_support.h"
#include "util/dialog_tables.h"

namespace {

const int32_t kTemplate = 9210;

// Spin boxes: edit 100 + 2k with up-down 101 + 2k.
// Radio group: 200..215 (16 buttons), closed by the check box 250.
// Pictures: 300 shows resource kOwnA, 301 kOwnB, 302 nothing.
// Plain controls for showing, hiding and substitute procedures: 400..403.
const int32_t kOwnA = 9601, kOwnB = 9602, kSwapA = 9611, kSwapB = 9612, kSwapC = 9613;
// Red sits in the lowest byte and blue in the third. The five values differ, so a single pixel
// tells which picture a surface holds.
const uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF,
               kGrey = 0x808080;

// The buttons share one position because the tests address them by id and never by place.
#define RADIO(id)                                                                                  \
    { id, CONTROL_RADIO, "r", 0, 20, 10, 8, 0, 0 }
// The last column ties a control to something else: for an up-down the id of its edit, for a
// picture the resource it shows at the start. Each edit stands directly before its up-down.
const DialogControl kControls[] = {
    {100, CONTROL_EDIT, "", 0, 0, 20, 8, 0, 0},
    {101, CONTROL_UPDOWN, "", 20, 0, 5, 8, 0, 100},
    {102, CONTROL_EDIT, "", 30, 0, 20, 8, 0, 0},
    {103, CONTROL_UPDOWN, "", 50, 0, 5, 8, 0, 102},
    {104, CONTROL_EDIT, "", 60, 0, 20, 8, 0, 0},
    {105, CONTROL_UPDOWN, "", 80, 0, 5, 8, 0, 104},
    {106, CONTROL_EDIT, "", 90, 0, 20, 8, 0, 0},
    {107, CONTROL_UPDOWN, "", 110, 0, 5, 8, 0, 106},
    RADIO(200),
    RADIO(201),
    RADIO(202),
    RADIO(203),
    RADIO(204),
    RADIO(205),
    RADIO(206),
    RADIO(207),
    RADIO(208),
    RADIO(209),
    RADIO(210),
    RADIO(211),
    RADIO(212),
    RADIO(213),
    RADIO(214),
    RADIO(215),
    {250, CONTROL_CHECKBOX, "c", 0, 40, 20, 8, 0, 0},
    {300, CONTROL_PICTURE, nullptr, 0, 50, 8, 8, 0, kOwnA},
    {301, CONTROL_PICTURE, nullptr, 10, 50, 8, 8, 0, kOwnB},
    {302, CONTROL_PICTURE, nullptr, 20, 50, 8, 8, 0, 0},
    {400, CONTROL_BUTTON, "a", 0, 60, 20, 8, 0, 0},
    {401, CONTROL_BUTTON, "b", 20, 60, 20, 8, 0, 0},
    {402, CONTROL_EDIT, "", 40, 60, 20, 8, 0, 0},
    {403, CONTROL_CHECKBOX, "d", 60, 60, 20, 8, 0, 0},
};
#undef RADIO
// The control count is computed from the array, so a control added above is picked up without a
// change here.
const DialogTemplate kDialog = {
    kTemplate, "tables", 200,       100,
    "",        9,        kControls, (int32_t)(sizeof(kControls) / sizeof(kControls[0]))};

// Paints the whole surface in one colour, so PixelOf may sample any inner point and still identify
// the picture.
int Fill(Surface surface, int32_t width, int32_t height, uint32_t colour) {
    Rect r{0, 0, width, height};
    return SurfaceFillRect(surface, &r, colour);
}
int DrawOwnA(Surface s, int32_t w, int32_t h) {
    return Fill(s, w, h, kRed);
}
int DrawOwnB(Surface s, int32_t w, int32_t h) {
    return Fill(s, w, h, kGreen);
}
int DrawSwapA(Surface s, int32_t w, int32_t h) {
    return Fill(s, w, h, kBlue);
}
int DrawSwapB(Surface s, int32_t w, int32_t h) {
    return Fill(s, w, h, kWhite);
}
int DrawSwapC(Surface s, int32_t w, int32_t h) {
    return Fill(s, w, h, kGrey);
}

// The dialog procedure's hook for edit notifications (the rules of a real dialog run there).
std::function<void(Window dialog, Window edit)> onEditChange;
int editChanges = 0;

// Edit notifications carry the edit's window in lParam, and that is what the hook receives. The
// hook runs synchronously, inside whatever call changed the text, so it can see a table that is
// only partly set up.
LResult Proc(Window dialog, uint32_t message, WParam wParam, LParam lParam) {
    if (message == WM_INITDIALOG) return 1;
    if (message == WM_COMMAND && CommandCode(wParam) == NOTIFY_EDIT_CHANGE) {
        editChanges++;
        if (onEditChange) onEditChange(dialog, (Window)lParam);
        return 1;
    }
    return 0;
}

std::function<void(Window)> body;
// Called by the dialog layer while the dialog is open. The body is cleared after its run, so a
// further request only ends the dialog, and WithDialog can tell from the empty body that it ran.
int Respond(Window dialog, int32_t, int, void*) {
    if (body) body(dialog);
    body = nullptr;
    // A failed ASSERT in the body returns from the lambda only, so this line is still reached and
    // the dialog closes. The 1 becomes the result WithDialog expects from DialogRun.
    DialogEnd(dialog, 1);
    return 0;
}

// Runs the test body inside the open dialog, as a user's session would.
void WithDialog(std::function<void(Window)> run) {
    body = std::move(run);
    // DialogRun returns only after Respond has ended the dialog, so locals that the body captured
    // by reference are still alive while it runs.
    ASSERT_EQ(DialogRun(kTemplate, nullptr, Proc, 0), 1);
    EXPECT_FALSE(body) << "the dialog never asked its responder";
}

// A failed read gives a text no field holds in these tests, so the comparison fails with a
// readable message instead of using an unset buffer.
std::string Text(Window dialog, int32_t id) {
    char text[64];
    if (DialogGetItemText(dialog, id, text, sizeof text) < 0) return "<none>";
    return text;
}

// The starting value is none of the test colours, so a read that fails cannot pass for a picture.
uint32_t PixelOf(Surface surface) {
    uint32_t colour = 0xDEADBEEF;
    EXPECT_EQ(SurfaceGetPixel(surface, 1, 1, &colour), 0);
    return colour;
}

class UtilDialogTables : public ::testing::Test {
  protected:
    // Pictures and the template are registered once for the whole suite. Each DialogRun then
    // builds its controls anew from them, so a test starts with fresh texts, checks and pictures.
    static void SetUpTestSuite() {
        ResourceRegisterPicture(kOwnA, 8, 8, DrawOwnA);
        ResourceRegisterPicture(kOwnB, 8, 8, DrawOwnB);
        ResourceRegisterPicture(kSwapA, 8, 8, DrawSwapA);
        ResourceRegisterPicture(kSwapB, 8, 8, DrawSwapB);
        ResourceRegisterPicture(kSwapC, 8, 8, DrawSwapC);
        DialogRegisterTemplate(&kDialog);
    }
    void SetUp() override {
        onEditChange = nullptr;
        editChanges = 0;
        DialogSetResponder(Respond, nullptr);
    }
    // The hook captures locals of a test by reference, so it must not outlive that test.
    void TearDown() override {
        DialogSetResponder(nullptr, nullptr);
        onEditChange = nullptr;
    }
};

// ---------------------------------------------------------------------------------------------
// Number fields.

// Rows: enabled, edit id, up-down id, value, first bound, second bound.
void MakeSpinTable(SpinItem* table, const int32_t rows[][6], int count) {
    // The start value is set to -99, which no row uses, so a test can see that SpinInit has
    // written it. The table needs count + 1 slots, the last one for the end marker.
    for (int i = 0; i < count; i++)
        table[i] = SpinItem{rows[i][0], nullptr, rows[i][1], nullptr,   rows[i][2],
                            rows[i][3], -99,     rows[i][4], rows[i][5]};
    // The row with edit id 0 ends the table. The utilities take no length, so they depend on it.
    table[count] = SpinItem{0, nullptr, 0, nullptr, 0, 0, 0, 0, 0};
}

// One bad row must not spoil the others: the fourth row names controls that do not exist, yet
// SpinInit returns 0, traces the problem and marks only that row disabled.
TEST_F(UtilDialogTables, SpinInitBindsShowsAndDisablesEachRow) {
    const int32_t rows[][6] = {
        {1, 100, 101, 5, 0, 10},  // shown as is
        {0, 102, 103, 7, 0, 20},  // disabled: shown, edit greyed
        {1, 104, 105, 9, 100, 0}, // bounds in falling order: the range is the same
        {1, 190, 191, 3, 0, 9},   // no such controls: marked disabled
    };
    SpinItem table[5];
    MakeSpinTable(table, rows, 4);
    WithDialog([&](Window d) {
        TraceCapture trace;
        ASSERT_EQ(SpinInit(d, table), 0);
        EXPECT_NE(trace.text().find("FILE:util"), std::string::npos);
        EXPECT_EQ(table[0].editWindow, DialogGetItem(d, 100));
        EXPECT_EQ(table[0].upDownWindow, DialogGetItem(d, 101));
        EXPECT_EQ(table[2].upDownWindow, DialogGetItem(d, 105));
        EXPECT_EQ(Text(d, 100), "5");
        EXPECT_EQ(Text(d, 102), "7");
        EXPECT_EQ(Text(d, 104), "9");
        // The start value is filled for all four rows, including the disabled one and the one
        // without controls.
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(table[i].startValue, rows[i][3]) << i;
        EXPECT_EQ(DialogIsItemEnabled(d, 100), 1);
        EXPECT_EQ(DialogIsItemEnabled(d, 102), 0);
        EXPECT_EQ(table[3].enabled, 0);
        EXPECT_EQ(table[3].editWindow, nullptr);
        ControlView view{};
        // The bounds reach the up-down in the order the row gives them, 100 then 0. They are not
        // sorted.
        ASSERT_EQ(DialogControlById(d, 104, &view), 0);
        EXPECT_EQ(view.lower, 100);
        EXPECT_EQ(view.upper, 0);
        // The range binds the field: a number beyond it reads back as its end.
        ASSERT_EQ(DialogSetItemText(d, 100, "15"), 0);
        // The result is the row index, here 0, not a success code. The typed 15 is stored as 10,
        // while the start value stays 5 because it records what SpinInit found.
        EXPECT_EQ(SpinRefresh(table, table[0].editWindow), 0);
        EXPECT_EQ(table[0].value, 10);
        EXPECT_EQ(table[0].startValue, 5);
        // The arrows stop at the range's ends too, in either order of the bounds.
        ASSERT_EQ(DialogSpin(d, 105, 200), 0);
        EXPECT_EQ(SpinRefresh(table, table[2].editWindow), 2);
        EXPECT_EQ(table[2].value, 100);
        ASSERT_EQ(DialogSpin(d, 105, -300), 0);
        EXPECT_EQ(SpinRefresh(table, table[2].editWindow), 2);
        EXPECT_EQ(table[2].value, 0);
    });
}

TEST_F(UtilDialogTables, RulesRunningWhileSpinInitFillsTheTableSeeNoUnsetRow) {
    // A rule that reads every field back on each change, as a dialog's live rules may. Rows
    // whose positions are not set yet must not be read: they would give the platform's initial
    // text and overwrite the values the dialog put into the table.
    const int32_t rows[][6] = {
        {1, 100, 101, 5, 0, 10},
        {1, 102, 103, 7, 0, 20},
        {1, 104, 105, 9, 0, 100},
        {1, 106, 107, 0, -5, 5},
    };
    SpinItem table[5];
    MakeSpinTable(table, rows, 4);
    std::vector<std::vector<int32_t>> snapshots;
    // This runs inside SpinInit, at the moment it writes a field. Each snapshot therefore shows
    // what a live rule would read halfway through the setup.
    onEditChange = [&](Window, Window edit) {
        EXPECT_GE(SpinRefresh(table, edit), 0);
        SpinReadAll(table);
        std::vector<int32_t> values;
        for (int i = 0; i < 4; i++)
            values.push_back(table[i].value);
        snapshots.push_back(values);
    };
    WithDialog([&](Window d) {
        // The fourth row's value 0 equals the text its field already has, so writing it reports no
        // change. That leaves three snapshots from four rows.
        ASSERT_EQ(SpinInit(d, table), 0);
        // Each field whose shown text changed from the initial "0" reported it once.
        EXPECT_EQ(snapshots.size(), 3u);
        // Even the first snapshot, taken when later fields still show "0", must hold the values 5,
        // 7, 9 and 0 from the table.
        for (const std::vector<int32_t>& values : snapshots)
            EXPECT_EQ(values, (std::vector<int32_t>{5, 7, 9, 0}));
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(table[i].value, rows[i][3]) << i;
        EXPECT_EQ(Text(d, 100), "5");
        EXPECT_EQ(Text(d, 102), "7");
        EXPECT_EQ(Text(d, 104), "9");
        // After SpinInit every row reads back again.
        ASSERT_EQ(DialogType(d, 104, "42"), 0);
        EXPECT_EQ(table[2].value, 42);
    });
}

TEST_F(UtilDialogTables, SpinRefreshFindsTheRowAndReadsOnlyEnabledRows) {
    const int32_t rows[][6] = {
        {1, 100, 101, 5, 0, 10},
        {0, 102, 103, 7, 0, 20},
    };
    SpinItem table[3];
    MakeSpinTable(table, rows, 2);
    WithDialog([&](Window d) {
        ASSERT_EQ(SpinInit(d, table), 0);
        // The cases run in order on one table, so each expects what the earlier ones left. The 8
        // from the first case survives the empty text and "x3", then 15 gives 10 and -4 gives 0,
        // which stays to the end.
        struct Case {
            const char* name;
            int32_t editId;   // 0: a window of no row
            const char* text; // put into the field first; null leaves it
            int32_t wantRow;
            int32_t wantValue0, wantValue1;
        };
        const Case cases[] = {
            {"a number", 100, "8", 0, 8, 7},
            {"no number keeps the last value", 100, "", 0, 8, 7},
            {"letters keep the last value", 100, "x3", 0, 8, 7},
            {"beyond the range is clamped", 100, "15", 0, 10, 7},
            {"below the range is clamped", 100, "-4", 0, 0, 7},
            {"a disabled row is not read", 102, "19", 1, 0, 7},
            {"an up-down is no edit window", 101, nullptr, -1, 0, 7},
            {"a window of no row", 400, "3", -1, 0, 7},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.text != nullptr) {
                ASSERT_EQ(DialogSetItemText(d, c.editId, c.text), 0);
            }
            // A disabled row is still found and its index 1 returned, but its value stays 7. Only
            // a window that is no row's edit gives -1.
            EXPECT_EQ(SpinRefresh(table, DialogGetItem(d, c.editId)), c.wantRow);
            EXPECT_EQ(table[0].value, c.wantValue0);
            EXPECT_EQ(table[1].value, c.wantValue1);
        }
        EXPECT_EQ(SpinRefresh(table, nullptr), -1);
        EXPECT_EQ(SpinRefresh(nullptr, DialogGetItem(d, 100)), -1);
    });
}

// The three rows cover the three outcomes: 3 is taken, 11 is ignored because its row is disabled,
// and "abc" leaves the 9 in place.
TEST_F(UtilDialogTables, SpinReadAllReadsEnabledRowsAndKeepsNonNumbers) {
    const int32_t rows[][6] = {
        {1, 100, 101, 5, 0, 10},
        {0, 102, 103, 7, 0, 20},
        {1, 104, 105, 9, 0, 100},
    };
    SpinItem table[4];
    MakeSpinTable(table, rows, 3);
    WithDialog([&](Window d) {
        ASSERT_EQ(SpinInit(d, table), 0);
        DialogSetItemText(d, 100, "3");
        DialogSetItemText(d, 102, "11");
        DialogSetItemText(d, 104, "abc");
        // Text that is no number is not an error, so the result stays 0.
        ASSERT_EQ(SpinReadAll(table), 0);
        EXPECT_EQ(table[0].value, 3);
        EXPECT_EQ(table[1].value, 7);
        EXPECT_EQ(table[2].value, 9);
    });
}

TEST_F(UtilDialogTables, SpinEnableDisableAndPutActOnTheRowsControls) {
    const int32_t rows[][6] = {
        {1, 100, 101, 5, 0, 10},
        {0, 102, 103, 7, 0, 20},
    };
    SpinItem table[3];
    MakeSpinTable(table, rows, 2);
    WithDialog([&](Window d) {
        ASSERT_EQ(SpinInit(d, table), 0);
        // The index is the row's place in the table, not a control id. The flag in the table and
        // the state of the edit have to change together.
        ASSERT_EQ(SpinEnable(table, 1), 0);
        EXPECT_EQ(table[1].enabled, 1);
        EXPECT_EQ(DialogIsItemEnabled(d, 102), 1);
        ASSERT_EQ(SpinDisable(table, 0), 0);
        EXPECT_EQ(table[0].enabled, 0);
        EXPECT_EQ(DialogIsItemEnabled(d, 100), 0);
        // SpinPut goes from table to field, the opposite way to SpinRefresh. The caller sets the
        // value first.
        table[1].value = 12;
        ASSERT_EQ(SpinPut(table, 1), 0);
        EXPECT_EQ(Text(d, 102), "12");
        table[1].value = 50; // beyond the range: the field shows the end
        ASSERT_EQ(SpinPut(table, 1), 0);
        EXPECT_EQ(Text(d, 102), "20");
        TraceCapture trace;
        // The table has two rows, so 2 is the index of the end marker and 99 lies outside the
        // array. The marker must be noticed before a row is touched.
        for (int32_t bad : {-1, 2, 99}) {
            EXPECT_EQ(SpinEnable(table, bad), -1) << bad;
            EXPECT_EQ(SpinDisable(table, bad), -1) << bad;
            EXPECT_EQ(SpinPut(table, bad), -1) << bad;
        }
        EXPECT_EQ(table[0].enabled, 0);
        EXPECT_EQ(table[1].enabled, 1);
        EXPECT_NE(trace.text().find("FILE:util"), std::string::npos);
    });
}

// ---------------------------------------------------------------------------------------------
// Radio groups.

// Rows 0..count-1 for buttons 200.., then the marker; the slots after the marker (up to 17)
// hold rows that look like the group's buttons, which no utility may reach.
void MakeRadioTable(RadioItem* table, int count) {
    // Values count from 1 and rows from 0: value 3 belongs to row 2 and button 202. The table
    // always needs 17 slots, because the loop after the marker fills up to the last one.
    for (int i = 0; i < count; i++)
        table[i] = RadioItem{1, i + 1, 0, 200 + i, nullptr};
    table[count] = RadioItem{0, 0, 0, 0, nullptr};
    // The marker takes one slot, so the ids run one behind the index. With ten rows, slot 11 names
    // the real button 210, and a utility that runs past the marker would visibly change it.
    for (int i = count + 1; i < 17; i++)
        table[i] = RadioItem{1, i, 0, 200 + i - 1, nullptr};
}

// RadioSelect also fills in the window of each row, and it passes the enabled marks of the table
// on to the buttons.
TEST_F(UtilDialogTables, RadioSelectChecksTheValueAndDisablesRowsMarkedDisabled) {
    RadioItem table[17];
    MakeRadioTable(table, 16);
    for (int i = 8; i < 16; i++)
        table[i].enabled = 0;
    table[11].enabled = 0;
    WithDialog([&](Window d) {
        // Value 3 checks row 2, button 202. Rows 8 to 15 are greyed in the same call.
        ASSERT_EQ(RadioSelect(d, table, 3), 0);
        for (int i = 0; i < 16; i++) {
            EXPECT_EQ(table[i].window, DialogGetItem(d, 200 + i)) << i;
            EXPECT_EQ(table[i].checked, i == 2 ? 1 : 0) << i;
            EXPECT_EQ(DialogIsButtonChecked(d, 200 + i), i == 2 ? 1 : 0) << i;
            EXPECT_EQ(DialogIsItemEnabled(d, 200 + i), i < 8 ? 1 : 0) << i;
        }
        // A value of a row marked disabled is selected all the same and marked enabled.
        ASSERT_EQ(RadioSelect(d, table, 12), 0);
        EXPECT_EQ(table[11].enabled, 1);
        EXPECT_EQ(table[11].checked, 1);
        EXPECT_EQ(table[2].checked, 0);
        EXPECT_EQ(DialogIsButtonChecked(d, 211), 1);
        EXPECT_EQ(DialogIsButtonChecked(d, 202), 0);
        // No row has the value.
        EXPECT_EQ(RadioSelect(d, table, 17), -1);
    });
}

// The buttons on screen decide, not the checked marks in the table. RadioFindChecked rewrites the
// marks to match what it finds.
TEST_F(UtilDialogTables, RadioFindCheckedTakesTheFirstEnabledCheckedRow) {
    RadioItem table[17];
    MakeRadioTable(table, 16);
    WithDialog([&](Window d) {
        ASSERT_EQ(RadioSelect(d, table, 5), 0);
        EXPECT_EQ(RadioFindChecked(d, table), 4);
        EXPECT_EQ(table[4].checked, 1);
        // The user picks another: the marks follow the buttons.
        ASSERT_EQ(DialogClick(d, 209), 0);
        EXPECT_EQ(RadioFindChecked(d, table), 9);
        EXPECT_EQ(table[4].checked, 0);
        EXPECT_EQ(table[9].checked, 1);
        // A checked button of a row marked disabled does not count; every mark is cleared.
        table[9].enabled = 0;
        // Button 209 is still checked on screen, but its row no longer counts. Row 4 had been
        // unmarked before, so no mark is left.
        EXPECT_EQ(RadioFindChecked(d, table), -1);
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(table[i].checked, 0) << i;
        // The row is marked enabled and checked, but its control id is 0. That id alone ends the
        // table, so the search finds nothing.
        RadioItem empty[1] = {{1, 1, 1, 0, nullptr}};
        EXPECT_EQ(RadioFindChecked(d, empty), -1);
    });
}

// RadioCheckValue refuses a disabled row, whereas RadioSelect would enable it. A refusal must
// leave the earlier choice standing.
TEST_F(UtilDialogTables, RadioCheckValueOnADisabledOrUnknownValueChangesNothing) {
    RadioItem table[17];
    MakeRadioTable(table, 16);
    WithDialog([&](Window d) {
        ASSERT_EQ(RadioSelect(d, table, 2), 0);
        // Rows 8 to 15 hold the values 9 to 16, so 12 and 16 are refused below while 8, in row 7,
        // is the last one accepted.
        ASSERT_EQ(RadioDisableRange(table, 8, 15), 0);
        struct Case {
            const char* name;
            int32_t value;
            int want;
            int32_t wantCheckedRow;
        };
        // The wanted row carries over between cases: value 6 checks row 5, which stays through two
        // refusals until value 8 moves the check to row 7.
        const Case cases[] = {
            {"an enabled row", 6, 0, 5},          {"a disabled row", 12, -1, 5},
            {"no such value", 40, -1, 5},         {"another enabled row", 8, 0, 7},
            {"the last disabled row", 16, -1, 7},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(RadioCheckValue(d, table, c.value), c.want);
            // The table mark and the button are compared separately, because a refusal that
            // cleared only one of them would leave them in disagreement.
            for (int i = 0; i < 16; i++) {
                EXPECT_EQ(table[i].checked, i == c.wantCheckedRow ? 1 : 0) << i;
                EXPECT_EQ(DialogIsButtonChecked(d, 200 + i), i == c.wantCheckedRow ? 1 : 0) << i;
            }
        }
    });
}

TEST_F(UtilDialogTables, RadioRangesStopAtTheMarker) {
    struct Case {
        const char* name;
        int rows; // table length
        int32_t first, last;
        int want;
        int changedFrom, changedTo; // buttons 200 + i changed for i in [from, to)
    };
    // A range that runs past the marker is cut, and one that starts past it changes nothing but
    // still returns 0. Only a reversed or negative range is an error.
    const Case cases[] = {
        {"rows 8 to 15 of sixteen", 16, 8, 15, 0, 8, 16},
        {"ten rows stop after row 9", 10, 8, 15, 0, 8, 10},
        {"one row", 16, 3, 3, 0, 3, 4},
        {"all beyond the marker", 10, 12, 15, 0, 0, 0},
        {"last before first", 16, 9, 8, -1, 0, 0},
        {"a negative first", 16, -1, 3, -1, 0, 0},
    };
    // A new table and a new dialog for each case, so greyed buttons do not carry over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RadioItem table[17];
        MakeRadioTable(table, c.rows);
        WithDialog([&](Window d) {
            // This comes first because it stores the button windows in the rows. The range
            // functions get no dialog and have only the table to find the buttons.
            ASSERT_EQ(RadioSelect(d, table, 1), 0);
            // Disabling: every row of the range is marked and greyed, the others stay.
            EXPECT_EQ(RadioDisableRange(table, c.first, c.last), c.want);
            for (int i = 0; i < 16; i++) {
                const bool changed = i >= c.changedFrom && i < c.changedTo;
                // Slot c.rows is the marker, whose flag is 0 from the start, so only real rows are
                // compared. The button check below covers all sixteen, including those beyond a
                // short table.
                if (i < c.rows) {
                    EXPECT_EQ(table[i].enabled, changed ? 0 : 1) << i;
                }
                EXPECT_EQ(DialogIsItemEnabled(d, 200 + i), changed ? 0 : 1) << i;
            }
            // These slots were filled with enabled rows. A 0 here would mean that the range ran
            // over the marker.
            for (int i = c.rows + 1; i < 17; i++)
                EXPECT_EQ(table[i].enabled, 1) << "a slot after the marker was reached: " << i;
            // Enabling the same range gives it back; button 215, greyed here by hand, is
            // enabled again only when the range reaches it within the table.
            DialogEnableItem(d, 215, 0);
            EXPECT_EQ(RadioEnableRange(table, c.first, c.last), c.want);
            for (int i = 0; i < 16; i++) {
                const bool changed = i >= c.changedFrom && i < c.changedTo;
                if (i < c.rows) {
                    EXPECT_EQ(table[i].enabled, 1) << i;
                }
                // The condition reads as (i == 15 and not changed) ? 0 : 1. Only the first case
                // reaches button 215, so it is enabled there and stays greyed in the other five.
                EXPECT_EQ(DialogIsItemEnabled(d, 200 + i), i == 15 && !changed ? 0 : 1) << i;
            }
        });
    }
}

// ---------------------------------------------------------------------------------------------
// Showing and hiding.

TEST_F(UtilDialogTables, ShowAndHideActOnTheListedControlsUpToTheEnd) {
    WithDialog([&](Window d) {
        // The 0 in the middle ends the list, so 401 behind it must stay visible.
        const int32_t list[] = {400, 402, 0, 401};
        ASSERT_EQ(HideControls(d, list), 0);
        EXPECT_EQ(DialogIsItemVisible(d, 400), 0);
        EXPECT_EQ(DialogIsItemVisible(d, 402), 0);
        EXPECT_EQ(DialogIsItemVisible(d, 401), 1); // after the end of the list
        ASSERT_EQ(ShowControls(d, list), 0);
        EXPECT_EQ(DialogIsItemVisible(d, 400), 1);
        EXPECT_EQ(DialogIsItemVisible(d, 402), 1);
        // A list of more than 50 ids is cut after 50.
        int32_t tooLong[60];
        for (int i = 0; i < 60; i++)
            tooLong[i] = i < 50 ? 9999 : 403;
        // Ids without a control are passed over, and the result is still 0.
        ASSERT_EQ(HideControls(d, tooLong), 0);
        EXPECT_EQ(DialogIsItemVisible(d, 403), 1);
        EXPECT_EQ(HideControls(d, nullptr), -1);
        EXPECT_EQ(ShowControls(nullptr, list), -1);
    });
}

// ---------------------------------------------------------------------------------------------
// Substitute procedures.

std::vector<std::string> substituted;
// Leaves a record of the control id and the message number, then hands the message on, so the
// control behaves as before.
LResult SubstituteA(Window control, uint32_t message, WParam wParam, LParam lParam) {
    substituted.push_back("A " + std::to_string(ControlGetId(control)) + " " +
                          std::to_string(message));
    return ControlDefaultProc(control, message, wParam, lParam);
}
LResult SubstituteB(Window control, uint32_t message, WParam wParam, LParam lParam) {
    substituted.push_back("B " + std::to_string(ControlGetId(control)) + " " +
                          std::to_string(message));
    return ControlDefaultProc(control, message, wParam, lParam);
}

// The procedure installed on a control now (read by swapping it out and back).
WindowProc ProcOf(Window control) {
    // WindowSetProc returns the procedure it replaces, which is the only thing wanted here. The
    // next call puts it back at once.
    WindowProc p = WindowSetProc(control, ControlDefaultProc);
    WindowSetProc(control, p);
    return p;
}

TEST_F(UtilDialogTables, SubclassAllInstallsAndUnsubclassAllGivesBack) {
    // The fourth field is the procedure to install. The null fields are filled by SubclassAll and
    // cleared again by UnsubclassAll, and control id 0 ends the table.
    SubclassItem table[] = {
        {400, nullptr, nullptr, SubstituteA, nullptr},
        {402, nullptr, nullptr, SubstituteB, nullptr},
        {0, nullptr, nullptr, nullptr, nullptr},
    };
    WithDialog([&](Window d) {
        substituted.clear();
        ASSERT_EQ(SubclassAll(d, table), 0);
        Window a = DialogGetItem(d, 400), b = DialogGetItem(d, 402);
        EXPECT_EQ(ProcOf(a), (WindowProc)SubstituteA);
        EXPECT_EQ(ProcOf(b), (WindowProc)SubstituteB);
        EXPECT_EQ(SubclassOriginal(a, table), (WindowProc)ControlDefaultProc);
        EXPECT_EQ(SubclassOwner(b, table), d);
        // Button 401 exists in the dialog but not in the table, so the lookup gives null.
        EXPECT_EQ(SubclassOriginal(DialogGetItem(d, 401), table), nullptr);
        EXPECT_EQ(SubclassOwner(nullptr, table), nullptr);
        // Keys the layer delivers reach the substitute.
        ControlDeliver(b, WM_KEYDOWN, VK_SPACE, 0);
        // 256 is WM_KEYDOWN in decimal. The exact comparison also proves that the swaps done by
        // ProcOf sent no message through a substitute.
        EXPECT_EQ(substituted, (std::vector<std::string>{"B 402 256"}));
        // Installing twice keeps the control's own procedure remembered.
        ASSERT_EQ(SubclassAll(d, table), 0);
        EXPECT_EQ(SubclassOriginal(a, table), (WindowProc)ControlDefaultProc);
        ASSERT_EQ(UnsubclassAll(table), 0);
        EXPECT_EQ(ProcOf(a), (WindowProc)ControlDefaultProc);
        EXPECT_EQ(ProcOf(b), (WindowProc)ControlDefaultProc);
        // The cleared fields return the table to its first state, so it can be used for another
        // dialog.
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(table[i].original, nullptr) << i;
            EXPECT_EQ(table[i].control, nullptr) << i;
            EXPECT_EQ(table[i].dialog, nullptr) << i;
        }
        EXPECT_EQ(SubclassOriginal(a, table), nullptr);
    });
}

// Installation is all or nothing. Rows 400 and 401 come before the missing 499 and have to be
// undone, and 402 after it must not end up with a substitute.
TEST_F(UtilDialogTables, AMissingControlUndoesEverySubstituteInstalledSoFar) {
    SubclassItem table[] = {
        {400, nullptr, nullptr, SubstituteA, nullptr},
        {401, nullptr, nullptr, SubstituteA, nullptr},
        {499, nullptr, nullptr, SubstituteB, nullptr}, // no such control
        {402, nullptr, nullptr, SubstituteB, nullptr},
        {0, nullptr, nullptr, nullptr, nullptr},
    };
    WithDialog([&](Window d) {
        TraceCapture trace;
        EXPECT_EQ(SubclassAll(d, table), -1);
        EXPECT_NE(trace.text().find("FILE:util"), std::string::npos);
        for (int32_t id : {400, 401, 402})
            EXPECT_EQ(ProcOf(DialogGetItem(d, id)), (WindowProc)ControlDefaultProc) << id;
        // The rows must be cleared too, or a later UnsubclassAll would act on substitutes that are
        // no longer installed.
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(table[i].original, nullptr) << i;
    });
}

TEST_F(UtilDialogTables, UnsubclassAllOnATableNeverSubclassedDoesNothing) {
    SubclassItem table[] = {
        {400, nullptr, nullptr, SubstituteA, nullptr},
        {0, nullptr, nullptr, nullptr, nullptr},
    };
    WithDialog([&](Window d) {
        Window a = DialogGetItem(d, 400);
        // The table row names this same control but has no original stored, so UnsubclassAll has
        // no claim on it. Putting back a null procedure would break the control.
        WindowSetProc(a, SubstituteB); // someone else's substitute stays
        TraceCapture trace;
        EXPECT_EQ(UnsubclassAll(table), 0);
        EXPECT_EQ(ProcOf(a), (WindowProc)SubstituteB);
        EXPECT_EQ(table[0].substitute, (WindowProc)SubstituteA);
        EXPECT_EQ(table[0].controlId, 400);
        EXPECT_EQ(trace.text(), "");
        // The foreign substitute is taken off by hand, because the table knows nothing about it.
        WindowSetProc(a, ControlDefaultProc);
    });
    // A table left subclassed by a dialog that has closed is only cleared.
    WithDialog([&](Window d) { ASSERT_EQ(SubclassAll(d, table), 0); });
    // The dialog is gone, and the row still holds the window of a control that went with it. The
    // result is 0 and the row ends up empty.
    EXPECT_EQ(UnsubclassAll(table), 0);
    EXPECT_EQ(table[0].original, nullptr);
    EXPECT_EQ(table[0].control, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Pictures.

void MakePictureTable(PictureItem* table) {
    // Control 302 has no picture of its own, so the table also covers the case where there is
    // nothing to remember and nothing to give back.
    table[0] = PictureItem{300, kSwapA, nullptr, nullptr, nullptr};
    table[1] = PictureItem{301, kSwapB, nullptr, nullptr, nullptr};
    table[2] = PictureItem{302, kSwapC, nullptr, nullptr, nullptr};
    table[3] = PictureItem{0, 0, nullptr, nullptr, nullptr};
}

TEST_F(UtilDialogTables, PicturesSwapInRestoreAndFree) {
    PictureItem table[4];
    MakePictureTable(table);
    WithDialog([&](Window d) {
        // The controls' own surfaces are noted before anything is swapped. Later checks compare
        // against these handles, so an equal copy would not pass.
        Surface ownA = DialogGetItemPicture(d, 300);
        Surface ownB = DialogGetItemPicture(d, 301);
        ASSERT_NE(ownA, nullptr);
        ASSERT_NE(ownB, nullptr);
        ASSERT_EQ(DialogGetItemPicture(d, 302), nullptr);
        ASSERT_EQ(PicturesLoad(d, table), 0);
        EXPECT_EQ(PixelOf(table[0].loaded), kBlue);
        EXPECT_EQ(PixelOf(table[1].loaded), kWhite);
        EXPECT_EQ(PixelOf(table[2].loaded), kGrey);
        EXPECT_NE(table[0].loadedBitmap, nullptr);

        ASSERT_EQ(PicturesSwapIn(d, table), 0);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(DialogGetItemPicture(d, 300 + i), table[i].loaded) << i;
        EXPECT_EQ(table[0].replaced, ownA);
        EXPECT_EQ(table[1].replaced, ownB);
        // Null is a regular value for the replaced picture: restoring this row has to leave the
        // control with no picture again.
        EXPECT_EQ(table[2].replaced, nullptr);
        // A second swap keeps the controls' own pictures remembered.
        ASSERT_EQ(PicturesSwapIn(d, table), 0);
        EXPECT_EQ(table[0].replaced, ownA);

        ASSERT_EQ(PicturesRestore(d, table), 0);
        EXPECT_EQ(DialogGetItemPicture(d, 300), ownA);
        EXPECT_EQ(DialogGetItemPicture(d, 301), ownB);
        EXPECT_EQ(DialogGetItemPicture(d, 302), nullptr);
        // The handle alone could match a surface whose content has changed, so the colour is
        // checked as well.
        EXPECT_EQ(PixelOf(DialogGetItemPicture(d, 300)), kRed);
        // Restoring again (nothing swapped in) changes nothing.
        ASSERT_EQ(PicturesRestore(d, table), 0);
        EXPECT_EQ(DialogGetItemPicture(d, 300), ownA);

        // Swapped in and out again, then freed: the controls show their own pictures.
        ASSERT_EQ(PicturesSwapIn(d, table), 0);
        ASSERT_EQ(PicturesRestore(d, table), 0);
        // PicturesFree gets no dialog, only the table. Clearing all three fields is what lets the
        // second call below find nothing to do.
        ASSERT_EQ(PicturesFree(table), 0);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(table[i].loaded, nullptr) << i;
            EXPECT_EQ(table[i].loadedBitmap, nullptr) << i;
            EXPECT_EQ(table[i].replaced, nullptr) << i;
        }
        EXPECT_EQ(DialogGetItemPicture(d, 300), ownA);
        EXPECT_EQ(PixelOf(DialogGetItemPicture(d, 301)), kGreen);
        EXPECT_EQ(PicturesFree(table), 0); // nothing left to free
    });
}

TEST_F(UtilDialogTables, PicturesFreedWhileSwappedInGiveTheControlsTheirOwnBack) {
    PictureItem table[4];
    MakePictureTable(table);
    WithDialog([&](Window d) {
        Surface ownA = DialogGetItemPicture(d, 300);
        ASSERT_EQ(PicturesLoad(d, table), 0);
        ASSERT_EQ(PicturesSwapIn(d, table), 0);
        Surface shown = table[0].loaded;
        ASSERT_EQ(DialogGetItemPicture(d, 300), shown);
        // The controls still show the loaded surfaces here. Freeing has to give them their own
        // pictures back, or they would go on pointing at surfaces that no longer exist.
        ASSERT_EQ(PicturesFree(table), 0);
        EXPECT_EQ(DialogGetItemPicture(d, 300), ownA);
        EXPECT_EQ(DialogGetItemPicture(d, 302), nullptr);
        EXPECT_EQ(PixelOf(DialogGetItemPicture(d, 300)), kRed);
    });
}

// Loading does not undo itself, unlike SubclassAll: what was loaded before the failure stays in
// the table, and the caller still has to free it.
TEST_F(UtilDialogTables, PicturesLoadStopsAtTheFirstMissingPicture) {
    PictureItem table[4];
    MakePictureTable(table);
    table[1].bitmapId = 9699; // no such picture
    WithDialog([&](Window d) {
        TraceCapture trace;
        // Row 0 is loaded, row 1 fails, and row 2 is not tried although its picture exists.
        EXPECT_EQ(PicturesLoad(d, table), -1);
        EXPECT_NE(trace.text().find("FILE:util"), std::string::npos);
        EXPECT_NE(table[0].loaded, nullptr);
        EXPECT_EQ(table[1].loaded, nullptr);
        EXPECT_EQ(table[2].loaded, nullptr);
        // Only what was loaded is swapped in.
        ASSERT_EQ(PicturesSwapIn(d, table), 0);
        EXPECT_EQ(DialogGetItemPicture(d, 300), table[0].loaded);
        EXPECT_EQ(PixelOf(DialogGetItemPicture(d, 301)), kGreen);
        ASSERT_EQ(PicturesRestore(d, table), 0);
        EXPECT_EQ(PixelOf(DialogGetItemPicture(d, 300)), kRed);
        // A table that is only partly loaded is freed in the ordinary way, with no error for the
        // empty rows.
        EXPECT_EQ(PicturesFree(table), 0);
        EXPECT_EQ(table[0].loaded, nullptr);
    });
}

} // namespace
