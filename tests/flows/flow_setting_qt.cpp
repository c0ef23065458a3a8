// Setting mode through the real Qt layer (QT_QPA_PLATFORM=offscreen): keyboards are dragged out
// on the main widget, every keyboard is a child widget that the mouse moves and sizes, keys
// reach it, and leaving and entering the mode or loading a layout brings the widgets back in
// their places and stacking.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/flow_harness.h"
#include "app/main_window.h"
#include "app/start_menu.h"
#include "palet/palet.h"
#include "platform/dialog.h"
#include "platform/menu.h"
#include "platform/prompt.h"
#include "platform/qt/qt_layer.h"
#include "platform/surface.h"
#include "platform/test_hooks.h"
#include "platform/ui.h"
#include "qt_flow_environment.h"
#include "setting/setting_mode.h"
#include "system/messages.h"
#include "system/system_state.h"

namespace {

struct Box {
    int32_t x, y, w, h;
    bool operator==(const Box& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "(" << b.x << ", " << b.y << ", " << b.w << " x " << b.h << ")";
}
Box TableBox(int32_t id) {
    PaletGeometry g{};
    if (PaletGetGeometry(id, &g) != 0) return Box{-1, -1, -1, -1};
    return Box{g.SX, g.SY, g.WIDTH, g.HEIGHT};
}
Box WidgetBox(QWidget* w) {
    if (w == nullptr) return Box{-1, -1, -1, -1};
    QRect r = w->geometry();
    return Box{r.x(), r.y(), r.width(), r.height()};
}

// A mouse event at a point of the screen, delivered to the widget as the toolkit would (the
// pressed widget keeps receiving the moves, wherever the pointer is).
void Mouse(QWidget* w, QEvent::Type type, QPoint global, Qt::MouseButton button,
           Qt::MouseButtons held) {
    QPointF pos = w->mapFromGlobal(QPointF(global));
    QMouseEvent e(type, pos, QPointF(global), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Presses the left button at from, moves in four steps to to and releases there.
void LeftDrag(FlowHarness& h, QWidget* w, QPoint from, QPoint to) {
    Mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    Settle(h);
    for (int step = 1; step <= 4; step++) {
        Mouse(w, QEvent::MouseMove, from + (to - from) * step / 4, Qt::NoButton, Qt::LeftButton);
        Settle(h);
    }
    Mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    Settle(h);
}

void RightClick(FlowHarness& h, QWidget* w, QPoint global) {
    Mouse(w, QEvent::MouseButtonPress, global, Qt::RightButton, Qt::RightButton);
    Mouse(w, QEvent::MouseButtonRelease, global, Qt::RightButton, Qt::NoButton);
    Settle(h);
}

// Starts setting mode with no layout; the main window's widget.
QWidget* StartEditing(FlowHarness& h) {
    h.dialogSteps = {ChoosePlayMode(0), Click(IDC_START_EDIT)};
    if (h.Start() == nullptr) return nullptr;
    Settle(h);
    return MainWindowMode() == MODE_SETTING ? QtWidgetOf(h.window) : nullptr;
}

// The main widget's point of a main-window client point.
QPoint At(QWidget* main, int32_t x, int32_t y) {
    return main->mapToGlobal(QPoint(x, y));
}

// Keyboard widgets from the top of the stacking order down, as the toolkit stacks them.
std::vector<QWidget*> StackedTopFirst(QWidget* main) {
    std::vector<QWidget*> out;
    for (QObject* o : main->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w != nullptr && w->isVisible()) out.insert(out.begin(), w);
    }
    return out;
}

// The on-screen colour of a keyboard picture's pixel.
QRgb Shown(uint32_t colour) {
    return qRgb(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

TEST(FlowSettingQt, DraggingOnTheBackgroundMakesAKeyboardWidgetOverExactlyTheBand) {
    struct Case {
        const char* name;
        QPoint from, to;
        bool created;
        Box expected; // a negative size runs to the edge of the main window
    } cases[] = {
        {"down and right", {100, 120}, {300, 220}, true, {100, 120, 200, 100}},
        {"up and left", {300, 220}, {100, 120}, true, {100, 120, 200, 100}},
        {"past the top-left corner", {100, 90}, {-40, -60}, true, {0, 0, 100, 90}},
        {"past the bottom-right corner", {500, 400}, {5000, 4000}, true, {500, 400, -1, -1}},
        {"a click", {200, 200}, {200, 200}, false, {}},
        {"a line", {200, 200}, {400, 200}, false, {}},
    };
    for (const Case& c : cases) {
        FlowHarness h;
        QWidget* main = StartEditing(h);
        ASSERT_NE(main, nullptr) << c.name;
        Rect client{};
        ASSERT_EQ(WindowGetClientRect(h.window, &client), 0);
        Box want = c.expected;
        if (want.w < 0) want.w = client.right - want.x;
        if (want.h < 0) want.h = client.bottom - want.y;
        LeftDrag(h, main, At(main, c.from.x(), c.from.y()), At(main, c.to.x(), c.to.y()));
        std::vector<QWidget*> shown = StackedTopFirst(main);
        if (!c.created) {
            EXPECT_TRUE(shown.empty()) << c.name;
            EXPECT_EQ(GetPaletCount(), 0) << c.name;
            continue;
        }
        ASSERT_EQ(shown.size(), 1u) << c.name;
        EXPECT_EQ(TableBox(1), want) << c.name;
        EXPECT_EQ(WidgetBox(shown[0]), want) << c.name << ": the widget covers the keyboard";
        Surface picture = nullptr;
        picture = KeyboardWindowPicture(1);
        ASSERT_NE(picture, nullptr);
        uint32_t corner = 0, inside = 0;
        SurfaceGetPixel(picture, 0, 0, &corner);
        SurfaceGetPixel(picture, want.w / 2, want.h / 2, &inside);
        QImage image = shown[0]->grab().toImage();
        EXPECT_EQ(image.pixel(0, 0), Shown(corner)) << c.name << ": the widget shows its picture";
        EXPECT_EQ(image.pixel(want.w / 2, want.h / 2), Shown(inside)) << c.name;
    }
}

TEST(FlowSettingQt, TheThirtyThirdDragMakesNoWidget) {
    FlowHarness h;
    QWidget* main = StartEditing(h);
    ASSERT_NE(main, nullptr);
    for (int i = 0; i < PALET_MAX; i++) {
        int32_t x = 10 + (i % 8) * 40, y = 10 + (i / 8) * 40;
        LeftDrag(h, main, At(main, x, y), At(main, x + 30, y + 30));
    }
    ASSERT_EQ(StackedTopFirst(main).size(), (size_t)PALET_MAX);
    LeftDrag(h, main, At(main, 400, 300), At(main, 500, 400));
    EXPECT_EQ(StackedTopFirst(main).size(), (size_t)PALET_MAX);
    EXPECT_EQ(GetPaletCount(), PALET_MAX);
    ASSERT_EQ(h.prompts.size(), 1u) << "the drag is told why nothing came of it";
    EXPECT_EQ(h.prompts[0].text, "鍵盤は32個までです。");
    EXPECT_EQ(h.prompts[0].icon, PROMPT_ICON_WARNING);
    EXPECT_EQ(h.prompts[0].buttons, PROMPT_OK);
    // A click makes nothing and tells nothing, even with the table full.
    h.prompts.clear();
    LeftDrag(h, main, At(main, 450, 350), At(main, 450, 350));
    EXPECT_TRUE(h.prompts.empty());
}

TEST(FlowSettingQt, TheMouseMovesAKeyboardByItsBodyAndSizesItFromItsEdges) {
    const Box start{200, 150, 200, 100};
    struct Case {
        const char* name;
        QPoint press; // in the keyboard
        QPoint delta;
        Box expected;
    } cases[] = {
        {"body", {100, 50}, {120, 80}, {320, 230, 200, 100}},
        {"body, past the top-left", {100, 50}, {-300, -250}, {-100, -100, 200, 100}},
        {"right edge", {199, 50}, {60, 0}, {200, 150, 260, 100}},
        {"right edge, 3 pixels in", {197, 50}, {60, 0}, {200, 150, 260, 100}},
        {"bottom edge", {100, 99}, {0, 45}, {200, 150, 200, 145}},
        {"top-left corner", {0, 0}, {20, 10}, {220, 160, 180, 90}},
        {"bottom-left corner", {1, 98}, {-50, 30}, {150, 150, 250, 130}},
        {"right edge, not below 16", {198, 50}, {-500, 0}, {200, 150, 16, 100}},
        {"top-left corner, not below 16 x 16", {2, 2}, {500, 500}, {384, 234, 16, 16}},
    };
    for (const Case& c : cases) {
        FlowHarness h;
        QWidget* main = StartEditing(h);
        ASSERT_NE(main, nullptr) << c.name;
        LeftDrag(h, main, At(main, start.x, start.y),
                 At(main, start.x + start.w, start.y + start.h));
        ASSERT_EQ(TableBox(1), start) << c.name;
        QWidget* keyboard = QtWidgetOf(KeyboardWindow(1));
        ASSERT_NE(keyboard, nullptr) << c.name;
        ClearModified();
        QPoint from = keyboard->mapToGlobal(c.press);
        LeftDrag(h, keyboard, from, from + c.delta);
        EXPECT_EQ(TableBox(1), c.expected) << c.name;
        EXPECT_EQ(WidgetBox(keyboard), c.expected) << c.name;
        EXPECT_EQ(IsModified(), 1) << c.name;
        Surface picture = nullptr;
        int32_t pw = 0, ph = 0;
        picture = KeyboardWindowPicture(1);
        ASSERT_NE(picture, nullptr);
        ASSERT_EQ(SurfaceGetSize(picture, &pw, &ph), 0);
        EXPECT_EQ(pw, c.expected.w) << c.name << ": the picture follows the size";
        EXPECT_EQ(ph, c.expected.h) << c.name;
    }
}

TEST(FlowSettingQt, DeleteOnAKeyboardWidgetAsksAndYesRemovesIt) {
    for (int answer : {ANSWER_NO, ANSWER_YES}) {
        FlowHarness h;
        QWidget* main = StartEditing(h);
        ASSERT_NE(main, nullptr);
        LeftDrag(h, main, At(main, 100, 100), At(main, 300, 200));
        QWidget* keyboard = QtWidgetOf(KeyboardWindow(1));
        ASSERT_NE(keyboard, nullptr);
        h.promptAnswers = {answer};
        QTest::keyClick(keyboard, Qt::Key_Delete);
        Settle(h);
        ASSERT_EQ(h.prompts.size(), 1u) << answer;
        EXPECT_EQ(h.prompts[0].text, "この鍵盤を削除して良いですか");
        EXPECT_EQ(h.prompts[0].defaultButton, 1);
        if (answer == ANSWER_YES) {
            EXPECT_TRUE(StackedTopFirst(main).empty());
            EXPECT_EQ(GetPaletCount(), 0);
        } else {
            EXPECT_EQ(StackedTopFirst(main).size(), 1u);
            EXPECT_EQ(WindowGetFocus(), KeyboardWindow(1)) << "the keyboard has the focus back";
        }
    }
}

// Three overlapping keyboards A, B, C dragged in that order (C on top), then A deleted and D
// dragged: D takes id 1 and lies on top, so the table (D, B, C) differs from the stacking
// (D, C, B).
const Box kD{250, 250, 200, 150}, kC{200, 200, 200, 150}, kB{150, 150, 200, 150};
void BuildStack(FlowHarness& h, QWidget* main) {
    for (const Box& b : {Box{100, 100, 200, 150}, kB, kC})
        LeftDrag(h, main, At(main, b.x, b.y), At(main, b.x + b.w, b.y + b.h));
    h.promptAnswers = {ANSWER_YES};
    QTest::keyClick(QtWidgetOf(KeyboardWindow(1)), Qt::Key_Delete);
    Settle(h);
    LeftDrag(h, main, At(main, kD.x, kD.y), At(main, kD.x + kD.w, kD.y + kD.h));
}

// The keyboard widgets, top first, show the keyboards of ids 1, 2, 3 at these places.
void ExpectStack(QWidget* main, const std::vector<Box>& places, const char* name) {
    std::vector<QWidget*> shown = StackedTopFirst(main);
    ASSERT_EQ(shown.size(), places.size()) << name;
    for (size_t k = 0; k < shown.size(); k++) {
        EXPECT_EQ(QtWidgetOf(KeyboardWindow((int32_t)k + 1)), shown[k]) << name << ": " << k;
        EXPECT_EQ(WidgetBox(shown[k]), places[k]) << name << ": " << k;
        EXPECT_EQ(TableBox((int32_t)k + 1), places[k]) << name << ": " << k;
    }
}

TEST(FlowSettingQt, LeavingAndEnteringRenumbersByStackingAndRestoresTheWidgets) {
    FlowHarness h;
    QWidget* main = StartEditing(h);
    ASSERT_NE(main, nullptr);
    BuildStack(h, main);
    ASSERT_EQ(TableBox(1), kD);
    ASSERT_EQ(TableBox(2), kB);

    // The keyboard menu's "演奏モードへ" on D, the topmost (a press on another would bring that
    // one to the front).
    h.menuChoices = {KEYBOARD_MENU_MODE};
    QWidget* d = QtWidgetOf(KeyboardWindow(1));
    RightClick(h, d, d->mapToGlobal(QPoint(100, 100)));
    ASSERT_EQ(MainWindowMode(), MODE_PLAY);
    EXPECT_TRUE(StackedTopFirst(main).empty());
    EXPECT_EQ(TableBox(1), kD);
    EXPECT_EQ(TableBox(2), kC);
    EXPECT_EQ(TableBox(3), kB);

    // The main menu's mode item back to setting mode.
    h.menuChoices = {MAIN_MENU_MODE};
    RightClick(h, main, At(main, 700, 20));
    ASSERT_EQ(MainWindowMode(), MODE_SETTING);
    ExpectStack(main, {kD, kC, kB}, "after entering again");

    // And the same again through the mode toggle: nothing moves.
    WindowPost(h.window, UM_TOGGLE_MODE, 0, 0);
    Settle(h);
    WindowPost(h.window, UM_TOGGLE_MODE, 0, 0);
    Settle(h);
    ExpectStack(main, {kD, kC, kB}, "after a second round");
}

TEST(FlowSettingQt, SavingAndLoadingFromTheKeyboardMenuBringTheWidgetsBack) {
    FlowHarness h;
    QWidget* main = StartEditing(h);
    ASSERT_NE(main, nullptr);
    BuildStack(h, main);
    std::string layout = h.dir.file("stack.plt");
    h.menuChoices = {KEYBOARD_MENU_SAVE_AS};
    h.filePaths = {layout};
    QWidget* d = QtWidgetOf(KeyboardWindow(1));
    RightClick(h, d, d->mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(std::filesystem::exists(layout));
    EXPECT_EQ(IsModified(), 0);
    ExpectStack(main, {kD, kC, kB}, "saving renumbers in stacking order");

    // A fourth keyboard, then the file again: the three saved come back as they were.
    LeftDrag(h, main, At(main, 500, 50), At(main, 600, 120));
    h.promptAnswers = {ANSWER_YES};
    h.menuChoices = {KEYBOARD_MENU_OPEN};
    h.filePaths = {layout};
    d = QtWidgetOf(KeyboardWindow(1));
    RightClick(h, d, d->mapToGlobal(QPoint(20, 20)));
    ASSERT_EQ(MainWindowMode(), MODE_SETTING);
    ExpectStack(main, {kD, kC, kB}, "after loading");
    EXPECT_EQ(IsModified(), 0);
}

// Presses Escape (the press alone) in the menu, message box or dialog that the toolkit shows
// next, as soon as it is up; gives up after about two seconds.
void PressEscapeInTheNextModal(int* pressed) {
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, pressed]() {
        QWidget* modal = QApplication::activePopupWidget();
        if (modal == nullptr) modal = QApplication::activeModalWidget();
        if (modal != nullptr) {
            QTest::keyPress(modal, Qt::Key_Escape);
            (*pressed)++;
        }
        if (modal != nullptr || ++*tries > 200) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

std::vector<std::string> quitQuestions;
int AnswerNoAndRecord(const PromptRequest* r, void*) {
    quitQuestions.push_back(r->text);
    return ANSWER_NO;
}

// Escape pressed to close a keyboard's menu, the delete question or the settings dialog closes
// that alone: its release, which reaches the keyboard widget, and an Enter after it leave the
// program running.
TEST(FlowSettingQt, EscapeThatClosesAMenuAQuestionOrTheDialogClosesOnlyThat) {
    struct Case {
        const char* name;
        std::function<void(FlowHarness&, QWidget* keyboard)> open;
    } cases[] = {
        {"the keyboard menu",
         [](FlowHarness& h, QWidget* keyboard) {
             MenuSetResponder(nullptr, nullptr);
             RightClick(h, keyboard, keyboard->mapToGlobal(QPoint(30, 30)));
         }},
        {"the delete question",
         [](FlowHarness& h, QWidget* keyboard) {
             PromptSetResponder(nullptr, nullptr);
             QTest::keyClick(keyboard, Qt::Key_Delete);
             Settle(h);
         }},
        {"the settings dialog",
         [](FlowHarness& h, QWidget* keyboard) {
             DialogSetResponder(nullptr, nullptr);
             h.menuChoices = {KEYBOARD_MENU_SETTINGS};
             RightClick(h, keyboard, keyboard->mapToGlobal(QPoint(30, 30)));
         }},
    };
    for (const Case& c : cases) {
        FlowHarness h;
        QWidget* main = StartEditing(h);
        ASSERT_NE(main, nullptr) << c.name;
        LeftDrag(h, main, At(main, 100, 100), At(main, 300, 200));
        QWidget* keyboard = QtWidgetOf(KeyboardWindow(1));
        ASSERT_NE(keyboard, nullptr) << c.name;
        ClearModified(); // with an unmodified layout the quit question has Yes preselected
        int pressed = 0;
        PressEscapeInTheNextModal(&pressed);
        c.open(h, keyboard);
        ASSERT_EQ(pressed, 1) << c.name << ": the modal was up and took Escape";
        quitQuestions.clear();
        PromptSetResponder(AnswerNoAndRecord, nullptr);
        QTest::keyRelease(keyboard, Qt::Key_Escape);
        Settle(h);
        QTest::keyClick(keyboard, Qt::Key_Return);
        Settle(h);
        EXPECT_TRUE(quitQuestions.empty()) << c.name << ": asked " << quitQuestions.size();
        EXPECT_FALSE(MainWindowDestroyed()) << c.name;
        EXPECT_EQ(MainWindowMode(), MODE_SETTING) << c.name;
        EXPECT_EQ(GetPaletCount(), 1) << c.name << ": the keyboard is still there";

        // Escape pressed and released on the keyboard itself still asks, once.
        QTest::keyClick(keyboard, Qt::Key_Escape);
        Settle(h);
        ASSERT_EQ(quitQuestions.size(), 1u) << c.name;
        EXPECT_EQ(quitQuestions[0], "終了しますが宜しいですか?") << c.name;
    }
}

// A press on an older keyboard under a newer one, to move it, size it or open its menu, brings
// it to the front; leaving the mode then puts it first in the table, as the stacking is.
TEST(FlowSettingQt, PressingOnAKeyboardBringsItToTheFront) {
    const Box older{100, 100, 200, 150}, newer{200, 150, 200, 150};
    struct Case {
        const char* name;
        QPoint at; // in the older keyboard, outside the newer one
        Qt::MouseButton button;
        Box after; // the older keyboard once the press is released where it began
    } cases[] = {
        {"its body", {40, 40}, Qt::LeftButton, older},
        {"its left edge", {1, 40}, Qt::LeftButton, older},
        {"its menu", {40, 40}, Qt::RightButton, older},
    };
    for (const Case& c : cases) {
        FlowHarness h;
        QWidget* main = StartEditing(h);
        ASSERT_NE(main, nullptr) << c.name;
        for (const Box& b : {older, newer})
            LeftDrag(h, main, At(main, b.x, b.y), At(main, b.x + b.w, b.y + b.h));
        QWidget* first = QtWidgetOf(KeyboardWindow(1));
        QWidget* second = QtWidgetOf(KeyboardWindow(2));
        ASSERT_EQ(StackedTopFirst(main), (std::vector<QWidget*>{second, first})) << c.name;
        h.menuChoices = {0};
        QPoint global = first->mapToGlobal(c.at);
        Mouse(first, QEvent::MouseButtonPress, global, c.button, c.button);
        Settle(h);
        Mouse(first, QEvent::MouseButtonRelease, global, c.button, Qt::NoButton);
        Settle(h);
        EXPECT_EQ(StackedTopFirst(main), (std::vector<QWidget*>{first, second})) << c.name;
        Window top[2] = {};
        ASSERT_EQ(WindowListChildren(h.window, top, 2), 2) << c.name;
        EXPECT_EQ(top[0], KeyboardWindow(1)) << c.name << ": the window state agrees";

        WindowPost(h.window, UM_TOGGLE_MODE, 0, 0);
        Settle(h);
        ASSERT_EQ(MainWindowMode(), MODE_PLAY) << c.name;
        EXPECT_EQ(TableBox(1), c.after) << c.name << ": first in the play order";
        EXPECT_EQ(TableBox(2), newer) << c.name;
    }
}

} // namespace
