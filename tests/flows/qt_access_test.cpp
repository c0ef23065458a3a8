// What a screen reader finds in the program, read through the toolkit's accessibility interface
// under the offscreen platform: every control of every dialog has a role and a name, fields and
// combo boxes are named by their label, radios are radios inside their group box, and the main
// window is a named canvas; the menu key and Shift+F10 open the menu the right button opens,
// and the dialogs' OK buttons answer Alt+O.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "app/flow_harness.h"
#include "app/main_window.h"
#include "app/mpe_dialog.h"
#include "app/start_menu.h"
#include "palet/palet.h"
#include "platform/dialog.h"
#include "platform/menu.h"
#include "platform/qt/qt_layer.h"
#include "platform/test_hooks.h"
#include "play/play_mode.h"
#include "qt_dialog_runner.h"
#include "qt_flow_environment.h"
#include "setting/keyboard_settings.h"
#include "setting/setting_mode.h"
#include "system/messages.h"
#include "system/system_state.h"

namespace {

// Goes through UTF-8 bytes so that a name compares directly with the Japanese literals of the
// tests and prints readably in a failure message.
std::string Utf8(const QString& s) {
    return s.toUtf8().toStdString();
}

// Plays the guitar sample, the start menu answered by the harness; later dialogs show their
// own widgets.
void StartGuitar(FlowHarness& h) {
    // The answers are queued before Start, because the start menu they answer comes up inside that
    // call.
    h.dialogSteps = {ChoosePlayMode(8), Click(IDC_START_PLAY)};
    // A failed assertion in this helper returns from the helper alone. The caller goes on, and the
    // test then fails at its dialog, which does not come up.
    ASSERT_NE(h.Start(), nullptr);
    Settle(h);
    ASSERT_EQ(MainWindowMode(), MODE_PLAY);
    // Cleared only once the start menu has been answered. Cleared before Start, the start menu
    // itself would come up as widgets, which is what the first case of DialogCases wants.
    DialogSetResponder(nullptr, nullptr);
}

// A main-window point on no keyboard, or on one.
LParam PointOffKeyboards() {
    // Walks down the left edge in steps of 7 pixels and stops at the first point that hits no
    // keyboard, which is (0, 0) when the corner is free. If the whole edge is covered, y ends at
    // or below the bottom of the screen.
    const ScreenSize screen = ScreenGetSize();
    int32_t y = 0;
    while (PaletHitTest(0, (int16_t)y) != 0 && y < screen.height)
        y += 7;
    return MakePointParam(0, y);
}
// Tries a grid of 9 pixels row by row, so the answer is the topmost grid point that hits a
// keyboard, and the leftmost in that row.
LParam PointOnAKeyboard() {
    const ScreenSize screen = ScreenGetSize();
    for (int32_t y = 0; y < screen.height; y += 9)
        for (int32_t x = 0; x < screen.width; x += 9)
            if (PaletHitTest((int16_t)x, (int16_t)y) != 0) return MakePointParam(x, y);
    // No grid point hit anything. The value is the same as for a hit at (0, 0), so callers need a
    // keyboard on the screen before they ask.
    return MakePointParam(0, 0);
}

// Runs open, and body on the first template dialog that comes up, inside its modal loop.
bool RunDialog(FlowHarness& h, const std::function<void(FlowHarness&)>& open,
               const std::function<void(QWidget* widget, Window dialog)>& body) {
    // OnDialog starts its poll timer and then calls the first lambda. The timer fires inside the
    // dialog's modal loop, so body runs while open has not yet returned.
    return OnDialog(
        [&]() {
            open(h);
            // Still part of the start function, so the poll timer is running here too and a dialog
            // that comes up only now is found as well.
            Settle(h);
        },
        body);
}

// Every interface below iface, as "role 'name'" with its path, where the role or the name is
// missing.
void Unnamed(QAccessibleInterface* iface, const std::string& path, std::vector<std::string>* out) {
    // Goes depth first through the tree and appends to out, so the findings come in tree order.
    // iface itself is not checked, only what lies below it.
    for (int i = 0; i < iface->childCount(); i++) {
        QAccessibleInterface* child = iface->child(i);
        // A child index may yield no interface; there is nothing to ask or to descend into then.
        if (child == nullptr) continue;
        QObject* object = child->object();
        // Builds a path such as "dialog/QGroupBox#2/QRadioButton#0", the number being the child's
        // index in its parent. An interface with no object behind it shows as "?".
        std::string at = path + "/" + (object ? object->metaObject()->className() : "?") + "#" +
                         std::to_string(i);
        if (child->role() == QAccessible::NoRole || child->text(QAccessible::Name).isEmpty())
            out->push_back(at + " role " + std::to_string((int)child->role()) + " '" +
                           Utf8(child->text(QAccessible::Name)) + "'");
        // Descends also below a child that was just reported, so one unnamed container does not
        // hide the findings inside it.
        Unnamed(child, at, out);
    }
}

// Null when the dialog has no widget for the id, which the callers report as a finding instead of
// following the pointer. Qt keeps the interface in its own cache, so it is not deleted here.
QAccessibleInterface* AccessOf(Window dialog, int32_t id) {
    QWidget* w = QtDialogControl(dialog, id);
    return w ? QAccessible::queryAccessibleInterface(w) : nullptr;
}

// A control and the exact accessible name it must have. Controls not listed are still covered by
// Unnamed, which asks only that the name is not empty.
struct Named {
    int32_t id;
    const char* name;
};
// The group control must have the grouping role and be the direct accessible parent of the listed
// radios.
struct RadioGroup {
    int32_t group;
    std::vector<int32_t> radios;
};
// One dialog to examine. open gets a fresh harness and has to bring the program to the point where
// the dialog comes up; name is used in failure messages only.
struct DialogCase {
    const char* name;
    std::function<void(FlowHarness&)> open;
    std::vector<Named> named;
    std::vector<RadioGroup> groups;
};

void OpenFromMainMenu(FlowHarness& h, int32_t item) {
    StartGuitar(h);
    // Queued before the button message is sent, since that message opens the menu which takes the
    // choice. The point lies off the keyboards so that it is the main menu.
    h.menuChoices = {item};
    WindowSend(h.window, WM_RBUTTONDOWN, MK_RBUTTON, PointOffKeyboards());
}

// The order matters: the sound-module test writes its state strings in this order and expects the
// Right key to go from XG to GM2, its neighbour here.
const std::vector<int32_t> kSourceRadios = {IDC_SOURCE_GM, IDC_SOURCE_GS, IDC_SOURCE_XG,
                                            IDC_SOURCE_GM2, IDC_SOURCE_UNKNOWN};

std::vector<DialogCase> DialogCases() {
    // The ids are not consecutive. After 1066 they go on at 1070, so the first two are listed and
    // the rest counted up to the last order's id.
    std::vector<int32_t> orders = {IDC_KS_ORDER_1, 1066};
    for (int32_t id = 1070; id <= IDC_KS_ORDER_16; id++)
        orders.push_back(id);
    return {
        {"the start menu",
         [](FlowHarness& h) {
             // The start menu has to show its widgets, so the responder goes before Start. The
             // result of Start is not asserted, because the runner shuts the menu with its close
             // box and no mode is chosen.
             DialogSetResponder(nullptr, nullptr);
             h.Start();
         },
         {{IDC_DEVICE, "使用MIDIデバイス"},
          {IDC_PLAY_MODE, "演奏モード"},
          {IDC_FILE_PATH, "オリジナル演奏モード用設定ファイル"},
          {IDC_SOURCE_GROUP, "使用音源"},
          {IDC_SOURCE_GM, "GM"}},
         {{IDC_SOURCE_GROUP, kSourceRadios}}},
        {"the sound-source dialog",
         [](FlowHarness& h) { OpenFromMainMenu(h, MAIN_MENU_SOUND); },
         {{IDC_DEVICE, "使用MIDIデバイス"}, {IDC_SOURCE_UNKNOWN, "Unknown"}},
         {{IDC_SOURCE_GROUP, kSourceRadios}}},
        {"the MPE dialog",
         [](FlowHarness& h) { OpenFromMainMenu(h, MAIN_MENU_MPE); },
         {{IDC_MPE_MEMBERS, "メンバーチャンネル数"},
          {IDC_MPE_BEND, "ピッチベンド幅(半音)"},
          {IDC_MPE_TILT_CONTROLLER, "ペンの傾きで送るコントロール番号"}},
         {{IDC_MPE_ZONE, {IDC_MPE_TIMBRE_POSITION, IDC_MPE_TIMBRE_TILT}}}},
        {"the keyboard settings dialog",
         [](FlowHarness& h) {
             // This dialog belongs to one keyboard, so the click has to hit a keyboard; the same
             // button off the keyboards opens the main menu.
             StartGuitar(h);
             h.menuChoices = {PLAY_MENU_SETTINGS};
             WindowSend(h.window, WM_RBUTTONDOWN, MK_RBUTTON, PointOnAKeyboard());
         },
         {{IDC_KS_CHANNEL, "MIDIチャンネル番号"},
          {IDC_KS_HIGH_NOTE, "音程範囲 ～"},
          {IDC_KS_BEND_LOW, "ピッチベンドチェンジ"},
          {IDC_KS_BEND_HIGH, "ピッチベンドチェンジ ～"},
          {IDC_KS_ORDER_1, "音程の配置順(低 -> 高) 1"},
          {IDC_KS_ORDER_16, "音程の配置順(低 -> 高) 16"},
          {IDC_KS_PICTURE_1, "音程の配置順(低 -> 高) 1"},
          {IDC_KS_TILE_SWATCH, "色の設定"}},
         {{IDC_KS_ORDER_GROUP, orders}}},
    };
}

// Each dialog gets its own harness. Findings are gathered as text while the dialog is open and
// judged after it has closed, so one run lists every fault found in a dialog, not just the first.
TEST(QtAccess, EveryDialogControlHasARoleANameAndRadiosAreInTheirGroup) {
    for (const DialogCase& c : DialogCases()) {
        FlowHarness h;
        std::vector<std::string> unnamed;
        std::vector<std::string> wrong;
        bool ran = RunDialog(h, c.open, [&](QWidget* widget, Window dialog) {
            QAccessibleInterface* top = QAccessible::queryAccessibleInterface(widget);
            // Leaves the lambda only. The runner still closes the dialog, and ran is already true
            // because it is set before body is called.
            ASSERT_NE(top, nullptr);
            Unnamed(top, "dialog", &unnamed);
            for (const Named& n : c.named) {
                QAccessibleInterface* iface = AccessOf(dialog, n.id);
                std::string name = iface ? Utf8(iface->text(QAccessible::Name)) : "(no widget)";
                if (name != n.name)
                    wrong.push_back(std::to_string(n.id) + " is named '" + name + "', not '" +
                                    n.name + "'");
            }
            for (const RadioGroup& g : c.groups) {
                QAccessibleInterface* group = AccessOf(dialog, g.group);
                // Goes on after a bad group, so that its radios are checked too; the parent check
                // below therefore has to allow for a null group.
                if (group == nullptr || group->role() != QAccessible::Grouping)
                    wrong.push_back(std::to_string(g.group) + " is no grouping");
                for (int32_t id : g.radios) {
                    QAccessibleInterface* radio = AccessOf(dialog, id);
                    if (radio == nullptr) {
                        wrong.push_back(std::to_string(id) + " has no widget");
                        continue;
                    }
                    if (radio->role() != QAccessible::RadioButton)
                        wrong.push_back(std::to_string(id) + " has role " +
                                        std::to_string((int)radio->role()));
                    QAccessibleInterface* parent = radio->parent();
                    // Compares the objects behind the two interfaces, which identify the widgets.
                    // With no group to compare, the radio is reported as well.
                    if (parent == nullptr || group == nullptr ||
                        parent->object() != group->object())
                        wrong.push_back(std::to_string(id) + " is not a child of " +
                                        std::to_string(g.group));
                }
            }
        });
        // Ends the whole test, so later dialogs are not tried; the two expectations below let the
        // loop go on.
        ASSERT_TRUE(ran) << c.name << " never came up";
        EXPECT_TRUE(unnamed.empty()) << c.name << ": " << ::testing::PrintToString(unnamed);
        EXPECT_TRUE(wrong.empty()) << c.name << ": " << ::testing::PrintToString(wrong);
    }
}

// The unlabelled radios are named by their group's title, also when it changes with the mapping.
TEST(QtAccess, TheOrderRadiosFollowTheirGroupsTitle) {
    FlowHarness h;
    std::string before, after, picture;
    bool ran = RunDialog(
        h,
        [](FlowHarness& h) {
            StartGuitar(h);
            h.menuChoices = {PLAY_MENU_SETTINGS};
            WindowSend(h.window, WM_RBUTTONDOWN, MK_RBUTTON, PointOnAKeyboard());
        },
        [&](QWidget*, Window dialog) {
            // Asks for the interface anew on each call, so the name is read as it stands after the
            // click.
            auto name = [&](int32_t id) {
                QAccessibleInterface* iface = AccessOf(dialog, id);
                return iface ? Utf8(iface->text(QAccessible::Name)) : "(no widget)";
            };
            // The click below toggles the mapping, so the state beforehand decides which of the
            // two names is the mapped one.
            bool mapped = DialogIsButtonChecked(dialog, IDC_KS_MAP_VOLUME) == 1;
            before = name(IDC_KS_ORDER_16);
            QTest::mouseClick(QtDialogControl(dialog, IDC_KS_MAP_VOLUME), Qt::LeftButton);
            after = name(IDC_KS_ORDER_16);
            picture = name(IDC_KS_PICTURE_1);
            // With the mapping on at first, the first name read carries the mapped title and the
            // second the plain one. Swapped, before again belongs to the plain title and the
            // expectations hold for either start.
            if (mapped) std::swap(before, after);
        });
    ASSERT_TRUE(ran);
    EXPECT_EQ(before, "音程の配置順(低 -> 高) 16");
    EXPECT_EQ(after, "音程と音量の配置(低 -> 高 | 小 -> 大) 16");
    EXPECT_NE(picture.find(" 1"), std::string::npos) << picture;
}

// The radios keep the dialog's rules: a click checks one alone, the dialog may uncheck them all,
// which the exclusive group shows too, and an arrow key checks the next one, as in a group of
// radios of the classic dialogs.
TEST(QtAccess, TheSoundModuleRadiosFollowTheDialogBothWays) {
    FlowHarness h;
    std::string afterClick, afterNone, afterXg, afterRight;
    // Gives two digits and a space for each radio, first the widget's state, then what the dialog
    // functions report. GS alone gives "00 11 00 00 00 ", trailing space included; a control that
    // is no QRadioButton gives '?' as its first digit.
    auto checked = [](Window dialog) {
        std::string s;
        for (int32_t id : kSourceRadios) {
            auto* radio = qobject_cast<QRadioButton*>(QtDialogControl(dialog, id));
            s += radio == nullptr ? '?' : radio->isChecked() ? '1' : '0';
            s += DialogIsButtonChecked(dialog, id) == 1 ? '1' : '0';
            s += ' ';
        }
        return s;
    };
    bool ran = RunDialog(
        h, [](FlowHarness& h) { OpenFromMainMenu(h, MAIN_MENU_SOUND); },
        [&](QWidget*, Window dialog) {
            QTest::mouseClick(QtDialogControl(dialog, IDC_SOURCE_GS), Qt::LeftButton);
            afterClick = checked(dialog);
            // The id 0 lies outside the range, so no radio gets the check. Qt does not let
            // setChecked(false) uncheck the checked button of an exclusive group, so the widget
            // digits show whether the platform layer gets round that.
            DialogCheckRadioButton(dialog, IDC_SOURCE_GM, IDC_SOURCE_UNKNOWN, 0);
            afterNone = checked(dialog);
            // Checks a radio again from the state with none checked, which shows that the group
            // still works after having been emptied.
            DialogCheckRadioButton(dialog, IDC_SOURCE_GM, IDC_SOURCE_UNKNOWN, IDC_SOURCE_XG);
            afterXg = checked(dialog);
            // The arrow keys move along the group and check the radio they reach.
            QWidget* xg = QtDialogControl(dialog, IDC_SOURCE_XG);
            xg->setFocus(Qt::TabFocusReason);
            QTest::keyClick(xg, Qt::Key_Right);
            afterRight = checked(dialog);
        });
    ASSERT_TRUE(ran);
    // Widget then dialog state for GM, GS, XG, GM2, Unknown.
    EXPECT_EQ(afterClick, "00 11 00 00 00 ");
    EXPECT_EQ(afterNone, "00 00 00 00 00 ");
    EXPECT_EQ(afterXg, "00 00 11 00 00 ");
    EXPECT_EQ(afterRight, "00 00 00 11 00 ");
}

TEST(QtAccess, TheMainWindowIsANamedCanvasInEachMode) {
    // The number chosen in the start menu and the button pressed there lead to the mode; both the
    // window's name and the expected text depend on it.
    struct Case {
        const char* name;
        std::vector<DialogStep> steps;
        const char* expected;
    } cases[] = {
        {"play mode", {ChoosePlayMode(8), Click(IDC_START_PLAY)}, "Sorvane 演奏モード"},
        {"setting mode", {ChoosePlayMode(0), Click(IDC_START_EDIT)}, "Sorvane 設定モード"},
    };
    for (const Case& c : cases) {
        FlowHarness h;
        h.dialogSteps = {c.steps.begin(), c.steps.end()};
        ASSERT_NE(h.Start(), nullptr) << c.name;
        Settle(h);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(QtWidgetOf(h.window));
        ASSERT_NE(iface, nullptr) << c.name;
        EXPECT_EQ(iface->role(), QAccessible::Canvas) << c.name;
        EXPECT_EQ(Utf8(iface->text(QAccessible::Name)), c.expected) << c.name;
        // Only asks that there is a description, so its wording may change without touching the
        // test.
        EXPECT_FALSE(iface->text(QAccessible::Description).isEmpty()) << c.name;
    }
}

// A keyboard's widget in setting mode is a canvas too, named by its number.
TEST(QtAccess, AKeyboardInSettingModeIsANamedCanvas) {
    FlowHarness h;
    h.dialogSteps = {ChoosePlayMode(0), Click(IDC_START_EDIT)};
    ASSERT_NE(h.Start(), nullptr);
    Settle(h);
    // A drag over the empty background in setting mode draws out a keyboard. The count is asserted
    // afterwards because KeyboardWindow(1) relies on it.
    h.LeftDown(100, 100);
    h.MoveHeld(300, 200);
    h.LeftUp(300, 200);
    Settle(h);
    ASSERT_EQ(GetPaletCount(), 1);
    QAccessibleInterface* iface =
        QAccessible::queryAccessibleInterface(QtWidgetOf(KeyboardWindow(1)));
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Canvas);
    EXPECT_EQ(Utf8(iface->text(QAccessible::Name)), "鍵盤 1");
    EXPECT_FALSE(iface->text(QAccessible::Description).isEmpty());
    // The tree has to lead from the keyboard up to the main window, recognised by the name it has
    // in setting mode.
    QAccessibleInterface* parent = iface->parent();
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(Utf8(parent->text(QAccessible::Name)), "Sorvane 設定モード");
}

// What the menus that opened were: the main menu's or a keyboard's, and where.
struct Tracked {
    bool main;
    int32_t x, y;
};
// Global because the responder is a plain function and its context argument is not used. The test
// empties it before each key press.
std::vector<Tracked> tracked;
int32_t RecordMenu(const MenuTrackRequest* r, void*) {
    // A menu counts as the main menu if it holds the sound-source item; one without that item is
    // taken for a keyboard's.
    bool main = false;
    for (int i = 0; i < MenuCount(r->menu); i++)
        main = main || MenuIdAt(r->menu, i) == MAIN_MENU_SOUND;
    tracked.push_back(Tracked{main, r->screenX, r->screenY});
    return 0;
}

// Each case starts the program afresh, presses one key on the chosen widget and compares the menus
// recorded by RecordMenu with the centre of that widget's window.
TEST(QtAccess, TheMenuKeyAndShiftF10OpenTheMenuAtTheWindowsCentre) {
    struct Case {
        const char* name;
        bool setting;    // setting mode with one keyboard, else play mode
        bool onKeyboard; // the keys pressed on the keyboard's widget (setting mode)
        int key;
        Qt::KeyboardModifiers modifiers;
        int menus; // menus expected to open
    } cases[] = {
        {"play mode, menu key", false, false, Qt::Key_Menu, Qt::NoModifier, 1},
        {"play mode, Shift+F10", false, false, Qt::Key_F10, Qt::ShiftModifier, 1},
        {"play mode, F10 alone", false, false, Qt::Key_F10, Qt::NoModifier, 0},
        {"setting mode, menu key", true, false, Qt::Key_Menu, Qt::NoModifier, 1},
        {"setting mode, Shift+F10", true, false, Qt::Key_F10, Qt::ShiftModifier, 1},
        {"setting mode, menu key on a keyboard", true, true, Qt::Key_Menu, Qt::NoModifier, 1},
    };
    for (const Case& c : cases) {
        FlowHarness h;
        if (c.setting)
            h.dialogSteps = {ChoosePlayMode(0), Click(IDC_START_EDIT)};
        else
            h.dialogSteps = {ChoosePlayMode(8), Click(IDC_START_PLAY)};
        ASSERT_NE(h.Start(), nullptr) << c.name;
        Settle(h);
        Window target = h.window;
        if (c.onKeyboard) {
            // A keyboard dragged out on the background.
            QWidget* main = QtWidgetOf(h.window);
            h.LeftDown(100, 100);
            h.MoveHeld(200, 150);
            h.MoveHeld(300, 200);
            h.LeftUp(300, 200);
            Settle(h);
            ASSERT_EQ(GetPaletCount(), 1) << c.name;
            target = KeyboardWindow(1);
            ASSERT_NE(main, nullptr);
        }
        QWidget* widget = QtWidgetOf(target);
        ASSERT_NE(widget, nullptr) << c.name;
        // Emptied and recorded from here on, so what the start and the drag did does not count.
        tracked.clear();
        MenuSetResponder(RecordMenu, nullptr);
        // Sends a press and a release, and the two together must open one menu at most.
        QTest::keyClick(widget, (Qt::Key)c.key, c.modifiers);
        Settle(h);
        // Taken away before the assertions, so a failed one does not leave the recorder installed
        // for later tests.
        MenuSetResponder(nullptr, nullptr);
        // Must stop the test on a mismatch, because tracked[0] is read below. F10 alone expects 0
        // menus and goes on to the next case.
        ASSERT_EQ((int)tracked.size(), c.menus) << c.name;
        if (c.menus == 0) continue;
        Rect r{};
        ASSERT_EQ(WindowGetRect(target, &r), 0);
        EXPECT_EQ(tracked[0].main, !c.onKeyboard) << c.name;
        // Integer halves: a window from 0 to 801 gives 400. The menu request and the rectangle are
        // both in screen coordinates.
        EXPECT_EQ(tracked[0].x, (r.left + r.right) / 2) << c.name;
        EXPECT_EQ(tracked[0].y, (r.top + r.bottom) / 2) << c.name;
    }
}

// OK is a Latin word: Alt+O presses it and its name still reads "OK"; the Japanese buttons keep
// their texts as they stand, with no access key added.
TEST(QtAccess, AltOPressesOkAndTheJapaneseButtonsKeepTheirTexts) {
    FlowHarness h;
    std::string okText, okName, apply, cancel;
    bool closed = false;
    bool ran = RunDialog(
        h,
        [](FlowHarness& h) {
            StartGuitar(h);
            h.menuChoices = {PLAY_MENU_SETTINGS};
            WindowSend(h.window, WM_RBUTTONDOWN, MK_RBUTTON, PointOnAKeyboard());
        },
        [&](QWidget* widget, Window dialog) {
            auto* ok = qobject_cast<QPushButton*>(QtDialogControl(dialog, IDC_KS_OK));
            auto* applyButton = qobject_cast<QPushButton*>(QtDialogControl(dialog, IDC_KS_APPLY));
            auto* cancelButton = qobject_cast<QPushButton*>(QtDialogControl(dialog, IDC_KS_CANCEL));
            ASSERT_TRUE(ok && applyButton && cancelButton);
            okText = Utf8(ok->text());
            // The text carries the ampersand that marks the access key, while the accessible name
            // must come without it.
            okName = Utf8(QAccessible::queryAccessibleInterface(ok)->text(QAccessible::Name));
            apply = Utf8(applyButton->text());
            cancel = Utf8(cancelButton->text());
            // Closing may delete the dialog's widget. The guarded pointer then turns null, and the
            // wait below takes either that or a hidden widget as closed.
            QPointer<QWidget> alive(widget);
            QTest::keyClick(widget, Qt::Key_O, Qt::AltModifier);
            // Handles events for up to a second, since the dialog need not be gone when the key
            // click returns. closed stays false if time runs out.
            closed = QTest::qWaitFor([&]() { return !alive || !alive->isVisible(); }, 1000);
        });
    ASSERT_TRUE(ran);
    EXPECT_EQ(okText, "&OK");
    EXPECT_EQ(okName, "OK");
    EXPECT_EQ(apply, "適用");
    EXPECT_EQ(cancel, "ｷｬﾝｾﾙ");
    EXPECT_TRUE(closed) << "Alt+O pressed OK, which closes the dialog";
}

} // namespace
