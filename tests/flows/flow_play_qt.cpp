// Flows through the real Qt layer (QT_QPA_PLATFORM=offscreen): the main window is a widget, the
// user's mouse and pen reach it as Qt events, and its picture is what the widget shows. The
// modal questions, dialogs and menus are answered by the same responders as the headless flows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QStyleHints>
#include <QTabletEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

#include "app/flow_harness.h"
#include "app/main_window.h"
#include "app/start_menu.h"
#include "palet/palet.h"
#include "platform/dialog.h"
#include "platform/pen.h"
#include "platform/qt/qt_layer.h"
#include "platform/test_hooks.h"
#include "platform/ui.h"
#include "play/play_mode.h"
#include "qt_flow_environment.h"
#include "render/render.h"
#include "support/capture_device.h"
#include "system/system_state.h"

namespace {

// The colour the widget shows at a logical point. The grab holds device pixels: on a screen of
// two device pixels per point the point's pixel lies at twice its coordinates.
QRgb ShownAt(QWidget* widget, QPoint at) {
    QImage shot = widget->grab().toImage();
    double r = shot.devicePixelRatio();
    return shot.pixel(QPoint((int)(at.x() * r), (int)(at.y() * r)));
}

// Centre of the first cell of the first keyboard, and its note.
bool FirstCell(QPoint* at, int32_t* note) {
    int32_t ids[PALET_MAX];
    PaletGeometry g{};
    if (PaletListIds(ids, PALET_MAX) == 0 || PaletGetGeometry(ids[0], &g) != 0) return false;
    for (int32_t x = 2; x < g.WIDTH; x += 3) {
        int32_t n = PaletNoteAt(ids[0], x, g.HEIGHT / 2);
        if (n >= 0) {
            *at = QPoint(g.SX + x + (int32_t)g.cellWidth / 2, g.SY + g.HEIGHT / 2);
            *note = PaletNoteAt(ids[0], at->x() - g.SX, at->y() - g.SY);
            return *note >= 0;
        }
    }
    return false;
}

// Starts the guitar sample from the start menu.
QWidget* StartGuitar(FlowHarness& h) {
    h.dialogSteps = {ChoosePlayMode(8), Click(IDC_START_PLAY)};
    if (h.Start() == nullptr) return nullptr;
    Settle(h);
    return MainWindowMode() == MODE_PLAY ? QtWidgetOf(h.window) : nullptr;
}

TEST(FlowQt, MouseOnTheWidgetPlaysAndLightsTheTouchedCell) {
    FlowHarness h;
    QWidget* widget = StartGuitar(h);
    ASSERT_NE(widget, nullptr);
    QPoint at;
    int32_t note = -1;
    ASSERT_TRUE(FirstCell(&at, &note));
    Settle(h);
    QRgb idle = ShownAt(widget, at);
    CaptureClear();
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, at);
    Settle(h);
    QRgb held = ShownAt(widget, at);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at);
    Settle(h);
    QRgb released = ShownAt(widget, at);
    EXPECT_EQ(NoteEvents(), (std::vector<std::string>{"on " + std::to_string(note),
                                                      "off " + std::to_string(note)}));
    EXPECT_NE(held, idle) << "the touched cell lights up while the note sounds";
    EXPECT_EQ(released, idle) << "and goes back when it ends";
}

// The take's mark is on the widget while "R" runs a take, and gone when it ended.
TEST(FlowQt, ARunningTakeShowsARedMarkInTheCorner) {
    FlowHarness h;
    QWidget* widget = StartGuitar(h);
    ASSERT_NE(widget, nullptr);
    Rect mark;
    RecordMarkRect(h.window, &mark);
    EXPECT_EQ(mark.right, widget->width() - RECORD_MARK_MARGIN) << "the widget's top-right corner";
    QPoint centre((mark.left + mark.right) / 2, (mark.top + mark.bottom) / 2);
    Settle(h);
    QRgb idle = ShownAt(widget, centre);
    QTest::keyClick(widget, Qt::Key_R);
    Settle(h);
    ASSERT_EQ(IsRecording(), 1);
    QRgb red = ShownAt(widget, centre);
    EXPECT_EQ(qRed(red), 255);
    EXPECT_EQ(qGreen(red), 0);
    EXPECT_EQ(qBlue(red), 0);
    EXPECT_EQ(ShownAt(widget, QPoint(mark.left, mark.top)) & 0xFFFFFF, 0xFFFFFFu) << "white frame";
    h.filePaths = {h.dir.file("take.mid")};
    QTest::keyClick(widget, Qt::Key_R);
    Settle(h);
    ASSERT_EQ(IsRecording(), 0);
    EXPECT_EQ(ShownAt(widget, centre), idle) << "the mark goes with the take";
}

TEST(FlowQt, EscapeOnTheWidgetAsksAndQuits) {
    FlowHarness h;
    QWidget* widget = StartGuitar(h);
    ASSERT_NE(widget, nullptr);
    QTest::keyClick(widget, Qt::Key_Escape);
    Settle(h);
    ASSERT_EQ(h.prompts.size(), 1u);
    EXPECT_EQ(h.prompts[0].text, "終了しますが宜しいですか?");
    EXPECT_TRUE(MainWindowDestroyed());
    EXPECT_EQ(CaptureOpenCount(), 0);
}

// A left click at a global point with the event's own timestamp (milliseconds), to the widget
// as the toolkit delivers it.
void ClickAt(QWidget* w, QEvent::Type type, QPoint global, quint64 timestamp) {
    Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent e(type, w->mapFromGlobal(QPointF(global)), QPointF(global), Qt::LeftButton, held,
                  Qt::NoModifier);
    e.setTimestamp(timestamp);
    QApplication::sendEvent(w, &e);
}

// A double click on "演奏開始" of the real start menu: the first click starts play mode, and the
// second, which lands on the keyboard under where the button was, plays nothing; a click there
// later than a double click plays.
TEST(FlowQt, TheSecondClickOfADoubleClickOnTheStartMenuPlaysNothing) {
    FlowHarness h;
    DialogSetResponder(nullptr, nullptr); // the start menu's own widgets
    QPoint button;
    const quint64 t0 = 1000000;
    bool clicked = false;
    QTimer poll;
    int tries = 0;
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        QWidget* menu = QApplication::activeModalWidget();
        if (menu == nullptr) {
            if (++tries > 200) poll.stop();
            return;
        }
        poll.stop();
        for (QComboBox* modes : menu->findChildren<QComboBox*>()) {
            if (modes->count() != 10) continue; // the play modes: file and nine samples
            modes->setCurrentIndex(8);          // the guitar
            emit modes->activated(8);
        }
        for (QPushButton* b : menu->findChildren<QPushButton*>()) {
            if (b->text() != QString::fromUtf8("演奏開始")) continue;
            button = b->mapToGlobal(b->rect().center());
            ClickAt(b, QEvent::MouseButtonPress, button, t0);
            ClickAt(b, QEvent::MouseButtonRelease, button, t0 + 60);
            clicked = true;
        }
        if (!clicked) menu->close(); // never left waiting
    });
    poll.start(10);
    ASSERT_NE(h.Start(), nullptr);
    Settle(h);
    ASSERT_TRUE(clicked) << "the start menu was up with its button";
    ASSERT_EQ(MainWindowMode(), MODE_PLAY);
    QWidget* widget = QtWidgetOf(h.window);
    ASSERT_NE(widget, nullptr);
    QPoint local = widget->mapFromGlobal(button);
    ASSERT_NE(PaletHitTest((int16_t)local.x(), (int16_t)local.y()), 0)
        << "a keyboard lies under the button";

    CaptureClear();
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    ClickAt(widget, QEvent::MouseButtonPress, button, t0 + 150);
    Settle(h);
    ClickAt(widget, QEvent::MouseButtonRelease, button, t0 + 210);
    Settle(h);
    EXPECT_TRUE(NoteEvents().empty()) << "the double click's second press";

    const quint64 later = t0 + 210 + (quint64)interval + 100;
    ClickAt(widget, QEvent::MouseButtonPress, button, later);
    Settle(h);
    ClickAt(widget, QEvent::MouseButtonRelease, button, later + 60);
    Settle(h);
    EXPECT_EQ(NoteEvents().size(), 2u) << "a click of its own plays";
}

} // namespace
