// The MPE dialog on its real widgets under the offscreen platform, opened from the main menu in
// play mode: the check box switches the zone's fields on, the member channels shown follow the
// digits typed into the spin box, Enter stores the choices and the port opens again, Escape
// stores nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>

#include "app/flow_harness.h"
#include "app/main_window.h"
#include "app/mpe_dialog.h"
#include "app/start_menu.h"
#include "palet/palet.h"
#include "platform/dialog.h"
#include "platform/qt/qt_layer.h"
#include "platform/test_hooks.h"
#include "qt_dialog_runner.h"
#include "qt_flow_environment.h"
#include "support/capture_device.h"
#include "system/messages.h"
#include "system/system_state.h"

namespace {

std::string MpeNow() {
    MpeSettings now{};
    GetMpeSettings(&now);
    return std::to_string(now.enabled) + " " + std::to_string(now.memberCount) + " " +
           std::to_string(now.bendRange) + " " + std::to_string(now.timbreSource) + " " +
           std::to_string(now.tiltController);
}

// Plays the guitar sample, the start menu answered by the responder; the dialogs after it show
// their own widgets.
void StartGuitar(FlowHarness& h) {
    h.dialogSteps = {ChoosePlayMode(8), Click(IDC_START_PLAY)};
    ASSERT_NE(h.Start(), nullptr);
    Settle(h);
    ASSERT_EQ(MainWindowMode(), MODE_PLAY);
    DialogSetResponder(nullptr, nullptr);
}

// Opens the dialog from the main menu (on the background above the keyboards); body acts on its
// widgets inside its modal loop. The menu's command is posted, so the dialog comes up on a later
// round of the queue.
void RunDialog(FlowHarness& h, std::function<void(QWidget* widget, Window dialog)> body) {
    const bool ran = OnDialog(
        [&]() {
            const ScreenSize screen = ScreenGetSize();
            int32_t x = 0, y = 0;
            while (PaletHitTest((int16_t)x, (int16_t)y) != 0 && y < screen.height)
                y += 7;
            h.menuChoices = {MAIN_MENU_MPE};
            WindowSend(h.window, WM_RBUTTONDOWN, MK_RBUTTON, MakePointParam(x, y));
            Settle(h);
        },
        body);
    EXPECT_TRUE(ran) << "the MPE dialog never came up";
}

QSpinBox* SpinOf(Window dialog, int32_t id) {
    return qobject_cast<QSpinBox*>(QtDialogControl(dialog, id));
}

// Selects the spin box's text and types the digits, one key each.
void TypeInto(QSpinBox* spin, const char* digits) {
    QTest::mouseClick(spin->findChild<QLineEdit*>(), Qt::LeftButton);
    spin->selectAll();
    for (const char* d = digits; *d; d++)
        QTest::keyClick(spin, *d);
}

TEST(QtMpeDialog, TheWidgetsFollowTheRulesAndEnterStoresTheChoices) {
    FlowHarness h;
    StartGuitar(h);
    const int opened = CaptureOpenTotal();
    bool zoneOff = false, zoneOn = false, tiltOff = false;
    QString caption, channels, channelsTyped;
    RunDialog(h, [&](QWidget* widget, Window dialog) {
        caption = widget->windowTitle();
        auto* enable = qobject_cast<QCheckBox*>(QtDialogControl(dialog, IDC_MPE_ENABLE));
        QSpinBox* members = SpinOf(dialog, IDC_MPE_MEMBERS);
        QSpinBox* bend = SpinOf(dialog, IDC_MPE_BEND);
        auto* label = qobject_cast<QLabel*>(QtDialogControl(dialog, IDC_MPE_CHANNELS));
        ASSERT_TRUE(enable && members && bend && label);
        zoneOff = !members->isEnabled() && !bend->isEnabled();
        QTest::mouseClick(enable, Qt::LeftButton);
        zoneOn = members->isEnabled() && bend->isEnabled();
        tiltOff = !QtDialogControl(dialog, IDC_MPE_TILT_SEND)->isEnabled();
        channels = label->text();
        TypeInto(members, "6");
        channelsTyped = label->text();
        TypeInto(bend, "24");
        QTest::mouseClick(QtDialogControl(dialog, IDC_MPE_TIMBRE_TILT), Qt::LeftButton);
        QTest::keyClick(bend, Qt::Key_Return);
    });
    EXPECT_EQ(caption, QString::fromUtf8("MPE設定"));
    EXPECT_TRUE(zoneOff) << "channel mode greys the zone's fields";
    EXPECT_TRUE(zoneOn) << "the check box switches them on";
    EXPECT_TRUE(tiltOff) << "and channel mode's tilt off";
    EXPECT_EQ(channels, QString::fromUtf8("チャンネル2～16"));
    EXPECT_EQ(channelsTyped, QString::fromUtf8("チャンネル2～7"));
    EXPECT_EQ(MpeNow(), "1 6 24 1 -1");
    EXPECT_EQ(CaptureOpenTotal() - opened, 1) << "the port opened again with the new zone";
    EXPECT_EQ(CaptureOpenCount(), 1);
}

TEST(QtMpeDialog, EscapeStoresNothing) {
    FlowHarness h;
    StartGuitar(h);
    const int opened = CaptureOpenTotal();
    bool closed = false;
    RunDialog(h, [&](QWidget* widget, Window dialog) {
        QTest::mouseClick(QtDialogControl(dialog, IDC_MPE_ENABLE), Qt::LeftButton);
        TypeInto(SpinOf(dialog, IDC_MPE_MEMBERS), "3");
        QTest::keyClick(widget, Qt::Key_Escape);
        closed = QTest::qWaitFor([&]() { return !widget->isVisible(); }, 1000);
    });
    EXPECT_TRUE(closed) << "Escape closes the dialog";
    EXPECT_EQ(MpeNow(), "0 15 48 0 -1");
    EXPECT_EQ(CaptureOpenTotal(), opened) << "nothing to send";
}

} // namespace
