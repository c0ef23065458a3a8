// One pen stroke through the Qt layer into play mode, with and without mouse play: the pen's
// tablet events become packets, the toolkit turns an ignored tablet event into mouse events
// (sent here as the toolkit would), and exactly one of the two plays: no stroke sounds twice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QWidget>
#include <string>
#include <vector>

#include "app/flow_harness.h"
#include "app/main_window.h"
#include "app/start_menu.h"
#include "palet/palet.h"
#include "platform/pen.h"
#include "platform/qt/qt_layer.h"
#include "platform/test_hooks.h"
#include "platform/ui.h"
#include "support/capture_device.h"
#include "system/system_state.h"

namespace {
void Settle(FlowHarness& h) {
    for (int i = 0; i < 20; i++) {
        QCoreApplication::processEvents();
        h.Pump();
    }
}

// A point well inside the first keyboard's first playable cell, and its note.
bool PlayableCell(QPoint* at, int32_t* note) {
    int32_t ids[PALET_MAX];
    PaletGeometry g{};
    if (PaletListIds(ids, PALET_MAX) == 0 || PaletGetGeometry(ids[0], &g) != 0) return false;
    for (int32_t x = (int32_t)g.cellWidth / 2; x < g.WIDTH; x += (int32_t)g.cellWidth) {
        *note = PaletNoteAt(ids[0], x, (int32_t)g.cellHeight / 2);
        if (*note >= 0) {
            *at = QPoint(g.SX + x, g.SY + (int32_t)g.cellHeight / 2);
            return true;
        }
    }
    return false;
}

// Sends the tablet event and, when the layer leaves it unaccepted, the mouse event the toolkit
// would make of it.
void PenAndItsMouse(QWidget* w, const QPointingDevice* pen, QEvent::Type type, QPoint at,
                    double pressure, quint64 timestamp = 0) {
    QPointF pos(at), global = w->mapToGlobal(pos);
    bool down = type != QEvent::TabletRelease;
    QTabletEvent tablet(type, pen, pos, global, pressure, 0, 0, 0, 0, 0, Qt::NoModifier,
                        Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton);
    tablet.setTimestamp(timestamp);
    QApplication::sendEvent(w, &tablet);
    if (tablet.isAccepted()) return;
    QEvent::Type mouse = type == QEvent::TabletPress     ? QEvent::MouseButtonPress
                         : type == QEvent::TabletRelease ? QEvent::MouseButtonRelease
                                                         : QEvent::MouseMove;
    QMouseEvent synthesized(mouse, pos, global,
                            mouse == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                            down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    synthesized.setTimestamp(timestamp);
    QApplication::sendEvent(w, &synthesized);
}

TEST(QtPenPlay, OneStrokeSoundsOnceWithOrWithoutMousePlay) {
    QPointingDevice pen(
        "test pen", 78, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    struct Case {
        const char* name;
        bool mousePlay;
        int mouseFromPen;
    } cases[] = {
        {"the pen plays, its mouse events do not", false, 1},
        {"mouse play: packets are dropped, the pen's mouse events play", true, 1},
        {"the pen plays, the layer keeps mouse events back", false, 0},
    };
    for (const Case& c : cases) {
        FlowHarness h;
        PenSetDevicePresent(1);
        PenSetMouseFromPen(c.mouseFromPen);
        h.dialogSteps = {ChoosePlayMode(8)};
        if (c.mousePlay) h.dialogSteps.push_back(Click(IDC_MOUSE_PLAY));
        h.dialogSteps.push_back(Click(IDC_START_PLAY));
        ASSERT_NE(h.Start(), nullptr) << c.name;
        Settle(h);
        ASSERT_EQ(MainWindowMode(), MODE_PLAY) << c.name;
        QWidget* w = QtWidgetOf(h.window);
        ASSERT_NE(w, nullptr) << c.name;
        QPoint at;
        int32_t note = -1;
        ASSERT_TRUE(PlayableCell(&at, &note)) << c.name;
        CaptureClear();
        PenAndItsMouse(w, &pen, QEvent::TabletPress, at, 0.8);
        Settle(h);
        PenAndItsMouse(w, &pen, QEvent::TabletMove, at, 0.8);
        Settle(h);
        PenAndItsMouse(w, &pen, QEvent::TabletRelease, at, 0.0);
        Settle(h);
        std::vector<std::string> notes = NoteEvents();
        ASSERT_FALSE(notes.empty()) << c.name << ": the stroke plays";
        EXPECT_EQ(notes[0], "on " + std::to_string(note)) << c.name;
        int ons = 0;
        for (const std::string& n : notes)
            ons += n.rfind("on ", 0) == 0;
        EXPECT_EQ(ons, 1) << c.name << ": one note for one stroke";
        PenSetMouseFromPen(1);
        PenSetDevicePresent(0);
    }
}

// The pen tip that went down on a dialog, or tapped it twice to close it, plays nothing on the
// keyboard under it until it lifts; the next stroke of its own plays.
TEST(QtPenPlay, AContactThatBeganOnADialogPlaysNothingUntilThePenLifts) {
    QPointingDevice pen(
        "test pen", 79, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    struct Case {
        const char* name;
        bool tapsAgainHere; // the second tap of a double tap comes down on the keyboard
    } cases[] = {
        {"a stroke that began on a dialog and slid onto the keyboard", false},
        {"the second tap of a double tap that closed a dialog", true},
    };
    for (const Case& c : cases) {
        FlowHarness h;
        PenSetDevicePresent(1);
        PenSetMouseFromPen(1);
        h.dialogSteps = {ChoosePlayMode(8), Click(IDC_START_PLAY)};
        ASSERT_NE(h.Start(), nullptr) << c.name;
        Settle(h);
        ASSERT_EQ(MainWindowMode(), MODE_PLAY) << c.name;
        QWidget* w = QtWidgetOf(h.window);
        ASSERT_NE(w, nullptr) << c.name;
        QPoint at;
        int32_t note = -1;
        ASSERT_TRUE(PlayableCell(&at, &note)) << c.name;
        // A widget of the toolkit's own over the cell, as a dialog would be.
        QWidget dialog;
        dialog.setGeometry(QRect(w->mapToGlobal(at) - QPoint(20, 20), QSize(40, 40)));
        dialog.show();
        QPoint onDialog = dialog.mapFromGlobal(w->mapToGlobal(at));
        const quint64 t0 = 5000000;
        CaptureClear();
        PenAndItsMouse(&dialog, &pen, QEvent::TabletPress, onDialog, 0.8, t0);
        if (c.tapsAgainHere) {
            PenAndItsMouse(&dialog, &pen, QEvent::TabletRelease, onDialog, 0.0, t0 + 40);
            dialog.hide();
            PenAndItsMouse(w, &pen, QEvent::TabletPress, at, 0.8, t0 + 140);
        } else {
            dialog.hide();
        }
        Settle(h);
        PenAndItsMouse(w, &pen, QEvent::TabletMove, at, 0.8, t0 + 160);
        Settle(h);
        PenAndItsMouse(w, &pen, QEvent::TabletRelease, at, 0.0, t0 + 200);
        Settle(h);
        EXPECT_TRUE(NoteEvents().empty()) << c.name;

        PenAndItsMouse(w, &pen, QEvent::TabletPress, at, 0.8, t0 + 3000);
        Settle(h);
        PenAndItsMouse(w, &pen, QEvent::TabletRelease, at, 0.0, t0 + 3050);
        Settle(h);
        std::vector<std::string> notes = NoteEvents();
        ASSERT_FALSE(notes.empty()) << c.name << ": a stroke of its own plays";
        EXPECT_EQ(notes[0], "on " + std::to_string(note)) << c.name;
        PenSetDevicePresent(0);
    }
}
} // namespace
