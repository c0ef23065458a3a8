// The start menu's device choice and options, and the window-centring helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/flow_harness.h"
#include "app/main_window.h"
#include "app/start_menu.h"
#include "platform/colour_dialog.h"
#include "platform/dialog.h"
#include "platform/midi.h"
#include "platform/test_hooks.h"
#include "support/capture_device.h"
#include "support/null_device.h"
#include "system/system_state.h"
#include "util/common_dialogs.h"

namespace {

// Drives the start menu through FlowHarness: a test queues dialog steps, Start() and Pump() run
// them, and the result is read back from the system state, because leaving the menu stores the
// choices. Steps run in queue order, so one that reads a control must stand before the click that
// changes it or leaves the menu. Two further tests do without the menu: one moves plain windows
// relative to a reference rectangle, the other answers the colour chooser through a responder and
// checks what a second call is offered. Both first set global state, the screen size or the
// responder.
TEST(AppStartMenu, SavedDeviceNameSelectsTheFirstDeviceOfThatName) {
    // The list: Capture (0), Alpha (1), Beta (2), Beta (3).
    struct Case {
        const char* saved;
        int32_t position;
    };
    // Two devices are called Beta and the lower position wins. "Gone", the empty name and "beta"
    // all end on position 0, so the comparison minds case and a failed search falls back to the
    // first device.
    const Case cases[] = {{"Beta", 2}, {"Gone", 0}, {"Alpha", 1}, {"", 0}, {"beta", 0}};
    for (const Case& c : cases) {
        FlowHarness h;
        // Static, because MidiOutAddDevice is given their addresses and each pass registers the
        // same two objects.
        static MidiOutDriver alpha = NullMidiDriver("Alpha");
        static MidiOutDriver beta = NullMidiDriver("Beta");
        ASSERT_EQ(MidiOutAddDevice(&alpha), 1);
        ASSERT_EQ(MidiOutAddDevice(&beta), 2);
        ASSERT_EQ(MidiOutAddDevice(&beta), 3);
        WriteFileText(h.SettingsPath(),
                      std::string("[WUPINFO]\nINST = 1\nDEV = ") + c.saved + "\n");
        // Not a list position, so a step that never ran cannot pass for a selection of 0.
        int32_t shown = -2;
        h.dialogSteps = {
            [&](Window dialog, int32_t) { shown = ComboGetSelection(dialog, IDC_DEVICE); },
            Click(IDC_START_EDIT)};
        h.Start();
        h.Pump();
        int32_t want = c.position;
        EXPECT_EQ(shown, want) << "saved \"" << c.saved << "\"";
        int32_t id = -1;
        char name[DEVICE_NAME_SIZE] = {0};
        GetMidiDevice(&id, name, sizeof name);
        EXPECT_EQ(id, want) << "saved \"" << c.saved << "\": proceeding stores the shown device";
    }
}

TEST(AppStartMenu, WithoutPenPressureTheMouseOptionIsCheckedGreyAndKept) {
    FlowHarness h; // no stylus: MAXPRES 1, MOUSE_PLAY forced
    // Neither is an expected value, so both checks fail if the step never runs.
    int checked = -1, enabled = -1;
    h.dialogSteps = {[&](Window dialog, int32_t) {
                         checked = DialogIsButtonChecked(dialog, IDC_MOUSE_PLAY);
                         enabled = DialogIsItemEnabled(dialog, IDC_MOUSE_PLAY);
                         // Even a cleared box does not turn mouse play off without pressure.
                         DialogCheckButton(dialog, IDC_MOUSE_PLAY, 0);
                     },
                     Click(IDC_START_EDIT)};
    h.Start();
    h.Pump();
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(enabled, 0);
    EXPECT_NE(TestFlags(MOUSE_PLAY), 0u);
}

TEST(AppStartMenu, SourceZeroOpensOnGmAndTheChoicesAreStored) {
    FlowHarness h;
    // Stored before Start(), since the menu takes its first selection from the system state.
    SystemStateStoreRaw(1, 0);
    int gm = -1;
    // GM is read before the click on GM2 replaces it; the last click leaves the menu and stores
    // the choices made before it.
    h.dialogSteps = {
        [&](Window dialog, int32_t) { gm = DialogIsButtonChecked(dialog, IDC_SOURCE_GM); },
        Click(IDC_SOURCE_GM2), Click(IDC_NO_RESET), TypePath("/tmp/none.plt"),
        Click(IDC_START_EDIT)};
    h.Start();
    h.Pump();
    EXPECT_EQ(gm, 1);
    EXPECT_EQ(GetSoundSource(), (uint32_t)SRC_GM2);
    EXPECT_NE(TestFlags(NO_RESET), 0u);
    char path[LAYOUT_PATH_SIZE] = {0};
    GetLayoutPath(path, sizeof path);
    EXPECT_STREQ(path, "/tmp/none.plt");
    EXPECT_EQ(GetRequestedMode(), MODE_SETTING);
}

TEST(AppStartMenu, APathTooLongForTheLayoutPathIsNotStoredCut) {
    // A cut path names another file: saving would write there. A path that does not fit is
    // taken as no path, so "演奏開始" asks for one instead.
    struct Case {
        const char* name;
        std::string typed;
        bool stored;
    };
    const std::string dir = "/tmp/";
    std::string longName;
    // Stops at 87 characters, 261 bytes. After the 5 bytes of "/tmp/", a cut at byte 259 would
    // fall inside the 85th character.
    while (longName.size() < LAYOUT_PATH_SIZE)
        longName += "\xE9\x8D\xB5"; // one three-byte character
    // With the size of 260 that the case names give, 250 letters plus "/tmp/" and ".plt" make 259
    // bytes and leave one for the terminator; 251 letters make 260 and leave none.
    const Case cases[] = {
        {"259 bytes fit", dir + std::string(LAYOUT_PATH_SIZE - 1 - dir.size() - 4, 'a') + ".plt",
         true},
        {"260 bytes do not", dir + std::string(LAYOUT_PATH_SIZE - dir.size() - 4, 'a') + ".plt",
         false},
        {"Japanese name crossing the limit", dir + longName + ".plt", false},
    };
    for (const Case& c : cases) {
        FlowHarness h;
        // An earlier path, so that an empty result shows the refused path replaced it with nothing
        // and did not just leave it in place.
        SetLayoutPath("/tmp/previous.plt", sizeof "/tmp/previous.plt");
        h.dialogSteps = {TypePath(c.typed), Click(IDC_START_EDIT)};
        h.Start();
        h.Pump();
        char path[LAYOUT_PATH_SIZE] = {0};
        GetLayoutPath(path, sizeof path);
        EXPECT_EQ(std::string(path), c.stored ? c.typed : std::string()) << c.name;
        EXPECT_EQ(GetRequestedMode(), MODE_SETTING) << c.name;
    }
}

LResult NoProc(Window, uint32_t, WParam, LParam) {
    return 0;
}

TEST(AppCommonDialogs, CentringKeepsTheSizeAndStaysOnTheScreen) {
    ScreenSetSize(1024, 768);
    struct Case {
        const char* name;
        Rect reference; // null-sized: the screen
        int32_t width, height;
        int within; // CentreWithinScreen instead of CentreOverWindow
        int32_t x, y;
    };
    // Centred, the first window lands at (1024 - 200) / 2 = 412 and (768 - 100) / 2 = 334. Near
    // the right edge the centre is 950, so the left side would be 800 and the right 1100; the
    // bounded helper pulls it back to 1024 - 300 = 724, the unbounded one leaves 800. At the
    // bottom, 630 becomes 768 - 200 = 568. A window larger than the screen starts at 0, 0.
    const Case cases[] = {
        {"over the main window", {0, 0, 1024, 768}, 200, 100, 0, 412, 334},
        {"larger than the screen", {0, 0, 1024, 768}, 1200, 900, 1, 0, 0},
        {"near the right edge", {900, 100, 1000, 200}, 300, 100, 1, 724, 100},
        {"near the bottom edge", {100, 700, 200, 760}, 100, 200, 1, 100, 568},
        {"over a window, unbounded", {900, 100, 1000, 200}, 300, 100, 0, 800, 100},
    };
    for (const Case& c : cases) {
        Window reference = WindowCreateMain(NoProc, "reference");
        Window window = WindowCreateMain(NoProc, "window");
        ASSERT_NE(reference, nullptr);
        ASSERT_NE(window, nullptr);
        WindowSetRect(reference, c.reference.left, c.reference.top,
                      c.reference.right - c.reference.left, c.reference.bottom - c.reference.top);
        // None of the cases expects 5, 5, so a helper that moved nothing fails.
        WindowSetRect(window, 5, 5, c.width, c.height);
        int result =
            c.within ? CentreWithinScreen(reference, window) : CentreOverWindow(reference, window);
        Rect r{};
        WindowGetRect(window, &r);
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(r.left, c.x) << c.name;
        EXPECT_EQ(r.top, c.y) << c.name;
        EXPECT_EQ(r.right - r.left, c.width) << c.name;
        EXPECT_EQ(r.bottom - r.top, c.height) << c.name;
        WindowDestroy(window);
        WindowDestroy(reference);
    }
}

// Answers the colour chooser: defines custom colour 3 the first time, reports what it was given.
struct ColourAnswer {
    uint32_t seenCustom3 = 0;
    int calls = 0;
};
int AnswerColour(const ColourDialogRequest* request, uint32_t* chosen, void* context) {
    auto* answer = static_cast<ColourAnswer*>(context);
    // Read before the write below, so the first call sees the starting value and the second sees
    // what the first one left.
    answer->seenCustom3 = request->custom[3];
    if (answer->calls++ == 0) request->custom[3] = 0x00123456;
    *chosen = 0x00ABCDEF;
    // Accepts only if the request has openCustom set, so a result of 0 from ChooseColour proves
    // that too.
    return request->openCustom ? 0 : -1;
}

TEST(AppCommonDialogs, CustomColoursLastForTheRun) {
    // The check for 0 below needs custom colours that no earlier test has defined.
    CommonDialogsReset();
    ColourAnswer answer;
    ColourDialogSetResponder(AnswerColour, &answer);
    uint32_t colour = 0x000000FF;
    EXPECT_EQ(ChooseColour(nullptr, &colour), 0);
    EXPECT_EQ(colour, 0x00ABCDEFu);
    EXPECT_EQ(answer.seenCustom3, 0u);
    EXPECT_EQ(ChooseColour(nullptr, &colour), 0);
    EXPECT_EQ(answer.seenCustom3, 0x00123456u) << "the colour defined before is offered again";
    // The responder holds the address of the local answer, so it has to be removed before the test
    // returns.
    ColourDialogSetResponder(nullptr, nullptr);
    uint32_t kept = 0x00000042;
    EXPECT_EQ(ChooseColour(nullptr, &kept), -1) << "nobody to ask: cancelled";
    EXPECT_EQ(kept, 0x00000042u);
    CommonDialogsReset();
}

} // namespace
