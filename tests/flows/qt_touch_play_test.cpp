// Fingers on a touch screen through the Qt layer into play mode (QTest touch events of a touch
// screen device, offscreen): each finger plays a stroke of its own beside the pen, two and ten at
// once, lifted in every order; a cancelled sequence, a lost focus and modal work end their notes;
// and no finger plays a second time through the mouse events the toolkit could make of it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>
#include <QTouchEvent>
#include <QWidget>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/flow_harness.h"
#include "app/main_window.h"
#include "app/start_menu.h"
#include "palet/palet.h"
#include "platform/modal.h"
#include "platform/pen.h"
#include "platform/qt/qt_layer.h"
#include "platform/surface.h"
#include "platform/test_hooks.h"
#include "render/render.h"
#include "support/capture_device.h"
#include "system/messages.h"
#include "system/system_state.h"

namespace {

void Settle(FlowHarness& h) {
    for (int i = 0; i < 20; i++) {
        QCoreApplication::processEvents();
        h.Pump();
    }
}

// The touch screen the running test touches. Each test gets one of its own (NewTouchScreen), so
// a point one test left down (a cancelled sequence, a begin without an end) is not reported
// again in the next; the toolkit keeps registered devices to the end.
QPointingDevice* touchScreen = nullptr;
QPointingDevice* NewTouchScreen() {
    touchScreen = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen,
                                           QInputDevice::Capability::Position);
    return touchScreen;
}
QPointingDevice* TouchScreen() {
    return touchScreen != nullptr ? touchScreen : NewTouchScreen();
}

struct Cell {
    QPoint at;
    int32_t note;
};

// Up to count points well inside playable cells of distinct notes, keyboard by keyboard.
std::vector<Cell> PlayableCells(size_t count) {
    std::vector<Cell> cells;
    std::set<int32_t> notes;
    int32_t ids[PALET_MAX];
    int32_t n = PaletListIds(ids, PALET_MAX);
    for (int32_t k = 0; k < n && cells.size() < count; ++k) {
        PaletGeometry g{};
        if (PaletGetGeometry(ids[k], &g) != 0) continue;
        for (int32_t y = (int32_t)g.cellHeight / 2; y < g.HEIGHT && cells.size() < count;
             y += (int32_t)g.cellHeight)
            for (int32_t x = (int32_t)g.cellWidth / 2; x < g.WIDTH && cells.size() < count;
                 x += (int32_t)g.cellWidth) {
                int32_t note = PaletNoteAt(ids[k], x, y);
                QPoint at(g.SX + x, g.SY + y);
                if (note < 0 || notes.count(note) ||
                    PaletHitTest((int16_t)at.x(), (int16_t)at.y()) != ids[k])
                    continue;
                notes.insert(note);
                cells.push_back(Cell{at, note});
            }
    }
    return cells;
}

int Count(const std::vector<std::string>& events, const std::string& prefix) {
    int n = 0;
    for (const std::string& e : events)
        n += e.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// Channels of the note ons captured.
std::set<int> NoteOnChannels() {
    std::set<int> channels;
    for (const std::vector<uint8_t>& m : CaptureBytes())
        if (m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] > 0) channels.insert(m[0] & 0x0F);
    return channels;
}

// Play mode with the guitar sample through the Qt layer; with mpe, polyphonic expression on.
class QtTouchPlay : public ::testing::Test {
  protected:
    QtTouchPlay() { NewTouchScreen(); }
    void StartPlay(bool mpe) {
        // As --mpe=15 starts it: the settings file read at start keeps channel mode.
        if (mpe) {
            ASSERT_EQ(MainWindowSetStartMpe(15), 0);
        }
        h.dialogSteps = {ChoosePlayMode(8), Click(IDC_START_PLAY)};
        ASSERT_NE(h.Start(), nullptr);
        Settle(h);
        ASSERT_EQ(MainWindowMode(), MODE_PLAY);
        w = QtWidgetOf(h.window);
        ASSERT_NE(w, nullptr);
        CaptureClear();
    }
    // Presses the fingers (ids from firstId) at the cells in one touch event; the fingers down
    // already stay, as a touch screen reports them.
    void Press(const std::vector<Cell>& cells, int firstId = 1) {
        QTest::QTouchEventWidgetSequence touch = QTest::touchEvent(w, TouchScreen());
        for (int id : down)
            touch.stationary(id);
        for (size_t i = 0; i < cells.size(); ++i) {
            touch.press(firstId + (int)i, cells[i].at, w);
            down.insert(firstId + (int)i);
        }
        touch.commit();
        Settle(h);
    }
    void Lift(int id, QPoint at) { Touch(id, at, true); }
    void Move(int id, QPoint at) { Touch(id, at, false); }
    void Touch(int id, QPoint at, bool lift) {
        QTest::QTouchEventWidgetSequence touch = QTest::touchEvent(w, TouchScreen());
        for (int other : down)
            if (other != id) touch.stationary(other);
        if (lift) {
            touch.release(id, at, w);
            down.erase(id);
        } else {
            touch.move(id, at, w);
        }
        touch.commit();
        Settle(h);
    }
    void FingersLightTheirCells(bool mpe);
    FlowHarness h;
    QWidget* w = nullptr;
    std::set<int> down; // the fingers the touch screen reports down
};

TEST_F(QtTouchPlay, TwoFingersSoundAloneAndLiftInEitherOrder) {
    StartPlay(true);
    ASSERT_NE(TestFlags(MOUSE_PLAY), 0u) << "without a pen the mouse plays, fingers beside it";
    std::vector<Cell> cells = PlayableCells(2);
    ASSERT_EQ(cells.size(), 2u);
    for (std::vector<int> order : {std::vector<int>{0, 1}, std::vector<int>{1, 0}}) {
        std::string name = "lifted " + std::to_string(order[0] + 1) + std::to_string(order[1] + 1);
        CaptureClear();
        Press({cells[0]}, 1);
        Press({cells[1]}, 2);
        for (int i : order)
            Lift(i + 1, cells[i].at);
        std::vector<std::string> expected = {"on " + std::to_string(cells[0].note),
                                             "on " + std::to_string(cells[1].note),
                                             "off " + std::to_string(cells[order[0]].note),
                                             "off " + std::to_string(cells[order[1]].note)};
        EXPECT_EQ(NoteEvents(), expected) << name << ": no finger plays through the mouse";
        EXPECT_EQ(NoteOnChannels().size(), 2u) << name << ": each note on a channel of its own";
    }
}

// In channel mode two fingers on one keyboard follow its channel: the second note ends the
// first, whose lift then sends nothing.
TEST_F(QtTouchPlay, InChannelModeTheSecondFingerEndsTheFirstOnItsChannel) {
    StartPlay(false);
    std::vector<Cell> cells = PlayableCells(2);
    ASSERT_EQ(cells.size(), 2u);
    ASSERT_EQ(PaletHitTest((int16_t)cells[0].at.x(), (int16_t)cells[0].at.y()),
              PaletHitTest((int16_t)cells[1].at.x(), (int16_t)cells[1].at.y()));
    Press({cells[0]}, 1);
    Press({cells[1]}, 2);
    Lift(1, cells[0].at);
    Lift(2, cells[1].at);
    std::string a = std::to_string(cells[0].note), b = std::to_string(cells[1].note);
    EXPECT_EQ(NoteEvents(),
              (std::vector<std::string>{"on " + a, "off " + a, "on " + b, "off " + b}));
}

// Ten fingers in one touch event sound ten notes on ten channels, lifted in several orders.
TEST_F(QtTouchPlay, TenFingersSoundTogether) {
    StartPlay(true);
    std::vector<Cell> cells = PlayableCells(10);
    ASSERT_EQ(cells.size(), 10u);
    std::vector<std::vector<int>> orders = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                                            {9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
                                            {1, 3, 5, 7, 9, 0, 2, 4, 6, 8}};
    for (const std::vector<int>& order : orders) {
        CaptureClear();
        Press(cells);
        EXPECT_EQ(Count(NoteEvents(), "on "), 10);
        EXPECT_EQ(NoteOnChannels().size(), 10u);
        for (int i : order)
            Lift(i + 1, cells[i].at);
        std::vector<std::string> events = NoteEvents();
        ASSERT_EQ(events.size(), 20u);
        for (size_t n = 0; n < order.size(); ++n)
            EXPECT_EQ(events[10 + n], "off " + std::to_string(cells[order[n]].note)) << n;
    }
}

// Three fingers lifted in each of the six orders leave nothing sounding.
TEST_F(QtTouchPlay, ThreeFingersLiftedInEveryOrder) {
    StartPlay(true);
    std::vector<Cell> cells = PlayableCells(3);
    ASSERT_EQ(cells.size(), 3u);
    std::vector<int> order = {0, 1, 2};
    do {
        CaptureClear();
        Press(cells);
        for (int i : order)
            Lift(i + 1, cells[i].at);
        std::vector<std::string> events = NoteEvents();
        EXPECT_EQ(Count(events, "on "), 3);
        EXPECT_EQ(Count(events, "off "), 3);
        ASSERT_EQ(events.size(), 6u);
        for (size_t n = 0; n < 3; ++n)
            EXPECT_EQ(events[3 + n], "off " + std::to_string(cells[order[n]].note));
    } while (std::next_permutation(order.begin(), order.end()));
}

// A cancelled touch sequence, the window losing the focus, and modal work beginning each end
// every finger's note at once; the fingers still down play no more, and a new one plays.
TEST_F(QtTouchPlay, ACutOffSequenceEndsItsNotesAtOnce) {
    struct Case {
        const char* name;
        int how; // 0 cancel, 1 focus lost, 2 modal work
    } cases[] = {{"the toolkit cancels the sequence", 0},
                 {"the window loses the focus", 1},
                 {"modal work begins", 2}};
    StartPlay(true);
    std::vector<Cell> cells = PlayableCells(3);
    ASSERT_EQ(cells.size(), 3u);
    int nextId = 1;
    for (const Case& c : cases) {
        QFocusEvent focused(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(w, &focused);
        CaptureClear();
        Press({cells[0], cells[1]}, nextId);
        ASSERT_EQ(Count(NoteEvents(), "on "), 2) << c.name;
        if (c.how == 0) {
            QTouchEvent cancel(QEvent::TouchCancel, TouchScreen());
            QApplication::sendEvent(w, &cancel);
        } else if (c.how == 1) {
            QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
            QApplication::sendEvent(w, &out);
        } else {
            ModalBegin();
        }
        Settle(h);
        EXPECT_EQ(Count(NoteEvents(), "off "), 2) << c.name << ": both end at once";
        if (c.how == 2) ModalEnd();
        // The fingers still down move and lift: nothing more sounds.
        Move(nextId, cells[2].at);
        EXPECT_EQ(NoteEvents().size(), 4u) << c.name;
        Lift(nextId, cells[2].at);
        Lift(nextId + 1, cells[1].at);
        nextId += 2;
        // A finger of its own plays again.
        Press({cells[2]}, nextId);
        Lift(nextId, cells[2].at);
        ++nextId;
        EXPECT_EQ(Count(NoteEvents(), "on "), 3) << c.name << ": a new finger plays";
        EXPECT_EQ(Count(NoteEvents(), "off "), 3) << c.name;
    }
}

// Every finger whose note sounds lights its own cell on screen, and its cell goes plain when the
// finger lifts or its note is ended: in channel mode by the next note on its channel.
void QtTouchPlay::FingersLightTheirCells(bool mpe) {
    StartPlay(mpe);
    std::vector<Cell> cells = PlayableCells(3);
    ASSERT_EQ(cells.size(), 3u);
    const auto lit = [&](const Cell& c) {
        uint32_t shown = 0, plain = 0;
        SurfaceGetPixel(WindowGetPicture(h.window), c.at.x(), c.at.y(), &shown);
        SurfaceGetPixel(PlayPicture(), c.at.x(), c.at.y(), &plain);
        return shown != plain;
    };
    const auto litCells = [&] {
        std::string s;
        for (const Cell& c : cells)
            s += lit(c) ? '1' : '0';
        return s;
    };
    EXPECT_EQ(litCells(), "000");
    Press({cells[0]}, 1);
    Press({cells[1]}, 2);
    Press({cells[2]}, 3);
    // The three lie on the guitar's first keyboard, whose channel they share in channel mode.
    EXPECT_EQ(litCells(), mpe ? "111" : "001") << "three fingers down";
    Lift(2, cells[1].at);
    EXPECT_EQ(litCells(), mpe ? "101" : "001") << "the second lifted";
    Lift(3, cells[2].at);
    EXPECT_EQ(litCells(), mpe ? "100" : "000") << "the third lifted";
    Lift(1, cells[0].at);
    EXPECT_EQ(litCells(), "000") << "all lifted";
    Press({cells[0], cells[1]}, 4);
    QTouchEvent cancel(QEvent::TouchCancel, TouchScreen());
    QApplication::sendEvent(w, &cancel);
    Settle(h);
    EXPECT_EQ(litCells(), "000") << "a cancelled sequence";
    // The fingers still down lift, so the touch screen holds no point for the next test.
    Lift(4, cells[0].at);
    Lift(5, cells[1].at);
    EXPECT_EQ(litCells(), "000") << "the cancelled fingers lifted";
}

TEST_F(QtTouchPlay, UnderMpeEveryFingerLightsItsCellWhileItsNoteSounds) {
    FingersLightTheirCells(true);
}
TEST_F(QtTouchPlay, InChannelModeOnlyTheFingerHoldingTheChannelLightsItsCell) {
    FingersLightTheirCells(false);
}

// Under mouse play, a mouse event made of a finger (as a system that makes them itself would
// send one) plays nothing while fingers play; the mouse's own does.
TEST_F(QtTouchPlay, AMouseEventMadeOfAFingerDoesNotPlay) {
    StartPlay(true);
    ASSERT_NE(TestFlags(MOUSE_PLAY), 0u);
    std::vector<Cell> cells = PlayableCells(1);
    ASSERT_EQ(cells.size(), 1u);
    QPointF pos(cells[0].at), global = w->mapToGlobal(pos);
    for (const QPointingDevice* device :
         {(const QPointingDevice*)TouchScreen(), QPointingDevice::primaryPointingDevice()}) {
        CaptureClear();
        QMouseEvent press(QEvent::MouseButtonPress, pos, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier, device);
        QApplication::sendEvent(w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, pos, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier, device);
        QApplication::sendEvent(w, &release);
        Settle(h);
        if (device == TouchScreen())
            EXPECT_TRUE(NoteEvents().empty()) << "a finger's mouse event";
        else
            EXPECT_EQ(Count(NoteEvents(), "on "), 1) << "the mouse's own";
    }
}

// Fingers are play mode's only while it runs: elsewhere the toolkit keeps touches and makes
// mouse events of them, so a finger still drags a keyboard in setting mode.
TEST_F(QtTouchPlay, FingersAreWantedOnlyInPlayMode) {
    StartPlay(false);
    EXPECT_EQ(PenTouchWanted(), 1);
    WindowSend(h.window, UM_TOGGLE_MODE, 0, 0);
    Settle(h);
    ASSERT_EQ(MainWindowMode(), MODE_SETTING);
    EXPECT_EQ(PenTouchWanted(), 0);
    QTouchEvent begin(QEvent::TouchBegin, TouchScreen());
    begin.setAccepted(true);
    QApplication::sendEvent(w, &begin);
    EXPECT_FALSE(begin.isAccepted()) << "left to the toolkit";
}

// The pen and a finger sound together.
TEST_F(QtTouchPlay, AFingerPlaysBesideThePen) {
    PenSetDevicePresent(1);
    PenSetMouseFromPen(0);
    StartPlay(true);
    std::vector<Cell> cells = PlayableCells(2);
    ASSERT_EQ(cells.size(), 2u);
    QPointF pos(cells[0].at), global = w->mapToGlobal(pos);

    QPointingDevice pen(
        "test pen", 80, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    QTabletEvent down(QEvent::TabletPress, &pen, pos, global, 0.8, 0, 0, 0, 0, 0, Qt::NoModifier,
                      Qt::LeftButton, Qt::LeftButton);
    QApplication::sendEvent(w, &down);
    Settle(h);
    Press({cells[1]});
    EXPECT_EQ(Count(NoteEvents(), "on "), 2);
    EXPECT_EQ(NoteOnChannels().size(), 2u);
    Lift(1, cells[1].at);
    QTabletEvent up(QEvent::TabletRelease, &pen, pos, global, 0, 0, 0, 0, 0, 0, Qt::NoModifier,
                    Qt::LeftButton, Qt::NoButton);
    QApplication::sendEvent(w, &up);
    Settle(h);
    EXPECT_EQ(Count(NoteEvents(), "off "), 2);
    PenSetMouseFromPen(1);
    PenSetDevicePresent(0);
}

} // namespace
