// Flows through the real Qt layer (QT_QPA_PLATFORM=offscreen): the main window is a widget, the
// user's mouse and pen reach it as Qt events, and its picture is what the widget shows. The
// modal questions, dialogs and menus are answered by the same responders as the headless flows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>
#include <QWidget>
#include <cstdlib>

#include "app/flow_harness.h"
#include "app/main_window.h"
#include "app/start_menu.h"
#include "palet/palet.h"
#include "platform/qt/qt_layer.h"
#include "platform/tablet.h"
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

} // namespace
