// Template dialogs and popup menus driven by a responder, as the product's flow tests drive
// them: controls addressed by id, radio groups, the spin box under both ids, Enter and Escape,
// the close box, posted messages inside the modal loop, substitute control procedures.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/start_menu.h"
#include "platform/dialog.h"
#include "platform/dialog_backend.h"
#include "platform/menu.h"
#include "platform/test_hooks.h"
#include "platform/window.h"

namespace {
const int32_t kTemplate = 9001;
const uint32_t kClose = WM_USER + 50; // the dialog posts it to itself to close with 1

// The order matters: 10 to 12 form one run of radio buttons, the check box 20 ends it, and 21
// starts another. The last field of the up-down 31 names its edit, 30.
const DialogControl kControls[] = {
    {10, CONTROL_RADIO, "A", 0, 0, 20, 10, 0, 0},
    {11, CONTROL_RADIO, "B", 20, 0, 20, 10, 0, 0},
    {12, CONTROL_RADIO, "C", 40, 0, 20, 10, CONTROL_DISABLED, 0},
    {20, CONTROL_CHECKBOX, "check", 0, 12, 40, 10, 0, 0},
    {21, CONTROL_RADIO, "other group", 0, 24, 40, 10, 0, 0},
    {30, CONTROL_EDIT, "", 0, 36, 30, 12, 0, 0},
    {31, CONTROL_UPDOWN, "", 30, 36, 8, 12, 0, 30},
    {40, CONTROL_COMBO, "", 0, 50, 60, 40, 0, 0},
    {50, CONTROL_EDIT, "", 0, 64, 60, 12, 0, 0},
    {60, CONTROL_DEFAULT_BUTTON, "go", 0, 80, 30, 14, 0, 0},
    {ID_CANCEL, CONTROL_BUTTON, "cancel", 40, 80, 30, 14, 0, 0},
};
const DialogTemplate kDialog = {
    kTemplate, "test", 100,       100,
    "",        9,      kControls, (int32_t)(sizeof(kControls) / sizeof(kControls[0]))};

// What the dialog procedure saw, and how a test steers it: onInit runs inside WM_INITDIALOG, and
// handleClose decides whether WM_CLOSE is handled.
struct Log {
    std::vector<std::string> events;
    std::function<void(Window)> onInit;
    bool handleClose = false;
} logged;

// Each way of ending the dialog has a result of its own: 1 for the posted close, 2 for the cancel
// button, 3 for a handled WM_CLOSE. A test can thus tell from DialogRun's result which path was
// taken.
LResult Proc(Window d, uint32_t message, WParam wParam, LParam lParam) {
    switch (message) {
    case WM_INITDIALOG:
        logged.events.push_back("init");
        if (logged.onInit) logged.onInit(d);
        return 1;
    case WM_COMMAND:
        logged.events.push_back("command " + std::to_string(CommandId(wParam)) + "/" +
                                std::to_string(CommandCode(wParam)));
        // Posted rather than ended here, so the dialog closes with 1 only if the modal loop
        // delivers posted messages.
        if (CommandId(wParam) == 60) WindowPost(d, kClose, 0, 0);
        if (CommandId(wParam) == ID_CANCEL) DialogEnd(d, 2);
        return 1;
    case WM_CLOSE:
        logged.events.push_back("close");
        // Returning 0 leaves the close box to the dialog code, which the tests expect to turn it
        // into the cancel command.
        return logged.handleClose ? (DialogEnd(d, 3), 1) : 0;
    case kClose:
        logged.events.push_back("posted close");
        DialogEnd(d, 1);
        return 1;
    }
    return 0;
}

// The simulated user of the current test. The fixture does not reset it, and the lambdas capture
// locals of their test by reference, so a test that runs kTemplate must assign its own first.
std::function<int(Window, int)> act;
int Respond(Window d, int32_t, int call, void*) {
    return act(d, call);
}

class QtDialogModel : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { DialogRegisterTemplate(&kDialog); }
    void SetUp() override {
        logged = Log{};
        // The log is cleared before each test, so settings such as onInit must be made in the test
        // body.
        DialogSetResponder(Respond, nullptr);
    }
    void TearDown() override { DialogSetResponder(nullptr, nullptr); }
};

// Clicks 21 first, so that the later clicks on 10 and 11 would clear it if the groups were not
// kept apart.
TEST_F(QtDialogModel, RadioGroupsAreExclusiveWithinTheirRun) {
    int a = -1, b = -1, other = -1, disabledClick = 0;
    act = [&](Window d, int) {
        DialogClick(d, 21);
        DialogClick(d, 10);
        DialogClick(d, 11);
        disabledClick = DialogClick(d, 12);
        a = DialogIsButtonChecked(d, 10);
        b = DialogIsButtonChecked(d, 11);
        other = DialogIsButtonChecked(d, 21);
        DialogClick(d, ID_CANCEL);
        return 0;
    };
    EXPECT_EQ(DialogRun(kTemplate, nullptr, Proc, 0), 2);
    EXPECT_EQ(a, 0) << "B's click cleared A";
    EXPECT_EQ(b, 1);
    EXPECT_EQ(other, 1) << "a radio button after a check box starts another group";
    EXPECT_EQ(disabledClick, -1) << "a disabled button cannot be clicked";
}

// The edit 30 and the up-down 31 stand for one value: range and position are set under one id and
// read back under either, and the edit's text must follow.
TEST_F(QtDialogModel, SpinBoxAnswersUnderBothIds) {
    struct Case {
        const char* name;
        int32_t setId, getId, lower, upper, position, expected;
    } cases[] = {
        {"set by edit, read by up-down", 30, 31, 0, 127, 64, 64},
        {"set by up-down, read by edit", 31, 30, 0, 127, 100, 100},
        {"clamped to the range", 30, 30, 1, 16, 40, 16},
        {"reversed range clamps too", 31, 30, 24, 0, -3, 0},
    };
    for (const Case& c : cases) {
        // No case expects -99, so a read that stores nothing shows up as a failure.
        int32_t got = -99;
        char text[16] = "";
        act = [&](Window d, int) {
            SpinSetRange(d, c.setId, c.lower, c.upper);
            SpinSetPosition(d, c.setId, c.position);
            SpinGetPosition(d, c.getId, &got);
            DialogGetItemText(d, 30, text, sizeof(text));
            DialogKey(d, VK_ESCAPE);
            return 0;
        };
        DialogRun(kTemplate, nullptr, Proc, 0);
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(std::string(text), std::to_string(c.expected)) << c.name << ": edit text";
    }
    int result = 0;
    act = [&](Window d, int) {
        // The text starts with digits but is not a number as a whole; the read must fail rather
        // than yield 12.
        DialogType(d, 30, "12x");
        int32_t v;
        result = SpinGetPosition(d, 31, &v);
        DialogKey(d, VK_ESCAPE);
        return 0;
    };
    DialogRun(kTemplate, nullptr, Proc, 0);
    EXPECT_EQ(result, -1) << "text that is no number";
}

// Each case checks both the dialog's result and the last event logged, so it covers the route to
// the end as well as the end itself. In "command 2/0", 2 is the id of the cancel button and 0 the
// notification code of a click.
TEST_F(QtDialogModel, KeysCloseBoxAndPostedMessages) {
    struct Case {
        const char* name;
        std::function<void(Window)> user;
        bool handleClose;
        intptr_t result;
        std::string lastEvent;
    } cases[] = {
        {"Enter presses the default button, whose posted close ends the dialog",
         [](Window d) { DialogKey(d, VK_RETURN); }, false, 1, "posted close"},
        {"Escape is the cancel button", [](Window d) { DialogKey(d, VK_ESCAPE); }, false, 2,
         "command 2/0"},
        {"the close box, not handled, cancels", [](Window d) { DialogCloseBox(d); }, false, 2,
         "command 2/0"},
        {"the close box handled by the procedure", [](Window d) { DialogCloseBox(d); }, true, 3,
         "close"},
        {"Enter presses the push button with the focus",
         [](Window d) {
             DialogSetFocus(d, ID_CANCEL);
             DialogKey(d, VK_RETURN);
         },
         false, 2, "command 2/0"},
        {"Enter on a focused check box is the default button's",
         [](Window d) {
             DialogSetFocus(d, 20);
             DialogKey(d, VK_RETURN);
         },
         false, 1, "posted close"},
        {"Enter on the focused spin box, reached by its up-down, is the default button's",
         [](Window d) {
             // The focus is put on the cancel button first, so Enter gives 1 only if focusing the
             // up-down really moves it away; otherwise the result would be 2.
             DialogSetFocus(d, ID_CANCEL);
             DialogSetFocus(d, 31);
             DialogKey(d, VK_RETURN);
         },
         false, 1, "posted close"},
        {"a focused button that is disabled since leaves Enter to the default button",
         [](Window d) {
             DialogSetFocus(d, ID_CANCEL);
             // Disabled after it got the focus, which is a different case from focusing a control
             // that is already disabled.
             DialogEnableItem(d, ID_CANCEL, 0);
             DialogKey(d, VK_RETURN);
         },
         false, 1, "posted close"},
        {"the focus refuses a disabled control and keeps where it was",
         [](Window d) {
             DialogSetFocus(d, ID_CANCEL);
             // Control 12 is created disabled. The focus stays on the cancel button, so Enter ends
             // the dialog with 2 and not with the default button's 1.
             DialogSetFocus(d, 12);
             DialogKey(d, VK_RETURN);
         },
         false, 2, "command 2/0"},
        {"a disabled default button ignores Enter, then Escape",
         [](Window d) {
             // With its default button disabled the dialog must stay open after Enter, and Escape
             // is what ends it.
             DialogEnableItem(d, 60, 0);
             DialogKey(d, VK_RETURN);
             DialogKey(d, VK_ESCAPE);
         },
         false, 2, "command 2/0"},
    };
    for (const Case& c : cases) {
        logged = Log{};
        logged.handleClose = c.handleClose;
        // The user acts on the first call alone. The next two calls return 0 without doing
        // anything, which leaves room for a posted close to arrive, and from the fourth call on
        // the answer is -1.
        act = [&](Window d, int call) {
            if (call == 0) c.user(d);
            return call < 3 ? 0 : -1;
        };
        EXPECT_EQ(DialogRun(kTemplate, nullptr, Proc, 0), c.result) << c.name;
        // Stops here on an empty log, because back() on an empty vector is undefined.
        ASSERT_FALSE(logged.events.empty()) << c.name;
        EXPECT_EQ(logged.events.back(), c.lastEvent) << c.name;
    }
}

TEST_F(QtDialogModel, CombosTextsAndStates) {
    int32_t selection = -5, count = -5, badSelect = 0;
    char item[8] = "", edit[8] = "";
    int enabled = -1, visible = -1;
    // Index -1 appends and index 0 inserts in front, so the list ends up as zero, one, two, with
    // "one" selected.
    logged.onInit = [](Window d) {
        ComboInsert(d, 40, -1, "one");
        ComboInsert(d, 40, -1, "two");
        ComboInsert(d, 40, 0, "zero");
        ComboSetSelection(d, 40, 1);
    };
    act = [&](Window d, int) {
        // Stands for the user's choice, in contrast to ComboSetSelection, and must send the
        // procedure a notification.
        DialogChoose(d, 40, 2);
        selection = ComboGetSelection(d, 40);
        count = ComboCount(d, 40);
        // Three items have the indices 0 to 2, so 3 is refused. The selection was read before this
        // call.
        badSelect = ComboSetSelection(d, 40, 3);
        ComboGetText(d, 40, 0, item, sizeof(item));
        // "あい" is 6 bytes: a 5-byte buffer keeps only the first character.
        DialogSetItemText(d, 50, "あい");
        DialogGetItemText(d, 50, edit, 5);
        DialogShowItem(d, 20, 0);
        visible = DialogIsItemVisible(d, 20);
        enabled = DialogIsItemEnabled(d, 12);
        DialogKey(d, VK_ESCAPE);
        return 0;
    };
    DialogRun(kTemplate, nullptr, Proc, 0);
    EXPECT_EQ(selection, 2);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(badSelect, -1);
    EXPECT_STREQ(item, "zero");
    EXPECT_STREQ(edit, "あ");
    EXPECT_EQ(visible, 0);
    EXPECT_EQ(enabled, 0) << "created disabled by its style";
    // Looks for notification code 1 from combo 40, the selection change, anywhere in the log,
    // since the Escape that follows logs a command after it.
    bool sawSelChange = false;
    for (const std::string& e : logged.events)
        sawSelChange |= e == "command 40/1";
    EXPECT_TRUE(sawSelChange) << "the user's choice notifies the procedure";
}

// A substitute procedure on an edit takes Enter and passes other keys on.
WindowProc original = nullptr;
// Returning 0 without calling original keeps the key from the control. The test stores original
// before it delivers a key, as every other message is passed to it.
LResult Substitute(Window control, uint32_t message, WParam wParam, LParam lParam) {
    if (message == WM_KEYDOWN && wParam == VK_RETURN) return 0; // taken
    return original(control, message, wParam, lParam);
}

TEST_F(QtDialogModel, SubstituteProceduresSeeKeysFirst) {
    int enterPasses = -1, tabPasses = -1, restoredPasses = -1;
    act = [&](Window d, int) {
        Window edit = DialogGetItem(d, 50);
        EXPECT_EQ(ControlGetId(edit), 50);
        EXPECT_EQ(ControlGetDialog(edit), d);
        // WindowSetProc hands back the procedure it replaces, which the substitute needs for
        // passing keys on and the test for restoring it.
        original = WindowSetProc(edit, Substitute);
        enterPasses = ControlDeliver(edit, WM_KEYDOWN, VK_RETURN, 0);
        tabPasses = ControlDeliver(edit, WM_KEYDOWN, VK_TAB, 0);
        WindowSetProc(edit, original);
        // The same key as in the first delivery now gets through, which shows that the substitute
        // was what held it back.
        restoredPasses = ControlDeliver(edit, WM_KEYDOWN, VK_RETURN, 0);
        DialogKey(d, VK_ESCAPE);
        return 0;
    };
    DialogRun(kTemplate, nullptr, Proc, 0);
    EXPECT_EQ(enterPasses, 0) << "the substitute took Enter";
    EXPECT_EQ(tabPasses, 1) << "other keys reach the control";
    EXPECT_EQ(restoredPasses, 1) << "the original procedure is back";
}

// A template id that was not registered makes DialogRun return -1 before the procedure sees
// WM_INITDIALOG.
TEST_F(QtDialogModel, UnknownTemplateFails) {
    EXPECT_EQ(DialogRun(4242, nullptr, Proc, 0), -1);
    EXPECT_TRUE(logged.events.empty()) << "no procedure runs";
    // The platform holds no dialog of the program's own; the program hands its two over.
    ASSERT_EQ(StartMenuRegisterTemplates(), 0);
    // Both lookups are asserted before the captions are compared, since a null template would be
    // dereferenced there.
    const DialogTemplate* start = DialogFindTemplate(102);
    const DialogTemplate* sound = DialogFindTemplate(103);
    ASSERT_NE(start, nullptr) << "the start menu";
    ASSERT_NE(sound, nullptr) << "the sound-source dialog";
    EXPECT_STREQ(start->caption, "メインメニュー");
    EXPECT_STREQ(sound->caption, "音源設定");
}

int32_t menuAnswer = 0;
// Stands in for the user's choice with whatever id the test put in menuAnswer, even one that is
// grey or not in the menu; rejecting those is left to MenuTrack.
int32_t AnswerMenu(const MenuTrackRequest*, void*) {
    return menuAnswer;
}
std::vector<uint32_t> ownerMessages;
// Records message numbers in order of arrival, so the test can check what came first as well as
// what came at all.
LResult Owner(Window, uint32_t message, WParam, LParam) {
    ownerMessages.push_back(message);
    return 0;
}

// Tracks one menu with an enabled item, a grey item and a separator through several answers, then
// edits it. The grey item is enabled only after the cases, since one of them depends on its state.
TEST(QtMenuModel, TrackingAnswersAndStates) {
    Menu menu = MenuCreate();
    ASSERT_EQ(MenuAppend(menu, 1, "音源設定", MENU_ENABLED), 0);
    ASSERT_EQ(MenuAppend(menu, 3, "上書き保存", MENU_GRAYED), 0);
    ASSERT_EQ(MenuAppend(menu, 0, nullptr, 0), 0) << "separator";
    EXPECT_EQ(MenuAppend(menu, 1, "again", 0), -1) << "duplicate id";
    Window owner = WindowCreateVirtual(Owner);
    MenuSetResponder(AnswerMenu, nullptr);
    // The result is the chosen id, or 0 when the choice does not count. A WM_COMMAND is expected
    // only for a valid choice with notify set: answer 1 returns 1 either way but is posted only in
    // the first case.
    struct Case {
        const char* name;
        int32_t answer;
        int notify;
        int32_t result;
        bool posted;
    } cases[] = {
        {"enabled item, posted to the owner", 1, 1, 1, true},
        {"enabled item, returned only", 1, 0, 1, false},
        {"grey item counts as no choice", 3, 1, 0, false},
        {"left without a choice", 0, 1, 0, false},
        {"an id that is not in the menu", 9, 1, 0, false},
    };
    for (const Case& c : cases) {
        ownerMessages.clear();
        menuAnswer = c.answer;
        EXPECT_EQ(MenuTrack(menu, owner, 5, 5, c.notify), c.result) << c.name;
        // The command is posted rather than sent, so it reaches Owner only once the queue is
        // dispatched; without this, posted would stay false.
        WindowDispatchPosted();
        ASSERT_FALSE(ownerMessages.empty()) << c.name;
        // The owner is told that the menu opens before anything else, even when no choice follows.
        EXPECT_EQ(ownerMessages[0], (uint32_t)WM_INITMENUPOPUP) << c.name;
        bool posted = false;
        for (uint32_t m : ownerMessages)
            posted |= m == WM_COMMAND;
        EXPECT_EQ(posted, c.posted) << c.name;
    }
    // The responder is global and this test has no fixture to clear it, so it is removed by hand.
    MenuSetResponder(nullptr, nullptr);
    char text[64];
    MenuSetText(menu, 1, "録音終了(保存)");
    EXPECT_GT(MenuGetText(menu, 1, text, sizeof(text)), 0);
    EXPECT_STREQ(text, "録音終了(保存)");
    uint32_t state = 0;
    MenuSetState(menu, 3, MENU_ENABLED);
    EXPECT_EQ(MenuGetState(menu, 3, &state), 0);
    EXPECT_EQ(state, (uint32_t)MENU_ENABLED);
    // Id 77 was not added to the menu, so the query must fail.
    EXPECT_EQ(MenuGetState(menu, 77, &state), -1);
    EXPECT_EQ(MenuDestroy(menu), 0);
    EXPECT_EQ(MenuDestroy(menu), -1) << "a destroyed menu is refused";
    WindowDestroyVirtual(owner);
}
} // namespace
