// Dialog controls headless, as the keyboard settings dialog uses them: picture controls swap their
// image and get it back, spin arrows step by one (stopping or wrapping at the ends, up always
// counting up), a set spin position reports an edit change, a substitute procedure sees keys and
// double clicks before the dialog, and only a sizeable child window can start a move.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/dialog_backend.h"
#include "platform/surface.h"
#include "platform/test_hooks.h"
#include "platform/window.h"
#include "platform/window_backend.h"

namespace {
const int32_t kTemplate = 9201;
const int32_t kPictureResource = 9202;
const uint32_t kTemplateColour = 0x0000FF;

// The last field depends on the kind of control: an up-down names the edit it steps (31 steps 30,
// 33 steps 32, 35 steps 34), a picture names its resource, with 0 for none. The pairs differ on
// purpose: 30/31 wraps, 32/33 stops at its ends, and 34/35 has a disabled edit. Tests refer to
// these ids as bare numbers, so changing a row changes what they check.
const DialogControl kControls[] = {
    {30, CONTROL_EDIT, "", 0, 0, 30, 12, 0, 0},
    {31, CONTROL_UPDOWN, "", 30, 0, 8, 12, CONTROL_WRAP, 30},
    {32, CONTROL_EDIT, "", 0, 14, 30, 12, 0, 0},
    {33, CONTROL_UPDOWN, "", 30, 14, 8, 12, 0, 32},
    {34, CONTROL_EDIT, "", 0, 28, 30, 12, CONTROL_DISABLED, 0},
    {35, CONTROL_UPDOWN, "", 30, 28, 8, 12, 0, 34},
    {50, CONTROL_EDIT, "", 0, 42, 60, 12, 0, 0},
    {51, CONTROL_CHECKBOX, "left", 0, 56, 60, 12, CONTROL_TEXT_LEFT, 0},
    {70, CONTROL_PICTURE, nullptr, 70, 0, 8, 8, 0, kPictureResource},
    {71, CONTROL_PICTURE, nullptr, 80, 0, 8, 8, 0, 0},
    {60, CONTROL_DEFAULT_BUTTON, "go", 0, 80, 30, 14, 0, 0},
    {ID_CANCEL, CONTROL_BUTTON, "cancel", 40, 80, 30, 14, 0, 0},
};
const DialogTemplate kDialog = {
    kTemplate, "controls", 100,       100,
    "",        9,          kControls, (int32_t)(sizeof(kControls) / sizeof(kControls[0]))};

// Fills the whole surface with one colour, so reading a single pixel is enough to recognise the
// template's picture.
int DrawTemplatePicture(Surface s, int32_t w, int32_t h) {
    Rect r{0, 0, w, h};
    return SurfaceFillRect(s, &r, kTemplateColour);
}

// What the dialog procedure was told: "id/code text" for edit changes, "id/code" otherwise.
std::vector<std::string> commands;
// Answers 1 to WM_INITDIALOG and 0 to other messages that are not commands. Two ids close the
// dialog, and their results tell the tests how it ended: 60 gives 1 and ID_CANCEL gives 2.
LResult Proc(Window d, uint32_t message, WParam wParam, LParam lParam) {
    if (message != WM_COMMAND) return message == WM_INITDIALOG;
    std::string e = std::to_string(CommandId(wParam)) + "/" + std::to_string(CommandCode(wParam));
    if (CommandCode(wParam) == NOTIFY_EDIT_CHANGE) {
        char text[16] = "";
        DialogGetItemText(d, CommandId(wParam), text, sizeof(text));
        e += std::string(" ") + text;
        EXPECT_EQ((Window)lParam, DialogGetItem(d, CommandId(wParam))) << "the edit's window";
    }
    // Recorded before DialogEnd, so the command that closes the dialog is listed too: a pressed
    // default button leaves "60/0" along with result 1.
    commands.push_back(e);
    if (CommandId(wParam) == ID_CANCEL) DialogEnd(d, 2);
    if (CommandId(wParam) == 60) DialogEnd(d, 1);
    return 1;
}

// Runs body once inside the dialog, then cancels it if body left it open; the dialog's result.
intptr_t RunWith(const std::function<void(Window)>& body) {
    // The responder below captures nothing, so it reaches body through this static pointer. The
    // pointer is good only while RunWith is running, because body belongs to the caller.
    static const std::function<void(Window)>* current = nullptr;
    current = &body;
    DialogSetResponder(
        [](Window d, int32_t, int call, void*) {
            // Call 0 runs body and answers 0. Later calls answer -1, which ends a dialog that body
            // left open with the result -1, so a test can tell that apart from 1 and 2.
            if (call == 0) (*current)(d);
            return call == 0 ? 0 : -1;
        },
        nullptr);
    intptr_t result = DialogRun(kTemplate, nullptr, Proc, 0);
    // Removed before returning, since the responder would otherwise call through a pointer to a
    // body that may be gone.
    DialogSetResponder(nullptr, nullptr);
    return result;
}

std::vector<int32_t> refreshed;
void NoteRefresh(Window, int32_t id) {
    refreshed.push_back(id);
}
// The callbacks are given by position and only the second is set, so a swap's effect on the layer
// is seen purely as ids in refreshed.
const DialogBackend kRecordingBackend = {nullptr, NoteRefresh, nullptr, nullptr, nullptr};

class DialogControls : public ::testing::Test {
  protected:
    // Runs once for the suite. kDialog and kControls have static storage, so their addresses stay
    // good for each dialog run later.
    static void SetUpTestSuite() {
        ResourceRegisterPicture(kPictureResource, 8, 8, DrawTemplatePicture);
        DialogRegisterTemplate(&kDialog);
    }
    // Both lists are shared by the whole file and would carry entries from one test into the next.
    // The substitute's lists are not reset here, so the tests that use them do it themselves.
    void SetUp() override {
        commands.clear();
        refreshed.clear();
    }
    // Runs even when an ASSERT leaves a test early, so the recording backend does not reach the
    // next test.
    void TearDown() override { DialogSetBackend(nullptr); }
};

uint32_t PixelOf(Surface s) {
    // The starting value matches neither kTemplateColour nor the 0x00FF00 painted by the test, so
    // a null surface cannot pass as either picture.
    uint32_t c = 0xDEADBEEF;
    if (s) SurfaceGetPixel(s, 1, 1, &c);
    return c;
}

TEST_F(DialogControls, PictureSwapShowsTheGivenPictureAndTheReturnedOneRestores) {
    Surface mine = nullptr;
    Bitmap mineBitmap = nullptr;
    ASSERT_EQ(SurfaceCreate(8, 8, &mine, &mineBitmap), 0);
    Rect all{0, 0, 8, 8};
    SurfaceFillRect(mine, &all, 0x00FF00);
    DialogSetBackend(&kRecordingBackend);
    Surface own = nullptr, replaced = nullptr, shownAfterSwap = nullptr, viewAfterSwap = nullptr;
    Surface backAfterRestore = nullptr, viewAfterRestore = nullptr, emptyReplaced = nullptr;
    // These start non-null, so the null expected later must come from the calls themselves.
    Surface badAnswer = mine, emptyNow = mine;
    uint32_t ownColour = 0;
    std::vector<int32_t> refreshedBySwap;
    RunWith([&](Window d) {
        own = DialogGetItemPicture(d, 70);
        // The colour is read while the dialog is open. After it has closed, own is only compared
        // as a handle and not drawn on or read.
        ownColour = PixelOf(own);
        // Drops anything noted before the swap, so the copy taken after it holds the refreshes of
        // that one call: exactly {70}.
        refreshed.clear();
        replaced = DialogSetItemPicture(d, 70, mine);
        refreshedBySwap = refreshed;
        shownAfterSwap = DialogGetItemPicture(d, 70);
        ControlView v;
        DialogControlById(d, 70, &v);
        viewAfterSwap = v.picture;
        backAfterRestore = DialogSetItemPicture(d, 70, replaced);
        DialogControlById(d, 70, &v);
        viewAfterRestore = v.picture;
        // A control that is no picture, or no control at all, answers null and keeps its state.
        badAnswer = DialogSetItemPicture(d, 50, mine);
        // One variable covers both refusals: the second call is made only if the first answered
        // null, so a non-null answer from either one reaches the check.
        if (badAnswer == nullptr) badAnswer = DialogSetItemPicture(d, 999, mine);
        // A picture control with no picture of its own shows none until given one.
        emptyNow = DialogGetItemPicture(d, 71);
        // The control starts empty, so taking the picture away again with null must hand back
        // mine, which shows that it had been set.
        DialogSetItemPicture(d, 71, mine);
        emptyReplaced = DialogSetItemPicture(d, 71, nullptr);
    });
    EXPECT_NE(own, nullptr) << "the template's picture";
    EXPECT_EQ(ownColour, kTemplateColour) << "drawn by its resource";
    EXPECT_EQ(replaced, own) << "the swap returns what was shown";
    EXPECT_EQ(refreshedBySwap, std::vector<int32_t>{70}) << "the layer is told to show it";
    EXPECT_EQ(shownAfterSwap, mine);
    EXPECT_EQ(viewAfterSwap, mine) << "the layer sees what is shown now";
    EXPECT_EQ(backAfterRestore, mine);
    EXPECT_EQ(viewAfterRestore, own) << "giving the returned one back restores";
    EXPECT_EQ(badAnswer, nullptr);
    EXPECT_EQ(emptyNow, nullptr);
    EXPECT_EQ(emptyReplaced, mine);
    // The control never owned the given picture: it is still ours to draw on and free.
    EXPECT_EQ(PixelOf(mine), 0x00FF00u);
    EXPECT_EQ(SurfaceFree(mine, mineBitmap), 0);
}

TEST_F(DialogControls, SpinArrowsStepStopOrWrapAndUpAlwaysCountsUp) {
    struct Case {
        const char* name;
        // Either id of a pair may be used, but the reports carry the edit's id: stepping 31 is
        // told as "30/768 ...".
        int32_t id; // the edit or its up-down
        int32_t lower, upper, start, steps;
        // One entry per step that changed the text, not one per call. In 0..5 from 4, three steps
        // up on the wrapping pair tell 5, 0 and 1, while the stopping pair tells only 5, because
        // its other two steps change nothing.
        std::vector<std::string> told; // the edit changes the procedure saw, in order
    } cases[] = {
        {"up stops at the top", 32, 0, 5, 4, 3, {"32/768 5"}},
        {"up counts up with the larger bound first", 33, 5, 0, 4, 3, {"32/768 5"}},
        {"down stops at the bottom", 32, 0, 5, 1, -3, {"32/768 0"}},
        {"down counts down with the larger bound first", 33, 31, 0, 2, -1, {"32/768 1"}},
        {"at the end nothing changes and nothing is told", 32, 0, 5, 5, 2, {}},
        {"up wraps past the top", 30, 0, 5, 4, 3, {"30/768 5", "30/768 0", "30/768 1"}},
        {"wrapping with the larger bound first", 31, 31, 0, 31, 1, {"30/768 0"}},
        {"down wraps past the bottom", 31, 0, 127, 0, -1, {"30/768 127"}},
        {"no steps, no change", 30, 0, 5, 3, 0, {}},
    };
    for (const Case& c : cases) {
        // Neither 0 nor -1, so the check fails if body did not run.
        int result = -5;
        char text[16] = "";
        int32_t position = -1;
        std::vector<std::string> told;
        RunWith([&](Window d) {
            SpinSetRange(d, c.id, c.lower, c.upper);
            SpinSetPosition(d, c.id, c.start);
            // Setting the start position can itself report a change, such as from the initial 0 to
            // 4. Clearing here leaves only what DialogSpin causes.
            commands.clear();
            result = DialogSpin(d, c.id, c.steps);
            told = commands;
            DialogGetItemText(d, c.id, text, sizeof(text));
            SpinGetPosition(d, c.id, &position);
        });
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(told, c.told) << c.name;
        // The final text is whatever follows the space in the last report, so "30/768 1" gives
        // "1". With no report the start value must still be showing.
        std::string last = c.told.empty() ? std::to_string(c.start)
                                          : c.told.back().substr(c.told.back().find(' ') + 1);
        EXPECT_EQ(std::string(text), last) << c.name;
        EXPECT_EQ(std::to_string(position), last) << c.name;
    }
    int notSpin = 0, disabled = 0, unknown = 0;
    int32_t fromTyped = -1;
    RunWith([&](Window d) {
        notSpin = DialogSpin(d, 50, 1);
        disabled = DialogSpin(d, 35, 1);
        unknown = DialogSpin(d, 999, 1);
        // The arrows start from what the user typed.
        SpinSetRange(d, 32, 0, 100);
        // Typing changes only the text, with no SpinSetPosition call. One step up must then give
        // 41 + 1 = 42, which shows that the step reads the edit.
        DialogType(d, 32, "41");
        DialogSpin(d, 32, 1);
        SpinGetPosition(d, 32, &fromTyped);
    });
    EXPECT_EQ(notSpin, -1) << "an edit without an up-down";
    EXPECT_EQ(disabled, -1) << "a disabled spin";
    EXPECT_EQ(unknown, -1);
    EXPECT_EQ(fromTyped, 42);
}

TEST_F(DialogControls, SetPositionTellsTheDialogOnlyWhenTheTextChanges) {
    struct Step {
        // The steps share one dialog, so each starts from the value the previous one left and
        // their order matters. Ids 30 and 31 are mixed because both address the same pair.
        int32_t id, position;
        std::vector<std::string> told;
    } steps[] = {
        {30, 0, {}}, // the edit starts showing 0
        {31, 7, {"30/768 7"}},
        {30, 7, {}},
        {30, 99, {"30/768 10"}}, // clamped to the range 0..10
        {31, 50, {}},            // clamped to the 10 already shown
        {30, -4, {"30/768 0"}},
    };
    std::vector<std::vector<std::string>> told;
    RunWith([&](Window d) {
        SpinSetRange(d, 30, 0, 10);
        for (const Step& s : steps) {
            commands.clear();
            SpinSetPosition(d, s.id, s.position);
            told.push_back(commands);
        }
    });
    // An ASSERT, because the loop below indexes both lists by told.size().
    ASSERT_EQ(told.size(), sizeof(steps) / sizeof(steps[0]));
    for (size_t i = 0; i < told.size(); i++)
        EXPECT_EQ(told[i], steps[i].told) << "step " << i;
}

// A substitute procedure on the edit 50: records what it sees and takes the keys in taken.
std::vector<uint32_t> taken;
std::vector<std::string> substituteSaw;
// The procedure that Substitute replaced, to which it passes messages on. Each dialog has its own
// edit window, so a test sets this again in every run.
WindowProc original = nullptr;
// Returning 0 without calling original is what takes a message. Keys are recorded before that
// choice, so taken and passed ones are both listed, and a taken key is held back on press and
// release alike. Double clicks are always taken.
LResult Substitute(Window control, uint32_t message, WParam wParam, LParam lParam) {
    if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_LBUTTONDBLCLK) {
        substituteSaw.push_back(std::to_string(message) + " " + std::to_string(wParam));
        if (message == WM_LBUTTONDBLCLK) return 0;
        for (uint32_t k : taken)
            if (k == (uint32_t)wParam) return 0;
    }
    return original(control, message, wParam, lParam);
}

TEST_F(DialogControls, TheFocusedControlsSubstituteSeesKeysFirst) {
    const std::string down = std::to_string(WM_KEYDOWN) + " ", up = std::to_string(WM_KEYUP) + " ";
    struct Case {
        const char* name;
        uint32_t key;
        std::vector<uint32_t> taken;
        intptr_t result; // the dialog's: 1 by the default button, 2 cancelled, -1 left open
        std::vector<std::string> commands;
    } cases[] = {
        {"taken Enter does not press the default button", VK_RETURN, {VK_RETURN}, -1, {}},
        {"passed Enter presses it", VK_RETURN, {VK_SPACE}, 1, {"60/0"}},
        {"taken Escape does not cancel", VK_ESCAPE, {VK_ESCAPE}, -1, {}},
        {"passed Escape cancels", VK_ESCAPE, {}, 2, {"2/0"}},
        {"other keys only reach the control", VK_SPACE, {}, -1, {}},
    };
    for (const Case& c : cases) {
        // SetUp runs once per test and not once per case, so the loop resets the shared lists
        // itself.
        commands.clear();
        substituteSaw.clear();
        taken = c.taken;
        int answer = -5;
        intptr_t result = RunWith([&](Window d) {
            original = WindowSetProc(DialogGetItem(d, 50), Substitute);
            // Needed for the key to reach the substitute at all; the last part of this test leaves
            // it out and the substitute sees nothing.
            DialogSetFocus(d, 50);
            answer = DialogKey(d, c.key);
        });
        EXPECT_EQ(answer, 0) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(commands, c.commands) << c.name;
        // Both entries are expected in every case, even where Enter or Escape has closed the
        // dialog.
        std::vector<std::string> both{down + std::to_string(c.key), up + std::to_string(c.key)};
        EXPECT_EQ(substituteSaw, both) << c.name << ": the press, then the release";
    }
    // Without a focused control the key goes to the dialog alone.
    substituteSaw.clear();
    // Enter is marked as taken so that the result is telling: had the substitute been asked, the
    // dialog would have stayed open and given -1 instead of 1.
    taken = {VK_RETURN};
    intptr_t result = RunWith([&](Window d) {
        original = WindowSetProc(DialogGetItem(d, 50), Substitute);
        DialogKey(d, VK_RETURN);
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(substituteSaw.empty());
}

TEST_F(DialogControls, DoubleClicksGoToTheControlsProcedureOnly) {
    substituteSaw.clear();
    // The starting values differ from the expected answers, so each answer must come from its
    // call.
    int onEdit = -5, onDisabled = 0, onUnknown = 0;
    RunWith([&](Window d) {
        original = WindowSetProc(DialogGetItem(d, 50), Substitute);
        onEdit = DialogDoubleClick(d, 50);
        onDisabled = DialogDoubleClick(d, 34);
        onUnknown = DialogDoubleClick(d, 999);
    });
    EXPECT_EQ(onEdit, 0);
    EXPECT_EQ(substituteSaw, std::vector<std::string>{std::to_string(WM_LBUTTONDBLCLK) + " " +
                                                      std::to_string(MK_LBUTTON)});
    EXPECT_TRUE(commands.empty()) << "the dialog is told nothing";
    EXPECT_EQ(onDisabled, -1);
    EXPECT_EQ(onUnknown, -1);
}

TEST_F(DialogControls, TheViewCarriesStyleAndWrap) {
    ControlView wrapping{}, plain{}, upDown{}, left{};
    RunWith([&](Window d) {
        // Control 30 has no flags of its own in the template. Its wrap value comes from up-down
        // 31, which names it and carries CONTROL_WRAP.
        DialogControlById(d, 30, &wrapping);
        DialogControlById(d, 32, &plain);
        DialogControlById(d, 31, &upDown);
        DialogControlById(d, 51, &left);
    });
    EXPECT_EQ(wrapping.wrap, 1) << "the edit of a wrapping up-down";
    EXPECT_EQ(plain.wrap, 0);
    EXPECT_EQ(upDown.style & CONTROL_WRAP, (uint32_t)CONTROL_WRAP);
    EXPECT_EQ(left.style, (uint32_t)CONTROL_TEXT_LEFT);
}

std::vector<Window> moveStarted;
void NoteBeginMove(Window w) {
    moveStarted.push_back(w);
}
LResult Plain(Window w, uint32_t message, WParam wParam, LParam lParam) {
    return WindowDefaultProc(w, message, wParam, lParam);
}

TEST(WindowMove, OnlyASizeableChildStartsAMove) {
    // Only beginMove is set and the other members are zero. The backend is a local, so it must be
    // detached before the test returns.
    WindowBackend b{};
    b.beginMove = NoteBeginMove;
    Window main = WindowCreateMain(Plain, "main");
    ASSERT_NE(main, nullptr);
    Window sizeable = WindowCreateChild(main, Plain, 10, 10, 100, 80, 1);
    Window fixed = WindowCreateChild(main, Plain, 200, 10, 100, 80, 0);
    Window virtualOnly = WindowCreateVirtual(Plain);
    ASSERT_NE(sizeable, nullptr);
    ASSERT_NE(fixed, nullptr);
    // Must come before WindowSetBackend: with no layer attached, a sizeable child is still
    // accepted and answers 0.
    EXPECT_EQ(WindowBeginMove(sizeable), 0) << "headless, without a layer";
    WindowSetBackend(&b);
    struct Case {
        const char* name;
        Window window;
        int result;
        bool started;
    } cases[] = {
        {"a sizeable child", sizeable, 0, true},
        {"a child that is not sizeable", fixed, -1, false},
        {"the main window", main, -1, false},
        {"a window the layer does not know", virtualOnly, -1, false},
        {"no window", nullptr, -1, false},
    };
    for (const Case& c : cases) {
        moveStarted.clear();
        EXPECT_EQ(WindowBeginMove(c.window), c.result) << c.name;
        // Compares the whole list, so an accepted move must reach the layer exactly once with that
        // window, and a refused one must not reach it at all.
        EXPECT_EQ(moveStarted, c.started ? std::vector<Window>{c.window} : std::vector<Window>{})
            << c.name;
    }
    WindowSetBackend(nullptr);
    Rect r{};
    WindowGetRect(sizeable, &r);
    EXPECT_EQ(r.left, 10) << "nothing moves headless";
    WindowDestroyVirtual(virtualOnly);
    WindowDestroy(main);
}
} // namespace
