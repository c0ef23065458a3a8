// The Qt layer under the offscreen platform: what a window procedure paints is what the widget
// shows, pen events become packets with scaled pressure, popup menus and template dialogs work
// with real widgets, and message boxes carry Japanese standard buttons.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointingDevice>
#include <QPushButton>
#include <QScreen>
#include <QTabletEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/start_menu.h"
#include "platform/colour_dialog.h"
#include "platform/dialog.h"
#include "platform/file_dialog.h"
#include "platform/menu.h"
#include "platform/pen.h"
#include "platform/prompt.h"
#include "platform/qt/qt_layer.h"
#include "platform/surface.h"
#include "platform/test_hooks.h"
#include "platform/ui.h"
#include "platform/window.h"

namespace {
// One call of a window procedure with its parameters kept raw. A test decodes them itself: lParam
// as a packed point for a mouse press, both parameters as arguments to PenReadSample for a pen
// packet.
struct Seen {
    uint32_t message;
    WParam wParam;
    LParam lParam;
};
// Filled by Proc in call order. SetUp empties it, and several tests empty it again just before the
// step they check, so that a search finds only the messages of that step.
std::vector<Seen> seen;
// The byte order is 0x00BBGGRR: 0x0000FF paints red and 0xFF0000 paints blue.
uint32_t paintColour = 0x0000FF;

// Records the message before acting on it, so a test sees it even when the painting yields no
// surface. It returns 0 for each message, which leaves the handling to the layer's own rules.
LResult Proc(Window w, uint32_t message, WParam wParam, LParam lParam) {
    seen.push_back(Seen{message, wParam, lParam});
    if (message == WM_PAINT) {
        Surface s = PaintBegin(w);
        // The right and bottom edges lie outside the fill: it covers x 10 to 29 and y 10 to 19,
        // which is what PaintReachesTheScreen probes at the corners.
        Rect r{10, 10, 30, 20};
        if (s) SurfaceFillRect(s, &r, paintColour);
        PaintEnd(w);
    }
    return 0;
}

// Runs f once the event loop is idle (a modal loop is running by then).
QObject* scope = nullptr; // timers die with it, so none fires after its test
// Must be called before the blocking call it is meant for: the timer cannot fire until an event
// loop runs, so f finds the dialog, menu or box already open. The blocking call also keeps the
// test's locals alive while f uses them by reference.
void Later(std::function<void()> f) {
    QTimer::singleShot(0, scope, f);
}

// The argument counts rounds of event processing; nothing here sleeps. Deferred deletes are sent
// explicitly because processEvents() does not deliver them by itself, and widgets released with
// deleteLater() would otherwise outlive their test.
void Spin(int ms = 20) {
    for (int i = 0; i < ms; i++) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Gives each test a fresh main window on a platform layer that is started once for the whole
// suite. Tests act on widget() from Qt's side and read the outcome from the recorded messages or
// from the platform calls.
class QtLayerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Static, because Qt's application object needs argc and argv to stay valid for as long as
        // it exists.
        static int argc = 1;
        static char name[] = "sorvane_flow_tests";
        static char* argv[] = {name, nullptr};
        ASSERT_EQ(PlatformUiInit(&argc, argv), 0);
    }
    void SetUp() override {
        // The program hands the start menu's templates to the platform before it runs them.
        ASSERT_EQ(StartMenuRegisterTemplates(), 0);
        // Emptied before the window is created, so messages from its creation can still be in the
        // list when a test begins; tests that depend on order or on the first entry clear it again
        // or filter it.
        seen.clear();
        scope = new QObject;
        // The widgets answer here, not a responder left by another test.
        DialogSetResponder(nullptr, nullptr);
        MenuSetResponder(nullptr, nullptr);
        PromptSetResponder(nullptr, nullptr);
        FileDialogSetResponder(nullptr, nullptr);
        ColourDialogSetResponder(nullptr, nullptr);
        // The layer learns the screen's size before the main window is made, since that window is
        // expected to cover exactly this size.
        QRect screen = QGuiApplication::primaryScreen()->geometry();
        ScreenSetSize(screen.width(), screen.height());
        main_ = WindowCreateMain(Proc, "Sorvane");
        ASSERT_NE(main_, nullptr);
        // Lets the events queued by the creation run now, so that they do not mix with the test's
        // own.
        Spin();
    }
    // The scope goes first: a timer still pending would hold references to locals of a test that
    // has already returned. The pen context is closed while its window still exists, and the mouse
    // follows the pen again because some pen tests switch that off.
    void TearDown() override {
        delete scope;
        scope = nullptr;
        PenClose();
        PenSetMouseFromPen(1);
        WindowDestroy(main_);
        Spin();
    }
    QWidget* widget() { return QtWidgetOf(main_); }
    Window main_ = nullptr;
};

// Checks the painted rectangle from both sides of its edges, at whatever scale the screen has, and
// then that the client area, the paint context and the picture agree with the screen.
TEST_F(QtLayerTest, PaintReachesTheScreen) {
    struct Case {
        const char* name;
        uint32_t colour;
        QRgb shown;
    } cases[] = {
        {"red", 0x0000FF, qRgb(255, 0, 0)},
        {"blue", 0xFF0000, qRgb(0, 0, 255)},
    };
    for (const Case& c : cases) {
        paintColour = c.colour;
        // Invalidating only asks for a repaint; the WM_PAINT that uses the new colour is handled
        // while Spin runs, so the grab has to come after it.
        WindowInvalidate(main_);
        Spin();
        QImage shot = widget()->grab().toImage();
        // At scale 2 the logical point 15 is pixel 30 of the grab. The last painted pixel is then
        // 30 * 2 - 1 = 59, and pixel 60 is the first one outside.
        double r = shot.devicePixelRatio(); // logical points to the grab's pixels
        EXPECT_EQ(shot.pixel(QPoint(15 * r, 15 * r)), c.shown) << c.name;
        EXPECT_EQ(shot.pixel(QPoint(5 * r, 5 * r)), qRgb(0, 0, 0)) << c.name << ": outside";
        EXPECT_EQ(shot.pixel(QPoint(10 * r, 10 * r)), c.shown) << c.name << ": first pixel";
        EXPECT_EQ(shot.pixel(QPoint(30 * r - 1, 20 * r - 1)), c.shown) << c.name << ": last pixel";
        EXPECT_EQ(shot.pixel(QPoint(30 * r, 15 * r)), qRgb(0, 0, 0)) << c.name << ": right edge";
    }
    const ScreenSize screen = ScreenGetSize();
    Rect client;
    ASSERT_EQ(WindowGetClientRect(main_, &client), 0);
    EXPECT_EQ(client.right, screen.width) << "the main window covers the screen";
    EXPECT_EQ(client.bottom, screen.height);
    EXPECT_EQ(PaintBegin(main_), nullptr) << "no paint context outside the paint";
    EXPECT_EQ(SurfaceGetPixelRatio(WindowGetPicture(main_)),
              QGuiApplication::primaryScreen()->devicePixelRatio())
        << "the picture is as sharp as the screen";
}

TEST_F(QtLayerTest, PostsFromAnotherThreadWakeTheLoop) {
    std::thread poster([this] { WindowPost(main_, WM_USER + 7, 3, 4); });
    // Joined before the events are processed, so the post has certainly been made by then and
    // reading the list does not overlap with the other thread.
    poster.join();
    Spin();
    bool found = false;
    // Compares all three values, since other messages may stand in the list around the posted one.
    for (const Seen& s : seen)
        found |= s.message == WM_USER + 7 && s.wParam == 3 && s.lParam == 4;
    EXPECT_TRUE(found);
}

// Sends tablet events straight to the widget and follows each one to the sample that PenReadSample
// returns, checking pressure, rounded position and whether the widget accepted the event.
TEST_F(QtLayerTest, PenEventsBecomePackets) {
    PenSetDevicePresent(1);
    intptr_t context = PenOpen(main_);
    ASSERT_NE(context, 0);
    QPointingDevice pen(
        "test pen", 77, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    // The contact pressures match Qt's 0 to 1 range times 1023, rounded: 0.5 gives 511.5 and so
    // 512, 0.001 gives 1.023 and so 1. Positions round to the nearest whole number: 101.4, 50.6
    // becomes 101, 51. An event is expected to stay unaccepted exactly when mouseFromPen is 1,
    // because Qt makes a mouse event out of a tablet event that nobody accepts.
    struct Case {
        const char* name;
        QEvent::Type type;
        double x, y, pressure;
        int mouseFromPen;
        uint32_t expectedPressure;
        bool accepted;
    } cases[] = {
        {"press at half pressure, mouse follows the pen", QEvent::TabletPress, 100, 50, 0.5, 1, 512,
         false},
        {"move at full pressure", QEvent::TabletMove, 101.4, 50.6, 1.0, 1, 1023, false},
        {"light touch, pen only", QEvent::TabletMove, 0, 0, 0.001, 0, 1, true},
        {"release", QEvent::TabletRelease, 120, 60, 0.0, 0, 0, true},
        // Drivers report the last contact pressure with the tip-up event and keep it on hover
        // moves; the pen is off the tablet, so the packet says 0 and a held note ends.
        {"release carrying the last pressure", QEvent::TabletRelease, 120, 60, 0.4, 0, 0, true},
        {"hover after a release, stale pressure", QEvent::TabletMove, 121, 61, 0.4, 1, 0, false},
    };
    for (const Case& c : cases) {
        seen.clear();
        PenSetMouseFromPen(c.mouseFromPen);
        QPointF pos(c.x, c.y);
        // The last argument is the set of buttons still held. It is empty for a release and for
        // the hover move, so the move with a stale pressure of 0.4 differs from a real contact
        // only by having no button down.
        QTabletEvent event(c.type, &pen, pos, widget()->mapToGlobal(pos), c.pressure, 0, 0, 0, 0, 0,
                           Qt::NoModifier, Qt::LeftButton,
                           c.type == QEvent::TabletRelease || c.expectedPressure == 0
                               ? Qt::NoButton
                               : Qt::LeftButton);
        QApplication::sendEvent(widget(), &event);
        EXPECT_EQ(event.isAccepted(), c.accepted) << c.name;
        Spin();
        // The loop overwrites the pointer, so the last packet of the case is the one read. It
        // points into the vector and stays valid only because no event is processed, and so
        // nothing appended, before its last use.
        const Seen* packet = nullptr;
        for (const Seen& s : seen)
            if (s.message == PEN_PACKET_MESSAGE) packet = &s;
        ASSERT_NE(packet, nullptr) << c.name;
        InputSample p;
        // The message does not carry the pen's data itself; its two parameters are handed back to
        // the layer to fetch the sample, and 0 means that it was found.
        ASSERT_EQ(PenReadSample(packet->lParam, (uint32_t)packet->wParam, &p), 0) << c.name;
        EXPECT_EQ(p.pressure, c.expectedPressure) << c.name;
        EXPECT_EQ(p.x, (int32_t)std::lround(c.x)) << c.name;
        EXPECT_EQ(p.y, (int32_t)std::lround(c.y)) << c.name;
    }
}

// How the pen leans and turns reaches the sample in tenths of a degree, the tip and the eraser
// both as a pen.
TEST_F(QtLayerTest, PenTiltAndTwistReachTheSample) {
    PenSetDevicePresent(1);
    ASSERT_NE(PenOpen(main_), 0);
    // Pen only, so these events cause no mouse input beside the packets.
    PenSetMouseFromPen(0);
    struct Case {
        const char* name;
        QPointingDevice::PointerType pointer;
        double xTilt, yTilt, rotation;
        // Expected values are rounded tenths: 12.25 degrees is 122.5 tenths and becomes 123, -0.04
        // is -0.4 and becomes 0, -179.9 becomes -1799. The sign survives, so a lean to the left or
        // away stays negative.
        int32_t tiltX, tiltY, twist;
    } cases[] = {
        {"upright", QPointingDevice::PointerType::Pen, 0, 0, 0, 0, 0, 0},
        {"leaning right and towards the user", QPointingDevice::PointerType::Pen, 30.5, 12.25, 45,
         305, 123, 450},
        {"leaning left and away, turned back", QPointingDevice::PointerType::Pen, -60, -0.04,
         -179.9, -600, 0, -1799},
        {"the eraser", QPointingDevice::PointerType::Eraser, 10, -20, 90, 100, -200, 900},
    };
    for (const Case& c : cases) {
        // Made anew for each case, because the pointer type belongs to the device and not to the
        // event. The device also declares tilt and rotation among its capabilities, which the pen
        // of the pressure test does not.
        QPointingDevice pen("test pen", 78, QInputDevice::DeviceType::Stylus, c.pointer,
                            QInputDevice::Capability::Position |
                                QInputDevice::Capability::Pressure |
                                QInputDevice::Capability::XTilt | QInputDevice::Capability::YTilt |
                                QInputDevice::Capability::Rotation,
                            1, 3);
        seen.clear();
        QPointF pos(40, 30);
        // After the pressure come the two tilts, the tangential pressure (0), the rotation and z
        // (0). The left button is held, so the move counts as contact.
        QTabletEvent event(QEvent::TabletMove, &pen, pos, widget()->mapToGlobal(pos), 0.5, c.xTilt,
                           c.yTilt, 0, c.rotation, 0, Qt::NoModifier, Qt::NoButton, Qt::LeftButton);
        QApplication::sendEvent(widget(), &event);
        Spin();
        const Seen* packet = nullptr;
        for (const Seen& s : seen)
            if (s.message == PEN_PACKET_MESSAGE) packet = &s;
        ASSERT_NE(packet, nullptr) << c.name;
        InputSample p;
        ASSERT_EQ(PenReadSample(packet->lParam, (uint32_t)packet->wParam, &p), 0) << c.name;
        EXPECT_EQ(p.source, (uint32_t)INPUT_PEN) << c.name;
        EXPECT_EQ(p.tiltX, c.tiltX) << c.name;
        EXPECT_EQ(p.tiltY, c.tiltY) << c.name;
        EXPECT_EQ(p.twist, c.twist) << c.name;
    }
}

TEST_F(QtLayerTest, MouseAndKeysReachTheProcedure) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(40, 30),
                      widget()->mapToGlobal(QPointF(40, 30)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget(), &press);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(widget(), &key);
    // The event's text is a small r, yet the procedure is expected to get 'R': WM_KEYDOWN names
    // the key, not the character typed.
    QKeyEvent r(QEvent::KeyPress, Qt::Key_R, Qt::NoModifier, "r");
    QApplication::sendEvent(widget(), &r);
    // Keeps only presses and key-downs, in their order of arrival, so that other messages sent in
    // between do not shift the indexes used below.
    std::vector<Seen> input;
    for (const Seen& s : seen)
        if (s.message == WM_LBUTTONDOWN || s.message == WM_KEYDOWN) input.push_back(s);
    ASSERT_EQ(input.size(), 3u);
    EXPECT_EQ(input[0].message, (uint32_t)WM_LBUTTONDOWN);
    // Masked, since wParam may carry further bits for other buttons or modifier keys.
    EXPECT_EQ(input[0].wParam & MK_LBUTTON, (WParam)MK_LBUTTON);
    EXPECT_EQ(PointParamX(input[0].lParam), 40);
    EXPECT_EQ(PointParamY(input[0].lParam), 30);
    EXPECT_EQ(input[1].wParam, (WParam)VK_ESCAPE);
    EXPECT_EQ(input[2].wParam, (WParam)'R');
}

// MenuTrack blocks in its own event loop, so the choice is made by a callback queued beforehand.
// The result is the item's id, or 0 when the menu closes without a choice.
TEST_F(QtLayerTest, PopupMenuReturnsTheChosenItem) {
    Menu menu = MenuCreate();
    MenuAppend(menu, 1, "音源設定", MENU_ENABLED);
    MenuAppend(menu, 3, "上書き保存", MENU_GRAYED);
    MenuAppend(menu, 6, "終了", MENU_ENABLED);
    struct Case {
        const char* name;
        const char* pick;
        int32_t expected;
    } cases[] = {
        {"an enabled item", "終了", 6},
        {"a grey item cannot be chosen", "上書き保存", 0},
    };
    for (const Case& c : cases) {
        QString texts;
        Later([&]() {
            QMenu* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(shown, nullptr) << c.name;
            // Collects the texts in menu order and clicks the middle of the wanted item, as a user
            // would, rather than triggering its action, so the grey state has its effect.
            for (QAction* a : shown->actions()) {
                texts += a->text() + "|";
                if (a->text() == QString::fromUtf8(c.pick))
                    QTest::mouseClick(shown, Qt::LeftButton, {}, shown->actionGeometry(a).center());
            }
            if (shown->isVisible()) {
                QTest::keyClick(shown, Qt::Key_Escape); // a grey item leaves the menu open
            }
        });
        // Cleared directly before the call, because the check below wants WM_INITMENUPOPUP to be
        // the very first message the menu causes.
        seen.clear();
        EXPECT_EQ(MenuTrack(menu, main_, 10, 10, 0), c.expected) << c.name;
        EXPECT_EQ(texts, QString::fromUtf8("音源設定|上書き保存|終了|")) << c.name;
        // Tests for an empty list first; indexing it would be undefined.
        EXPECT_FALSE(seen.empty() || seen[0].message != WM_INITMENUPOPUP) << c.name;
    }
    MenuDestroy(menu);
}

// The start-menu template with real widgets: a click on a check box reaches the procedure and
// the state the procedure reads back; the cancel button ends the dialog.
struct DialogRun102 {
    // Both starting values differ from the expected 1, so a run that ends without passing through
    // the cancel branch fails the test.
    int checkedAtEnd = -1;
    int selectionAtEnd = -2;
} run102;

// Fills the list when the dialog opens, and on cancel reads the controls' state into run102 for
// the test to check after the dialog is gone. It returns 1 for what it handled and 0 for the rest.
LResult StartMenuProc(Window d, uint32_t message, WParam wParam, LParam) {
    if (message == WM_INITDIALOG) {
        ComboInsert(d, 1116, -1, "ユーザ設定タブレットモード");
        ComboInsert(d, 1116, -1, "サンプル1-ピアノ[筆圧使用]");
        // Starts on entry 0, so that the 1 read at the end can only come from the choice made
        // during the run.
        ComboSetSelection(d, 1116, 0);
        return 1;
    }
    if (message == WM_COMMAND && CommandId(wParam) == ID_CANCEL) {
        // Read before DialogEnd, while the dialog is still running; the 2 passed to DialogEnd is
        // what DialogRun returns to the test.
        run102.checkedAtEnd = DialogIsButtonChecked(d, 1122);
        run102.selectionAtEnd = ComboGetSelection(d, 1116);
        DialogEnd(d, 2);
        return 1;
    }
    return 0;
}

TEST_F(QtLayerTest, TemplateDialogWithWidgets) {
    QStringList comboItems;
    Later([&]() {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("メインメニュー"));
        for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
            if (box->text() == QString::fromUtf8("音源に対してリセットを行わない")) box->click();
        // The list is recognised by its two entries, the number StartMenuProc inserts.
        for (QComboBox* combo : dialog->findChildren<QComboBox*>())
            if (combo->count() == 2) {
                comboItems << combo->itemText(0) << combo->itemText(1);
                // Emits the signal Qt sends when a user picks an entry; setCurrentIndex() would
                // not emit activated. The layer has to take the choice from this signal for the
                // procedure to read back 1.
                emit combo->activated(1);
            }
        // Pressed last, because it ends the dialog and the states have to be set by then.
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == QString::fromUtf8("終了")) b->click();
    });
    run102 = DialogRun102{};
    EXPECT_EQ(DialogRun(102, main_, StartMenuProc, 0), 2);
    EXPECT_EQ(run102.checkedAtEnd, 1) << "the click checked the box";
    EXPECT_EQ(run102.selectionAtEnd, 1) << "the chosen entry";
    ASSERT_EQ(comboItems.size(), 2);
    EXPECT_EQ(comboItems[1], QString::fromUtf8("サンプル1-ピアノ[筆圧使用]"));
}

// Enter with real key events after Tab has moved the focus, in the start menu (102) and the
// sound-source dialog (103): a push button with the focus is pressed itself; on any other
// control Enter presses the default button ("演奏開始", "設定変更").
struct EnterRun {
    // Kept from WM_INITDIALOG so that the queued callback can end the dialog from outside the
    // procedure.
    Window dialog = nullptr;
    // Zero stands for no press yet, and both the procedure and the callback test for it.
    int32_t pressed = 0; // the first button the procedure was told of
} enterRun;

// Serves both dialogs: each has the device list under 1107, and one entry is enough to recognise
// it by when Tab arrives there. The first clicked button ends the dialog with its own id.
LResult RecordPressProc(Window d, uint32_t message, WParam wParam, LParam) {
    if (message == WM_INITDIALOG) {
        enterRun.dialog = d;
        ComboInsert(d, 1107, -1, "FluidSynth GM Synthesizer");
        ComboSetSelection(d, 1107, 0);
        return 1;
    }
    // Once a press is recorded later clicks are ignored, so a second notification cannot replace
    // the button that Enter reached first.
    if (message == WM_COMMAND && CommandCode(wParam) == NOTIFY_CLICKED && enterRun.pressed == 0) {
        enterRun.pressed = CommandId(wParam);
        DialogEnd(d, CommandId(wParam));
        return 1;
    }
    return 0;
}

enum FocusKind { FOCUS_BUTTON, FOCUS_COMBO, FOCUS_EDIT };

// True when w is the control a case means: a button, check box or radio button by its text, the
// device list by its entry, the path edit.
bool IsFocusTarget(QWidget* w, FocusKind kind, const char* text) {
    switch (kind) {
    // QAbstractButton is the common base of push buttons, check boxes and radio buttons, so one
    // branch serves them all; the cast gives null for other widgets.
    case FOCUS_BUTTON: {
        auto* button = qobject_cast<QAbstractButton*>(w);
        return button && button->text() == QString::fromUtf8(text);
    }
    case FOCUS_COMBO: {
        auto* combo = qobject_cast<QComboBox*>(w);
        // The count is tested first, as an empty list has no entry to compare.
        return combo && combo->count() > 0 && combo->itemText(0) == QString::fromUtf8(text);
    }
    // Takes the first line edit that gets the focus, whatever it holds; the text of the case is
    // not used.
    case FOCUS_EDIT:
        return qobject_cast<QLineEdit*>(w) != nullptr;
    }
    return false;
}

// For each case the callback walks the focus with Tab to the wanted control, presses Enter there,
// and the test compares the button the procedure was told of with the expected one. Starting from
// a new dialog each time keeps the focus of one case out of the next.
TEST_F(QtLayerTest, EnterPressesTheFocusedButtonElseTheDefaultOne) {
    struct Case {
        const char* name;
        int32_t dialog;
        FocusKind kind;
        const char* text;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // The control id expected from the dialog: the focused push button's own, or the default
        // button's, which is 1120 in the start menu and ID_OK in the sound-source dialog.
        int32_t pressed;
    } cases[] = {
        {"start menu, 終了", 102, FOCUS_BUTTON, "終了", Qt::Key_Return, Qt::NoModifier, ID_CANCEL},
        {"start menu, 終了, keypad Enter", 102, FOCUS_BUTTON, "終了", Qt::Key_Enter,
         Qt::KeypadModifier, ID_CANCEL},
        {"start menu, 読み込み", 102, FOCUS_BUTTON, "読み込み", Qt::Key_Return, Qt::NoModifier,
         1118},
        {"start menu, 鍵盤作成, the second default button", 102, FOCUS_BUTTON, "鍵盤作成",
         Qt::Key_Return, Qt::NoModifier, 1121},
        {"start menu, 演奏開始", 102, FOCUS_BUTTON, "演奏開始", Qt::Key_Enter, Qt::KeypadModifier,
         1120},
        {"start menu, device list", 102, FOCUS_COMBO, "FluidSynth GM Synthesizer", Qt::Key_Return,
         Qt::NoModifier, 1120},
        {"start menu, check box", 102, FOCUS_BUTTON, "音源に対してリセットを行わない",
         Qt::Key_Enter, Qt::KeypadModifier, 1120},
        // Tab stops once in a group of radios: on its checked one, else on its first.
        {"start menu, radio button", 102, FOCUS_BUTTON, "GM", Qt::Key_Return, Qt::NoModifier, 1120},
        {"start menu, path edit", 102, FOCUS_EDIT, "", Qt::Key_Return, Qt::NoModifier, 1120},
        {"sound source, ｷｬﾝｾﾙ", 103, FOCUS_BUTTON, "ｷｬﾝｾﾙ", Qt::Key_Return, Qt::NoModifier,
         ID_CANCEL},
        {"sound source, ｷｬﾝｾﾙ, keypad Enter", 103, FOCUS_BUTTON, "ｷｬﾝｾﾙ", Qt::Key_Enter,
         Qt::KeypadModifier, ID_CANCEL},
        {"sound source, 設定変更", 103, FOCUS_BUTTON, "設定変更", Qt::Key_Return, Qt::NoModifier,
         ID_OK},
        {"sound source, device list", 103, FOCUS_COMBO, "FluidSynth GM Synthesizer", Qt::Key_Return,
         Qt::NoModifier, ID_OK},
        {"sound source, mouse check box", 103, FOCUS_BUTTON,
         "マウスで演奏も行う(または筆圧未対応ペンタブレット)", Qt::Key_Enter, Qt::KeypadModifier,
         ID_OK},
    };
    for (const Case& c : cases) {
        bool reached = false;
        Later([&]() {
            QWidget* dialog = QApplication::activeModalWidget();
            // Tab from the first control until the focus is on the case's control, as a user
            // does, in the dialog made the active window as a window manager makes it.
            if (dialog) {
                // focusWidget() reports the focus within the active window only, so without this
                // the walk below would see no focused control.
                dialog->activateWindow();
                ASSERT_TRUE(QTest::qWaitFor([&]() {
                    return QApplication::activeWindow() == dialog;
                })) << "the dialog never became active";
            }
            // The limit ends the walk when the control cannot be reached; the case then fails on
            // "reached" instead of looping for good.
            for (int tabs = 0; dialog && tabs < 40; tabs++) {
                QWidget* focused = QApplication::focusWidget();
                if (focused && IsFocusTarget(focused, c.kind, c.text)) {
                    reached = true;
                    // Enter may end the dialog, so the loop is left at once and the focused widget
                    // is not touched again.
                    QTest::keyClick(focused, c.key, c.modifiers);
                    break;
                }
                // With no focus yet, the dialog itself gets the Tab and can pass the focus to a
                // control.
                QTest::keyClick(focused ? focused : dialog, Qt::Key_Tab);
            }
            // Without this the dialog would stay open and DialogRun would not return.
            if (enterRun.pressed == 0) DialogEnd(enterRun.dialog, -2); // Enter pressed nothing
        });
        // Resetting after the callback is queued is in time: the timer cannot fire before
        // DialogRun starts its loop.
        enterRun = EnterRun{};
        DialogRun(c.dialog, main_, RecordPressProc, 0);
        EXPECT_TRUE(reached) << c.name << ": Tab never reached the control";
        EXPECT_EQ(enterRun.pressed, c.pressed) << c.name;
    }
}

// Presses a button by its shown text and checks the answer PromptShow gives for it, together with
// the button that was preselected.
TEST_F(QtLayerTest, MessageBoxesHaveJapaneseButtons) {
    struct Case {
        const char* name;
        int buttons;
        // Counts from 0 in the order of the buttons: for a yes/no box 0 preselects yes and 1
        // preselects no.
        int defaultButton;
        const char* press;
        int answer;
    } cases[] = {
        {"yes/no, no preselected", PROMPT_YES_NO, 1, "いいえ(&N)", ANSWER_NO},
        {"yes/no, yes pressed", PROMPT_YES_NO, 0, "はい(&Y)", ANSWER_YES},
        {"ok", PROMPT_OK, 0, "OK", ANSWER_OK},
    };
    for (const Case& c : cases) {
        QStringList texts;
        QString preselected;
        Later([&]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr) << c.name;
            for (QAbstractButton* b : box->buttons())
                texts << b->text();
            if (box->defaultButton()) preselected = box->defaultButton()->text();
            // Clicks the button named by the case rather than the preselected one, so the answer
            // and the default are checked independently.
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QString::fromUtf8(c.press)) b->click();
        });
        int answer = PromptShow(main_, "終了しますが宜しいですか?", "終了確認", c.buttons,
                                PROMPT_ICON_QUESTION, c.defaultButton);
        EXPECT_EQ(answer, c.answer) << c.name << ": buttons " << texts.join(",").toStdString();
        if (c.buttons == PROMPT_YES_NO) {
            EXPECT_EQ(preselected,
                      QString::fromUtf8(c.defaultButton == 1 ? "いいえ(&N)" : "はい(&Y)"))
                << c.name;
        }
    }
}
} // namespace

namespace {
TEST_F(QtLayerTest, SaveDialogOffersOneTypeAndCompletesTheExtension) {
    // A writable array, because mkdtemp replaces the X characters in place with the name it made.
    char dir[] = "/tmp/sorvane-qt-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    QString filter;
    QString suffix;
    Later([&]() {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        filter = dialog->nameFilters().join("|");
        suffix = dialog->defaultSuffix();
        dialog->setDirectory(QString::fromUtf8(dir));
        // Given without an extension, so the .mid in the returned path has to come from the
        // default suffix.
        dialog->selectFile("take");
        // Called by name, since accept() is protected in QFileDialog.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    FileDialogRequest request{
        main_, FILE_DIALOG_SAVE, "MIDIファイルに保存", "MIDI files(*.mid)", "*.mid", "mid"};
    char path[260];
    ASSERT_EQ(FileDialogShow(&request, path, sizeof(path)), 0);
    EXPECT_EQ(filter, "MIDI files(*.mid)");
    EXPECT_EQ(suffix, "mid");
    EXPECT_EQ(std::string(path), std::string(dir) + "/take.mid");
    // rmdir removes only an empty directory; this works because choosing a name does not create
    // the file.
    rmdir(dir);

    Later([&]() {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->reject();
    });
    // The buffer still holds the path of the first run here, so the empty string below shows that
    // a cancel clears it.
    EXPECT_EQ(FileDialogShow(&request, path, sizeof(path)), -1) << "cancelled";
    EXPECT_STREQ(path, "");
}

// The caller's array of 16 custom colours goes into the chooser and comes back from it, so the
// test reads one seeded entry inside the dialog and defines another there.
TEST_F(QtLayerTest, ColourChooserKeepsCustomColours) {
    uint32_t custom[16] = {};
    // In 0x00BBGGRR order this is red 0x56, green 0x34, blue 0x12, the colour expected in the
    // chooser's slot 2.
    custom[2] = 0x123456;
    QColor seeded;
    Later([&]() {
        auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        seeded = QColorDialog::customColor(2);
        QColorDialog::setCustomColor(5, QColor(1, 2, 3));
        // Comes back with red in the low byte: 0x10, 0x20, 0x30 becomes 0x302010.
        dialog->setCurrentColor(QColor(0x10, 0x20, 0x30));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    uint32_t colour = 0x0000FF;
    ASSERT_EQ(ColourDialogShow(main_, &colour, custom, 1), 0);
    EXPECT_EQ(seeded, QColor(0x56, 0x34, 0x12)) << "custom colours are offered (0x00BBGGRR)";
    EXPECT_EQ(colour, 0x302010u);
    EXPECT_EQ(custom[5], 0x030201u) << "a colour defined in the chooser comes back";

    Later([&]() {
        auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // Selects white before rejecting, so the check below would notice a cancelled choice
        // leaking into the caller's colour.
        dialog->setCurrentColor(QColor(0xFF, 0xFF, 0xFF));
        dialog->reject();
    });
    EXPECT_EQ(ColourDialogShow(main_, &colour, custom, 1), -1);
    EXPECT_EQ(colour, 0x302010u) << "cancel leaves the colour";
}
} // namespace

namespace {
// Kept apart from the main window's list, so a press that reached the parent cannot pass for a
// click on the child.
std::vector<Seen> childSeen;
// The child's answers to WM_NCHITTEST decide what a press does: the layer moves the window for the
// caption, sizes it for the corner, and passes the press on as a click for the client area.
LResult ChildProc(Window w, uint32_t message, WParam wParam, LParam lParam) {
    childSeen.push_back(Seen{message, wParam, lParam});
    if (message == WM_NCHITTEST) {
        // The point arrives in screen coordinates and is converted in place to the child's own
        // before it is compared.
        int32_t x = PointParamX(lParam), y = PointParamY(lParam);
        WindowScreenToClient(w, &x, &y);
        // Tested before the strips. In a child of 40 by 30 this is the last 4 by 4 pixels, so a
        // press at 38, 28 sizes the window.
        if (x >= 36 && y >= 26) return HT_BOTTOMRIGHT; // the corner sizes
        return y < 10 ? HT_CAPTION : HT_CLIENT;        // the top strip moves
    }
    if (message == WM_GETMINMAXINFO) {
        // lParam is a pointer here, and the procedure answers by writing into the structure it
        // points to.
        auto* limits = (WindowSizeLimits*)lParam;
        limits->minWidth = 30;
        limits->minHeight = 20;
    }
    if (message == WM_PAINT) {
        Surface s = PaintBegin(w);
        // Larger than the child in each case, so the fill also covers it after it has grown to 65
        // by 45.
        Rect all{0, 0, 100, 100};
        if (s) SurfaceFillRect(s, &all, 0x00FF00);
        PaintEnd(w);
    }
    return 0;
}

TEST_F(QtLayerTest, ChildWindowsMoveAndSizeByTheirFrame) {
    struct Case {
        const char* name;
        // In the child's own coordinates, while "by" is the distance the pointer is dragged.
        // Dragging the corner by 25, 15 turns 40 by 30 into 65 by 45; dragging it by -35, -35
        // would leave 5 by -5, so the minimum of 30 by 20 holds.
        QPoint press;
        QPoint by;
        Rect expected; // in the parent's client area
        bool clientClick;
    } cases[] = {
        {"caption drag moves", {5, 5}, {30, 20}, {130, 120, 170, 150}, false},
        {"corner drag sizes", {38, 28}, {25, 15}, {100, 100, 165, 145}, false},
        {"sizing stops at the minimum", {38, 28}, {-35, -35}, {100, 100, 130, 120}, false},
        {"a client press is a click", {15, 15}, {30, 20}, {100, 100, 140, 130}, true},
    };
    for (const Case& c : cases) {
        childSeen.clear();
        // Each case gets a new child at the same place, so that the drags do not add up.
        Window child = WindowCreateChild(main_, ChildProc, 100, 100, 40, 30, 1);
        ASSERT_NE(child, nullptr) << c.name;
        Spin();
        QWidget* w = QtWidgetOf(child);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->grab().toImage().pixel(5, 5), qRgb(0, 255, 0)) << c.name << ": painted";
        // The global point is taken once, before the drag. The later events derive their local
        // position from it with mapFromGlobal, because the widget may have moved under the pointer
        // by then.
        QPointF at(c.press), global = w->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QPointF to = global + QPointF(c.by);
        // A move has no changed button, only the left one still held, which is what makes it a
        // drag.
        QMouseEvent move(QEvent::MouseMove, w->mapFromGlobal(to), to, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, w->mapFromGlobal(to), to, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
        Spin();
        Rect screen;
        ASSERT_EQ(WindowGetRect(child, &screen), 0);
        // WindowGetRect answers in screen coordinates, while the expected rectangle is in the
        // parent's client area, so the corner is converted and the size compared by differences.
        int32_t x = screen.left, y = screen.top;
        WindowScreenToClient(main_, &x, &y);
        EXPECT_EQ(x, c.expected.left) << c.name;
        EXPECT_EQ(y, c.expected.top) << c.name;
        EXPECT_EQ(screen.right - screen.left, c.expected.right - c.expected.left) << c.name;
        EXPECT_EQ(screen.bottom - screen.top, c.expected.bottom - c.expected.top) << c.name;
        EXPECT_EQ(w->geometry(),
                  QRect(c.expected.left, c.expected.top, c.expected.right - c.expected.left,
                        c.expected.bottom - c.expected.top))
            << c.name << ": the widget follows";
        // A press on the caption or corner must not also arrive as a button-down in the client
        // area.
        bool clicked = false;
        for (const Seen& s : childSeen)
            clicked |= s.message == WM_LBUTTONDOWN;
        EXPECT_EQ(clicked, c.clientClick) << c.name;
        Window children[4];
        EXPECT_EQ(WindowListChildren(main_, children, 4), 1) << c.name;
        // The child has to be off the parent's list at once; no events are processed before the
        // next check.
        WindowDestroy(child);
        EXPECT_EQ(WindowListChildren(main_, children, 4), 0) << c.name;
    }
}
} // namespace
