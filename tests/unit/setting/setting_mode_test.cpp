// Setting mode headless: keyboards dragged out on the main window, their windows, menus and
// keys, leaving and entering the mode, saving and loading. The real mouse on real widgets is in
// tests/flows/flow_setting_qt.cpp.
#include "setting/setting_mode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/flow_harness.h"
#include "app/main_window.h"
#include "app/start_menu.h"
#include "palet/palet.h"
#include "platform/dialog.h"
#include "platform/menu.h"
#include "platform/prompt.h"
#include "platform/surface.h"
#include "setting/audition.h"
#include "setting/keyboard_settings.h"
#include "support/capture_device.h"
#include "system/messages.h"
#include "system/system_state.h"

namespace {

// BandPixelsOnRow compares this with the low 24 bits of a pixel, so the top byte of a picture's
// pixel doesn't matter.
constexpr uint32_t kBandColour = 0x646464;
// Expected when Escape would quit with unsaved work and when a layout is opened over it. The
// comparison is exact, so a change of wording in the program has to be repeated here.
const char* const kLossQuestion = "現在設定中の内容が消えてしまいますが宜しいですか?";

// Holds a place and a size instead of two corners, so that a row of the keyboard table and a
// window's rectangle can be compared directly.
struct Box {
    int32_t x, y, w, h;
    bool operator==(const Box& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
// GoogleTest finds this operator through the type's namespace and prints both boxes as numbers
// when a comparison fails; without it the failure would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "(" << b.x << ", " << b.y << ", " << b.w << " x " << b.h << ")";
}

// Starts the program and chooses "鍵盤作成" with no layout file.
void StartEditing(FlowHarness& h) {
    // The steps are queued before Start because the start menu asks for them while the program is
    // starting.
    h.dialogSteps = {ChoosePlayMode(0), Click(IDC_START_EDIT)};
    ASSERT_NE(h.Start(), nullptr);
    h.Pump();
    ASSERT_EQ(MainWindowMode(), MODE_SETTING);
}

// The corners are client coordinates of the main window and may come in either order. The keyboard
// gets the difference as its size: (100, 100) to (300, 200) makes one of 200 x 100.
void Drag(FlowHarness& h, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    h.LeftDown(x1, y1);
    h.MoveHeld(x2, y2);
    h.LeftUp(x2, y2);
}

// The order of the list matters to the callers: they take element 0 for the topmost window. The
// buffer of 64 leaves room beyond PALET_MAX, so a surplus window would show up in the size instead
// of being cut off.
std::vector<Window> Children(Window parent) {
    Window out[64];
    int n = WindowListChildren(parent, out, 64);
    return std::vector<Window>(out, out + n);
}

Box TableBox(int32_t id) {
    PaletGeometry g{};
    // An id without a keyboard gives a box that no expected place equals, so the comparison in the
    // test fails visibly instead of working on zeros.
    if (PaletGetGeometry(id, &g) != 0) return Box{-1, -1, -1, -1};
    return Box{g.SX, g.SY, g.WIDTH, g.HEIGHT};
}

Box WindowBox(Window w, Window parent) {
    Rect r{};
    if (WindowGetRect(w, &r) != 0) return Box{-1, -1, -1, -1};
    // Only the top-left corner is converted from screen to the parent's client coordinates. Width
    // and height are differences and stay the same under that shift.
    int32_t x = r.left, y = r.top;
    WindowScreenToClient(parent, &x, &y);
    return Box{x, y, r.right - r.left, r.bottom - r.top};
}

// Pixels of the rubber band's colour on one row of the main window's picture.
int BandPixelsOnRow(Window window, int32_t y, int32_t fromX, int32_t toX) {
    Surface picture = WindowGetPicture(window);
    int n = 0;
    // Both ends of the range are included, so callers pass x + w - 1 as the last column. A pixel
    // that can't be read is not counted.
    for (int32_t x = fromX; x <= toX; x++) {
        uint32_t c = 0;
        if (SurfaceGetPixel(picture, x, y, &c) == 0 && (c & 0xFFFFFF) == kBandColour) n++;
    }
    return n;
}

// The keyboard menu of keyboard id as the user opens it; the menu snapshot is h.menus.back().
void OpenKeyboardMenu(FlowHarness& h, int32_t id, int32_t choice) {
    Window w = KeyboardWindow(id);
    ASSERT_NE(w, nullptr);
    // The choice is queued before the click because the menu takes it as soon as it opens. Tests
    // that only want to look at the menu pass 0, which is no command.
    h.menuChoices = {choice};
    WindowSend(w, WM_RBUTTONDOWN, MK_RBUTTON, MakePointParam(5, 5));
    WindowSend(w, WM_RBUTTONUP, 0, MakePointParam(5, 5));
    // General items are posted to the main window and not carried out on the spot, so their effect
    // can be checked only after the queue has run.
    h.Pump();
}

// Each case starts its own program, so the first keyboard has id 1 and no band, window or modified
// mark is carried over from the case before.
TEST(SettingMode, DraggingCreatesTheRectangleInEitherDirectionAndNothingWithoutArea) {
    struct Case {
        const char* name;
        int32_t x1, y1, x2, y2;
        bool created;
        // The box is what remains after clipping to the client area: from (100, 90) to (-40, -60)
        // the far corner stops at (0, 0), which leaves 100 x 90 at the origin.
        Box expected; // client-size corners are filled in below when negative
    } cases[] = {
        {"down and right", 100, 120, 300, 220, true, {100, 120, 200, 100}},
        {"up and left", 300, 220, 100, 120, true, {100, 120, 200, 100}},
        {"up and right", 100, 220, 300, 120, true, {100, 120, 200, 100}},
        {"past the top-left corner", 100, 90, -40, -60, true, {0, 0, 100, 90}},
        {"past the bottom-right corner", 700, 500, 5000, 4000, true, {700, 500, -1, -1}},
        {"a click", 200, 200, 200, 200, false, {}},
        {"a horizontal line", 200, 200, 400, 200, false, {}},
        {"a vertical line", 200, 200, 200, 400, false, {}},
    };
    for (const Case& c : cases) {
        FlowHarness h;
        StartEditing(h);
        Rect client{};
        ASSERT_EQ(WindowGetClientRect(h.window, &client), 0);
        Box want = c.expected;
        // A drag past the right or bottom edge ends at the client area's edge. From x = 700 the
        // width is client.right - 700, whatever size the main window has.
        if (want.w < 0) want.w = client.right - want.x;
        if (want.h < 0) want.h = client.bottom - want.y;

        // The drag is spelled out here instead of calling Drag, because the capture and the band
        // have to be checked while the button is still down.
        h.LeftDown(c.x1, c.y1);
        EXPECT_EQ(WindowGetCapture(), h.window) << c.name << ": the drag holds the mouse";
        h.MoveHeld(c.x2, c.y2);
        if (c.created) {
            // The band's top edge lies on this row whichever way the mouse went, since want holds
            // the sorted corners.
            int32_t top = want.y;
            EXPECT_GT(BandPixelsOnRow(h.window, top, want.x, want.x + want.w - 1), 0)
                << c.name << ": the band is drawn while dragging";
        }
        h.LeftUp(c.x2, c.y2);
        // The capture has to be given up even when the drag makes nothing, or the main window
        // would go on receiving the mouse.
        EXPECT_EQ(WindowGetCapture(), nullptr) << c.name;

        std::vector<Window> children = Children(h.window);
        if (!c.created) {
            EXPECT_TRUE(children.empty()) << c.name;
            EXPECT_EQ(GetPaletCount(), 0) << c.name;
            // Row 200 is where all three cases without area start, and columns 150 to 450 cover
            // their x values of 200 and 400.
            EXPECT_EQ(BandPixelsOnRow(h.window, 200, 150, 450), 0) << c.name << ": no band left";
            continue;
        }
        ASSERT_EQ(children.size(), 1u) << c.name;
        ASSERT_EQ(GetPaletCount(), 1) << c.name;
        int32_t id = KeyboardWindowId(children[0]);
        ASSERT_EQ(id, 1) << c.name;
        EXPECT_EQ(TableBox(id), want) << c.name;
        EXPECT_EQ(WindowBox(children[0], h.window), want) << c.name;
        // This reads the main window's own picture, so a band left there is found although the new
        // keyboard window covers the place.
        EXPECT_EQ(BandPixelsOnRow(h.window, want.y, want.x, want.x + want.w - 1), 0)
            << c.name << ": the main window's picture keeps no band under the new window";
        EXPECT_EQ(WindowGetFocus(), children[0]) << c.name << ": the new keyboard has the focus";
        Surface picture = nullptr;
        picture = KeyboardWindowPicture(id);
        EXPECT_NE(picture, nullptr);
        EXPECT_NE(picture, nullptr) << c.name << ": the keyboard has its picture";
        EXPECT_NE(KeyboardWindowMenu(id), nullptr) << c.name << ": and its menu";
        EXPECT_EQ(IsModified(), 1) << c.name;
    }
}

TEST(SettingMode, TheThirtyThirdKeyboardIsNotMadeItsBandGoesAndTheUserIsTold) {
    FlowHarness h;
    StartEditing(h);
    // The squares are 30 wide at steps of 40, eight to a row, so no press lands on a keyboard made
    // earlier. The last one, i = 31, starts at (290, 130), far from the extra drag at (500, 400).
    for (int i = 0; i < PALET_MAX; i++) {
        int32_t x = 10 + (i % 8) * 40, y = 10 + (i / 8) * 40;
        Drag(h, x, y, x + 30, y + 30);
    }
    ASSERT_EQ(GetPaletCount(), PALET_MAX);
    ASSERT_EQ(Children(h.window).size(), (size_t)PALET_MAX);
    // This drag has an area and lies on bare ground, so the full table is the only reason for it
    // to make nothing.
    Drag(h, 500, 400, 600, 500);
    EXPECT_EQ(GetPaletCount(), PALET_MAX);
    EXPECT_EQ(Children(h.window).size(), (size_t)PALET_MAX);
    ASSERT_EQ(h.prompts.size(), 1u) << "a full table tells why the drag made nothing";
    EXPECT_EQ(h.prompts[0].text, "鍵盤は32個までです。");
    EXPECT_EQ(h.prompts[0].caption, "警告");
    EXPECT_EQ(BandPixelsOnRow(h.window, 400, 500, 600), 0) << "the band is gone";
}

TEST(SettingMode, TheWindowAnswersItsEdgesAndItsSmallestSize) {
    FlowHarness h;
    StartEditing(h);
    Drag(h, 100, 100, 300, 200); // 200 x 100 at (100, 100); the main window is at the origin
    Window w = KeyboardWindow(1);
    ASSERT_NE(w, nullptr);
    // The sizing border is 3 pixels wide. On the left x = 100 to 102 hit it and 103 is client
    // area; on the right it is 297 to 299, as the last pixel is 100 + 200 - 1. Where two borders
    // meet, the corner wins. The points are screen coordinates, which equal client ones here.
    struct Case {
        int32_t x, y;
        LResult hit;
    } cases[] = {
        {100, 100, HT_TOPLEFT},  {102, 150, HT_LEFT},       {103, 150, HT_CLIENT},
        {150, 100, HT_TOP},      {150, 102, HT_TOP},        {150, 103, HT_CLIENT},
        {296, 150, HT_CLIENT},   {297, 150, HT_RIGHT},      {299, 150, HT_RIGHT},
        {150, 196, HT_CLIENT},   {150, 197, HT_BOTTOM},     {299, 199, HT_BOTTOMRIGHT},
        {299, 100, HT_TOPRIGHT}, {100, 199, HT_BOTTOMLEFT}, {200, 150, HT_CLIENT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowSend(w, WM_NCHITTEST, 0, MakePointParam(c.x, c.y)), c.hit)
            << "(" << c.x << ", " << c.y << ")";
    // The limits start at values a window would hardly ask for, so the test can see that both
    // minimums are raised and the maximum is left alone.
    WindowSizeLimits limits{1, 1, 32767, 32767};
    WindowSend(w, WM_GETMINMAXINFO, 0, (LParam)&limits);
    EXPECT_EQ(limits.minWidth, KEYBOARD_MIN_SIZE);
    EXPECT_EQ(limits.minHeight, KEYBOARD_MIN_SIZE);
    EXPECT_EQ(limits.maxWidth, 32767);
}

TEST(SettingMode, MovingAndSizingTheWindowReachTheTableAndThePicture) {
    FlowHarness h;
    StartEditing(h);
    Drag(h, 100, 100, 300, 200);
    Window w = KeyboardWindow(1);
    ASSERT_NE(w, nullptr);
    uint32_t cellsBefore = 0;
    PaletGeometry before{};
    ASSERT_EQ(PaletGetGeometry(1, &before), 0);
    cellsBefore = before.cellWidth;
    // Creating the keyboard has already set the mark. It is cleared so that the check after the
    // move proves the move sets it.
    ClearModified();

    // Only the place changes here and only the size in the next step, so a failure tells which of
    // the two doesn't reach the table.
    ASSERT_EQ(WindowSetRect(w, 400, 300, 200, 100), 0);
    EXPECT_EQ(TableBox(1), (Box{400, 300, 200, 100}));
    EXPECT_EQ(IsModified(), 1);

    ASSERT_EQ(WindowSetRect(w, 400, 300, 420, 260), 0);
    EXPECT_EQ(TableBox(1), (Box{400, 300, 420, 260}));
    // The width goes from 200 to 420, so the columns must become wider if the grid is laid out
    // again. A window that only stretched its rectangle would leave cellWidth as it was.
    PaletGeometry after{};
    ASSERT_EQ(PaletGetGeometry(1, &after), 0);
    EXPECT_GT(after.cellWidth, cellsBefore) << "the grid is arranged for the new size";
    Surface picture = nullptr;
    picture = KeyboardWindowPicture(1);
    ASSERT_NE(picture, nullptr);
    int32_t pw = 0, ph = 0;
    ASSERT_EQ(SurfaceGetSize(picture, &pw, &ph), 0);
    EXPECT_EQ(pw, 420) << "the picture is rebuilt at the new size";
    EXPECT_EQ(ph, 260);
    ASSERT_EQ(WindowUpdate(w), 1) << "the sized window repaints";
    // The two values start out different, so two failed reads can't pass as equal. Pixel (419,
    // 259) is the last one of a 420 x 260 picture and doesn't exist in the old 200 x 100 one.
    uint32_t shown = 0, drawn = 1;
    SurfaceGetPixel(WindowGetPicture(w), 419, 259, &shown);
    SurfaceGetPixel(picture, 419, 259, &drawn);
    EXPECT_EQ(shown, drawn) << "its last pixel shows the rebuilt picture";
}

TEST(SettingMode, ARedrawRequestRebuildsThePictureWithTheNewColours) {
    FlowHarness h;
    StartEditing(h);
    Drag(h, 100, 100, 300, 200);
    Window w = KeyboardWindow(1);
    ASSERT_NE(w, nullptr);
    uint32_t before = 0;
    ASSERT_EQ(SurfaceGetPixel(WindowGetPicture(w), 0, 0, &before), 0);
    // Inverting all 24 colour bits makes sure the new colour differs from the corner pixel read
    // before, so the later comparison can't depend on the default colours.
    ASSERT_EQ(PaletSetColours(1, before ^ 0xFFFFFF, 0x00FF00), 0);
    // The table holds the new colours now; this message is the request to draw the keyboard's
    // picture again from them.
    WindowSend(w, UM_RESTART_MODE, 0, 0);
    ASSERT_EQ(WindowUpdate(w), 1) << "the request repaints the window";
    Surface picture = nullptr;
    picture = KeyboardWindowPicture(1);
    ASSERT_NE(picture, nullptr);
    // The frame and the first cell start from the tile colour: the corner changes with it.
    uint32_t after = 0, drawn = 0;
    ASSERT_EQ(SurfaceGetPixel(WindowGetPicture(w), 0, 0, &after), 0);
    ASSERT_EQ(SurfaceGetPixel(picture, 0, 0, &drawn), 0);
    EXPECT_NE(after, before) << "the picture is drawn again with the new colours";
    EXPECT_EQ(after, drawn) << "and the window shows it";
}

// The key and the menu item must lead to the same question and the same result, so both go through
// one set of checks.
TEST(SettingMode, DeleteAsksAndYesDeletesWhileNoKeepsTheKeyboardFocused) {
    struct Case {
        const char* name;
        bool fromMenu;
        int answer;
    } cases[] = {
        {"Delete key, Yes", false, ANSWER_YES},
        {"Delete key, No", false, ANSWER_NO},
        {"menu 削除, Yes", true, ANSWER_YES},
        {"menu 削除, No", true, ANSWER_NO},
    };
    for (const Case& c : cases) {
        FlowHarness h;
        StartEditing(h);
        Drag(h, 100, 100, 300, 200);
        // The second keyboard shows that Yes removes just the one asked about, and that deleting
        // doesn't renumber: the survivor is still id 2.
        Drag(h, 400, 100, 600, 200);
        Window w = KeyboardWindow(1);
        ASSERT_NE(w, nullptr) << c.name;
        // The focus is taken away first. Otherwise the check after No would pass even if nothing
        // gave the focus to the keyboard.
        WindowSetFocus(h.window);
        h.promptAnswers = {c.answer};
        if (c.fromMenu) {
            OpenKeyboardMenu(h, 1, KEYBOARD_MENU_DELETE);
        } else {
            WindowSend(w, WM_KEYDOWN, VK_DELETE, 0);
            h.Pump();
        }
        ASSERT_EQ(h.prompts.size(), 1u) << c.name;
        EXPECT_EQ(h.prompts[0].text, "この鍵盤を削除して良いですか") << c.name;
        EXPECT_EQ(h.prompts[0].caption, "削除確認") << c.name;
        EXPECT_EQ(h.prompts[0].buttons, PROMPT_YES_NO) << c.name;
        EXPECT_EQ(h.prompts[0].icon, PROMPT_ICON_QUESTION) << c.name;
        // The index counts from 0 with Yes first, so 1 is No and a hasty Enter deletes nothing.
        EXPECT_EQ(h.prompts[0].defaultButton, 1) << c.name << ": No is preselected";
        if (c.answer == ANSWER_YES) {
            EXPECT_EQ(PaletGet(1), nullptr) << c.name;
            EXPECT_EQ(GetPaletCount(), 1) << c.name;
            EXPECT_EQ(Children(h.window).size(), 1u) << c.name;
            EXPECT_EQ(KeyboardWindowId(Children(h.window)[0]), 2) << c.name << ": the other stays";
        } else {
            // The same handle is expected, so the window must have stayed open and not been closed
            // and made anew.
            EXPECT_EQ(KeyboardWindow(1), w) << c.name;
            EXPECT_EQ(Children(h.window).size(), 2u) << c.name;
            EXPECT_EQ(WindowGetFocus(), w) << c.name << ": the keyboard has the focus back";
        }
    }
}

TEST(SettingMode, EscapeReleasedOnAKeyboardAsksToQuit) {
    FlowHarness h;
    StartEditing(h);
    Drag(h, 100, 100, 300, 200);
    Window w = KeyboardWindow(1);
    ASSERT_NE(w, nullptr);
    // Quitting hangs on the release of the key. The key down is sent alone first to show that it
    // raises no question.
    WindowSend(w, WM_KEYDOWN, VK_ESCAPE, 0);
    h.Pump();
    EXPECT_TRUE(h.prompts.empty()) << "the key down does nothing";
    h.promptAnswers = {ANSWER_NO};
    WindowSend(w, WM_KEYUP, VK_ESCAPE, 0);
    h.Pump();
    ASSERT_EQ(h.prompts.size(), 1u);
    EXPECT_EQ(h.prompts[0].text, kLossQuestion) << "a new keyboard is an unsaved change";
    // No leaves the program running and the keyboard window usable, which the second release
    // relies on.
    EXPECT_FALSE(MainWindowDestroyed());
    WindowSend(w, WM_KEYUP, VK_ESCAPE, 0);
    h.Pump();
    EXPECT_TRUE(MainWindowDestroyed()) << "Yes quits";
    EXPECT_EQ(Children(h.window).size(), 0u) << "quitting closed the keyboard windows";
}

TEST(SettingMode, KeyboardMenuHasItsItemsAndForwardsTheGeneralOnesToTheMainMenu) {
    FlowHarness h;
    StartEditing(h);
    Drag(h, 100, 100, 300, 200);
    OpenKeyboardMenu(h, 1, 0);
    ASSERT_EQ(h.menus.size(), 1u);
    // The rows are compared by position, so the order of the menu is part of the test. Id 0 with
    // no text is the separator line.
    struct Expected {
        int32_t id;
        const char* text;
        bool grey;
    } items[] = {
        {KEYBOARD_MENU_SETTINGS, "設定", false},
        {KEYBOARD_MENU_DELETE, "削除", false},
        {0, "", false},
        {KEYBOARD_MENU_SOUND, "音源設定", false},
        {POPUP_MPE, "MPE設定", false},
        {KEYBOARD_MENU_SAVE_AS, "設定保存", false},
        {KEYBOARD_MENU_OVERWRITE, "上書き保存", true},
        {KEYBOARD_MENU_OPEN, "設定読出し", false},
        {KEYBOARD_MENU_MODE, "演奏モードへ", false},
        {KEYBOARD_MENU_START_MENU, "起動メニューへ", false},
        {KEYBOARD_MENU_QUIT, "終了", false},
    };
    const MenuSnapshot& menu = h.menus[0];
    // This is fatal because the loop below indexes items with the menu's length; a longer menu
    // would read past the table.
    ASSERT_EQ(menu.items.size(), sizeof items / sizeof items[0]);
    for (size_t i = 0; i < menu.items.size(); i++) {
        EXPECT_EQ(menu.items[i].id, items[i].id) << i;
        EXPECT_EQ(menu.items[i].text, items[i].text) << i;
        EXPECT_EQ((menu.items[i].state & MENU_GRAYED) != 0, items[i].grey) << items[i].text;
    }

    // A keyboard window's parent is a main window that records the commands it is posted.
    static std::vector<WParam> commands;
    // The vector is static and outlives one run of the test, so it has to be emptied when the test
    // is repeated in the same process.
    commands.clear();
    // A lambda converts to a plain window procedure only without captures, which is why commands
    // is static. While this procedure is in place the commands are recorded and not carried out,
    // so the quit item doesn't end the program halfway through the loop.
    WindowProc previous = WindowSetProc(h.window, [](Window, uint32_t m, WParam wp, LParam) {
        if (m == WM_COMMAND) commands.push_back(wp);
        return (LResult)0;
    });
    Window w = KeyboardWindow(1);
    // The settings and delete items are missing here because they act on the one keyboard whose
    // menu was opened; the other items concern the whole program.
    struct Forward {
        int32_t item;
        WParam command;
    } forwards[] = {
        {KEYBOARD_MENU_SOUND, MAIN_MENU_SOUND},
        {POPUP_MPE, MAIN_MENU_MPE},
        {KEYBOARD_MENU_SAVE_AS, MAIN_MENU_SAVE_AS},
        {KEYBOARD_MENU_OVERWRITE, MAIN_MENU_OVERWRITE},
        {KEYBOARD_MENU_OPEN, MAIN_MENU_OPEN},
        {KEYBOARD_MENU_MODE, MAIN_MENU_MODE},
        {KEYBOARD_MENU_QUIT, MAIN_MENU_QUIT},
        {KEYBOARD_MENU_START_MENU, MAIN_MENU_START_MENU},
    };
    for (const Forward& f : forwards) {
        commands.clear();
        // The call only posts the command, so the queue must be dispatched before the recorded
        // commands are compared.
        EXPECT_EQ(KeyboardMenuCommand(w, f.item), 0) << f.item;
        WindowDispatchPosted();
        EXPECT_EQ(commands, std::vector<WParam>{f.command}) << "item " << f.item;
    }
    commands.clear();
    EXPECT_EQ(KeyboardMenuCommand(w, 19), -1) << "not an item of this menu";
    WindowDispatchPosted();
    EXPECT_TRUE(commands.empty());
    // The program's own procedure goes back in so that the harness closes the main window with its
    // normal handling.
    WindowSetProc(h.window, previous);
}

// "設定" opens dialog 101 for the keyboard with a port of the audition's own, which plays the
// scale on the device and is closed again afterwards; OK stores the keyboard's settings.
TEST(SettingMode, TheSettingsItemOpensTheDialogWithItsOwnAuditionPort) {
    FlowHarness h;
    StartEditing(h);
    Drag(h, 100, 100, 300, 200);
    // The total counts ports ever opened while CaptureOpenCount counts those open now. Comparing
    // with the total from before shows that exactly one port was opened for the dialog.
    const int opensBefore = CaptureOpenTotal();
    int32_t target = -1;
    int openDuring = -1;
    // The steps run inside OpenKeyboardMenu while the dialog is up, so the locals they capture by
    // reference are still alive. The first step types program 5 and starts the audition, the
    // second one confirms.
    h.dialogSteps = {[&](Window dialog, int32_t templateId) {
                         ASSERT_EQ(templateId, KEYBOARD_SETTINGS_DIALOG);
                         target = SettingsTarget();
                         openDuring = CaptureOpenCount();
                         ASSERT_EQ(DialogType(dialog, IDC_KS_PROGRAM, "5"), 0);
                         ASSERT_EQ(DialogClick(dialog, IDC_KS_AUDITION), 0);
                     },
                     [](Window dialog, int32_t) { ASSERT_EQ(DialogClick(dialog, IDC_KS_OK), 0); }};
    OpenKeyboardMenu(h, 1, KEYBOARD_MENU_SETTINGS);
    // The list covers the whole run of the program, so the start menu comes first.
    EXPECT_EQ(h.dialogsShown, (std::vector<int32_t>{START_MENU_DIALOG, KEYBOARD_SETTINGS_DIALOG}));
    EXPECT_EQ(target, 1) << "the dialog edits the keyboard whose menu was opened";
    EXPECT_EQ(openDuring, 1) << "the audition's port is open while the dialog is";
    EXPECT_EQ(CaptureOpenTotal(), opensBefore + 1);
    EXPECT_EQ(CaptureOpenCount(), 0) << "and closed after it";
    EXPECT_EQ(AuditionPort(), nullptr);
    PaletMidiInfo info{};
    ASSERT_EQ(PaletGetMidiInfo(1, &info), 0);
    EXPECT_EQ(info.TIMBRE, 5u);
    // The channel is the low half of the MIDI status byte. On channel 0 the program change is C0
    // 05, and the note-on for note 60 at velocity 100 is 90 3C 64.
    bool program = false, scale = false;
    for (const std::vector<uint8_t>& m : CaptureBytes()) {
        if (m.size() == 2 && m[0] == (0xC0 | info.CHANNEL) && m[1] == 5) program = true;
        if (m.size() == 3 && m[0] == (0x90 | info.CHANNEL) && m[1] == 60 && m[2] == 100)
            scale = true;
    }
    EXPECT_TRUE(program) << "the audition sets the program shown";
    EXPECT_TRUE(scale) << "and plays the scale from note 60";
}

TEST(SettingMode, OverwriteIsOfferedOnlyForAChangedLayoutOfAUserFile) {
    FlowHarness h;
    StartEditing(h);
    Drag(h, 100, 100, 300, 200);
    // Opens the menu without choosing anything and looks at the newest snapshot, since every call
    // adds one. A missing item counts as grey too. The id is read from the window, so the helper
    // doesn't depend on numbering.
    auto overwriteGrey = [&]() {
        OpenKeyboardMenu(h, KeyboardWindowId(Children(h.window)[0]), 0);
        const MenuItemSnapshot* item = h.menus.back().Find(KEYBOARD_MENU_OVERWRITE);
        return item == nullptr || (item->state & MENU_GRAYED) != 0;
    };
    EXPECT_TRUE(overwriteGrey()) << "a new layout has no file";

    std::string layout = h.dir.file("three.plt");
    // This save goes through the main window's own menu; (700, 600) lies outside the keyboard. The
    // path is queued as the answer to the file dialog.
    h.menuChoices = {MAIN_MENU_SAVE_AS};
    h.filePaths = {layout};
    h.RightClick(700, 600);
    ASSERT_TRUE(std::filesystem::exists(layout));
    EXPECT_TRUE(overwriteGrey()) << "saved and unchanged";

    // The move is what makes the layout differ from its file, and both a file and a change are
    // needed before the item is enabled.
    ASSERT_EQ(WindowSetRect(KeyboardWindow(1), 120, 140, 200, 100), 0);
    ASSERT_EQ(IsModified(), 1);
    EXPECT_FALSE(overwriteGrey()) << "changed after it was saved to a file";

    // Overwriting from the keyboard's menu writes the moved keyboard to the same file.
    OpenKeyboardMenu(h, 1, KEYBOARD_MENU_OVERWRITE);
    EXPECT_EQ(IsModified(), 0);
    // The three lines must follow each other directly, so the new place is found in the first
    // keyboard's section and not somewhere else in the file.
    EXPECT_NE(ReadFileText(layout).find("[PLTFORM1]\nSX = 120\nSY = 140\n"), std::string::npos);
}

TEST(SettingMode, OverwriteStaysGreyForABuiltInSample) {
    FlowHarness h;
    h.dialogSteps = {ChoosePlayMode(8), Click(IDC_START_PLAY)};
    ASSERT_NE(h.Start(), nullptr);
    h.Pump();
    ASSERT_EQ(MainWindowMode(), MODE_PLAY);
    int32_t count = GetPaletCount();
    // The sample is started in play mode, and setting mode is entered from there, which has to
    // build a window for each keyboard already in the table.
    WindowPost(h.window, UM_TOGGLE_MODE, 0, 0);
    h.Pump();
    ASSERT_EQ(MainWindowMode(), MODE_SETTING);
    ASSERT_EQ(Children(h.window).size(), (size_t)count) << "every sample keyboard has a window";
    // Without this mark the item would be grey just because nothing has changed. With it, the
    // built-in sample is the reason left.
    MarkModified();
    OpenKeyboardMenu(h, 1, 0);
    const MenuItemSnapshot* item = h.menus.back().Find(KEYBOARD_MENU_OVERWRITE);
    ASSERT_NE(item, nullptr);
    EXPECT_NE(item->state & MENU_GRAYED, 0u) << "INST " << GetPlayModeIndex();
}

TEST(SettingMode, LeavingRenumbersInStackingOrderAndEnteringRestoresPlacesAndStacking) {
    struct Case {
        const char* name;
        bool fromKeyboardMenu;
    } cases[] = {{"the mode toggle", false}, {"the keyboard menu's 演奏モードへ", true}};
    // Both ways out of setting mode must renumber alike, so they share the setup and the checks.
    for (const Case& c : cases) {
        FlowHarness h;
        StartEditing(h);
        Drag(h, 100, 100, 300, 250); // A, id 1
        Drag(h, 150, 150, 350, 300); // B, id 2
        Drag(h, 200, 200, 400, 350); // C, id 3
        // Deleting A frees id 1, which D takes while being the topmost window: the table order
        // (D, B, C) is no longer the stacking order (D, C, B).
        h.promptAnswers = {ANSWER_YES};
        WindowSend(KeyboardWindow(1), WM_KEYDOWN, VK_DELETE, 0);
        Drag(h, 250, 250, 450, 400); // D, id 1 again
        // Confirms the premise of the test: D really has taken the freed id 1, so the table order
        // and the stacking order differ from here on.
        ASSERT_EQ(TableBox(1), (Box{250, 250, 200, 150})) << c.name;
        const Box d{250, 250, 200, 150}, cBox{200, 200, 200, 150}, b{150, 150, 200, 150};

        if (c.fromKeyboardMenu)
            OpenKeyboardMenu(h, 2, KEYBOARD_MENU_MODE);
        else
            WindowPost(h.window, UM_TOGGLE_MODE, 0, 0);
        h.Pump();
        ASSERT_EQ(MainWindowMode(), MODE_PLAY) << c.name;
        EXPECT_TRUE(Children(h.window).empty()) << c.name << ": no keyboard windows in play mode";
        EXPECT_EQ(TableBox(1), d) << c.name << ": the topmost window's keyboard is first";
        EXPECT_EQ(TableBox(2), cBox) << c.name;
        EXPECT_EQ(TableBox(3), b) << c.name;
        EXPECT_EQ(GetPaletCount(), 3) << c.name;
        // The point (260, 260) lies inside all three: D starts at 250, C covers 200 to 399 and B
        // 150 to 349. The hit therefore depends on the order alone, and id 1 has to win.
        EXPECT_EQ(PaletHitTest(260, 260), 1) << c.name << ": play mode stacks them as shown";

        WindowPost(h.window, UM_TOGGLE_MODE, 0, 0);
        h.Pump();
        ASSERT_EQ(MainWindowMode(), MODE_SETTING) << c.name;
        std::vector<Window> children = Children(h.window);
        ASSERT_EQ(children.size(), 3u) << c.name;
        const Box expected[] = {d, cBox, b};
        // The list of windows runs from the topmost down, and entering the mode must build it so
        // that id 1 is on top again.
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(KeyboardWindowId(children[k]), k + 1) << c.name << ": stacking " << k;
            EXPECT_EQ(WindowBox(children[k], h.window), expected[k]) << c.name << ": place " << k;
            EXPECT_NE(KeyboardWindowMenu(k + 1), nullptr) << c.name;
        }
    }
}

// Both steps go through the keyboard's own menu, so the commands travel by way of the main window
// before anything is saved or loaded.
TEST(SettingMode, SavingAndLoadingKeepPlacesAndStacking) {
    FlowHarness h;
    StartEditing(h);
    Drag(h, 100, 100, 300, 250);
    Drag(h, 150, 150, 350, 300);
    std::string layout = h.dir.file("two.plt");
    h.filePaths = {layout};
    OpenKeyboardMenu(h, 1, KEYBOARD_MENU_SAVE_AS);
    ASSERT_TRUE(std::filesystem::exists(layout));
    char path[LAYOUT_PATH_SIZE];
    GetLayoutPath(path, sizeof path);
    EXPECT_EQ(std::string(path), layout);
    EXPECT_EQ(GetPlayModeIndex(), (uint32_t)INST_USER_FILE);
    EXPECT_EQ(IsModified(), 0);
    // The second keyboard was made last and lies on top, so its box at (150, 150) moves from id 2
    // to id 1 while the windows are still open.
    EXPECT_EQ(TableBox(1), (Box{150, 150, 200, 150})) << "saving renumbered: topmost first";

    // More keyboards, then loading the file from the keyboard menu gives back the two saved.
    Drag(h, 500, 400, 600, 500);
    // The keyboard just drawn is an unsaved change, so opening a file raises the loss question
    // first; Yes lets the load go on and drop it.
    h.promptAnswers = {ANSWER_YES};
    h.filePaths = {layout};
    OpenKeyboardMenu(h, 1, KEYBOARD_MENU_OPEN);
    ASSERT_EQ(h.prompts.size(), 1u);
    EXPECT_EQ(h.prompts[0].text, kLossQuestion);
    ASSERT_EQ(MainWindowMode(), MODE_SETTING);
    std::vector<Window> children = Children(h.window);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(KeyboardWindowId(children[0]), 1);
    EXPECT_EQ(WindowBox(children[0], h.window), (Box{150, 150, 200, 150}));
    EXPECT_EQ(WindowBox(children[1], h.window), (Box{100, 100, 200, 150}));
    EXPECT_EQ(IsModified(), 0);
}

// Setting mode keeps each keyboard's window, menu and picture by the keyboard's id. A save
// renumbers the keyboards in stacking order while their windows stay open: each window's record
// must move with its keyboard, and a closed window, or leaving the mode, leaves none behind.
TEST(SettingMode, WindowRecordsFollowTheirKeyboardsThroughRenumberingAndGoWithTheirWindows) {
    FlowHarness h;
    StartEditing(h);
    Drag(h, 100, 100, 300, 250); // id 1, below
    // The sizes differ on purpose, 240 x 180 against 200 x 150, so a picture left with the wrong
    // keyboard is noticed by its size.
    Drag(h, 150, 150, 390, 330); // id 2, on top and larger
    // The handles are taken before the save. They stay with their windows while the ids change,
    // which lets the test tell a moved record from a stale one.
    const Window below = KeyboardWindow(1), above = KeyboardWindow(2);
    ASSERT_NE(below, nullptr);
    ASSERT_NE(above, nullptr);
    const Menu belowMenu = KeyboardWindowMenu(1), aboveMenu = KeyboardWindowMenu(2);
    const Surface abovePicture = KeyboardWindowPicture(2);
    // The temporary path string lives until the end of this statement. That is long enough because
    // a sent message is handled before WindowSend returns; a posted one would need a string that
    // is kept.
    WindowSend(h.window, UM_SAVE_SETTINGS, 0, (LParam)h.dir.file("two.plt").c_str());
    h.Pump();
    EXPECT_EQ(KeyboardWindow(1), above) << "the topmost window's keyboard is id 1 now";
    EXPECT_EQ(KeyboardWindow(2), below);
    EXPECT_EQ(KeyboardWindowId(above), 1);
    EXPECT_EQ(KeyboardWindowId(below), 2);
    EXPECT_EQ(KeyboardWindowMenu(1), aboveMenu) << "menus move with their keyboards";
    EXPECT_EQ(KeyboardWindowMenu(2), belowMenu);
    EXPECT_EQ(KeyboardWindowPicture(1), abovePicture) << "and pictures";
    int32_t pw = 0, ph = 0;
    ASSERT_EQ(SurfaceGetSize(KeyboardWindowPicture(1), &pw, &ph), 0);
    // The picture's size is wrapped in a box at the origin so that a failure prints both sizes at
    // once.
    EXPECT_EQ((Box{0, 0, pw, ph}), (Box{0, 0, TableBox(1).w, TableBox(1).h}))
        << "keyboard 1's picture is the size of keyboard 1";
    EXPECT_EQ(WindowBox(above, h.window), TableBox(1));
    // Ids of keyboards start at 1, so 0 can mean that a window shows none.
    EXPECT_EQ(KeyboardWindowId(h.window), 0) << "the main window shows no keyboard";

    h.promptAnswers = {ANSWER_YES};
    // The lower window became id 2 with the save, so its deletion must clear record 2 and leave
    // record 1 alone. Using the old id would close the wrong keyboard.
    WindowSend(below, WM_KEYDOWN, VK_DELETE, 0);
    h.Pump();
    EXPECT_EQ(KeyboardWindow(2), nullptr) << "a closed window leaves no record";
    EXPECT_EQ(KeyboardWindowMenu(2), nullptr);
    EXPECT_EQ(KeyboardWindowPicture(2), nullptr);
    EXPECT_EQ(KeyboardWindow(1), above);

    WindowPost(h.window, UM_TOGGLE_MODE, 0, 0);
    h.Pump();
    ASSERT_EQ(MainWindowMode(), MODE_PLAY);
    EXPECT_EQ(KeyboardWindow(1), nullptr) << "play mode keeps no keyboard windows";
    EXPECT_EQ(KeyboardWindowMenu(1), nullptr);
    EXPECT_EQ(KeyboardWindowPicture(1), nullptr);
}

// A failed save or load must change nothing but tell the user: the file path, the keyboards and
// the modified mark are checked after each case.
TEST(SettingMode, SaveAndLoadTellWhatWentWrong) {
    struct Case {
        const char* name;
        uint32_t message;
        std::string target; // "" saves to FILE (empty here)
        const char* text;
        const char* caption;
    } cases[] = {
        {"save without a path", UM_SAVE_SETTINGS, "", "ファイルパスの取得に失敗しました。",
         "設定保存失敗"},
        {"save into a missing folder", UM_SAVE_SETTINGS, "/missing-folder-of-the-test/a.plt",
         "設定の保存に失敗しました。他のファイル名で試してみてください。", "設定保存失敗"},
        {"load without a path", UM_LOAD_SETTINGS, "",
         "ファイルパスの取得に失敗しました。指定ファイルパスを確認してください。",
         "設定読出し失敗"},
    };
    for (const Case& c : cases) {
        FlowHarness h;
        StartEditing(h);
        Drag(h, 100, 100, 300, 250);
        WindowSend(h.window, c.message, 0, c.target.empty() ? 0 : (LParam)c.target.c_str());
        h.Pump();
        ASSERT_EQ(h.prompts.size(), 1u) << c.name;
        EXPECT_EQ(h.prompts[0].text, c.text) << c.name;
        EXPECT_EQ(h.prompts[0].caption, c.caption) << c.name;
        EXPECT_EQ(h.prompts[0].icon, PROMPT_ICON_WARNING) << c.name;
        // The layout was begun without a file, so a path found here would mean that the failed
        // target had been stored as the current file.
        char path[LAYOUT_PATH_SIZE];
        GetLayoutPath(path, sizeof path);
        EXPECT_EQ(path[0], '\0') << c.name << ": FILE stays as it was";
        // For the load this shows that the present keyboards aren't cleared before the path is
        // known to be usable.
        EXPECT_EQ(GetPaletCount(), 1) << c.name << ": the keyboard stays";
        EXPECT_EQ(IsModified(), 1) << c.name;
    }
}

TEST(SettingMode, BuildingKeyboardsWithALayoutFileShowsItsKeyboardsInTheirWindows) {
    // The folder belongs to the test and not to a harness, so the file written by the first
    // program is still there for the second.
    TempDir files;
    std::string layout = files.file("start.plt");
    {
        // The inner block ends the first program before the second one starts; the second then
        // knows the layout only through its file.
        FlowHarness h;
        StartEditing(h);
        Drag(h, 100, 100, 300, 250);
        Drag(h, 150, 150, 350, 300);
        WindowSend(h.window, UM_SAVE_SETTINGS, 0, (LParam)layout.c_str());
        ASSERT_TRUE(std::filesystem::exists(layout));
    }
    FlowHarness h;
    // The order matters: the path has to be in the start menu before the button that reads it is
    // clicked.
    h.dialogSteps = {ChoosePlayMode(0), TypePath(layout), Click(IDC_START_EDIT)};
    ASSERT_NE(h.Start(), nullptr);
    h.Pump();
    ASSERT_EQ(MainWindowMode(), MODE_SETTING);
    std::vector<Window> children = Children(h.window);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(KeyboardWindowId(children[0]), 1);
    // The file was written with the topmost keyboard as number 1, so the keyboard drawn second
    // comes back first and on top.
    EXPECT_EQ(WindowBox(children[0], h.window), (Box{150, 150, 200, 150}));
    EXPECT_EQ(WindowBox(children[1], h.window), (Box{100, 100, 200, 150}));
    // Building the windows from a file must not count as an edit, or the user would be asked about
    // unsaved changes right after the start.
    EXPECT_EQ(IsModified(), 0);
    EXPECT_TRUE(h.prompts.empty());
}

TEST(SettingMode, ClearingClosesEveryWindowAndKeepsTheModifiedMark) {
    // Both states are tried because a clear that always set or always reset the mark would pass
    // with one of them.
    for (int modified : {0, 1}) {
        FlowHarness h;
        StartEditing(h);
        Drag(h, 100, 100, 300, 250);
        Drag(h, 150, 150, 350, 300);
        // Drawing the keyboards has set the mark already, so only the case that starts unmodified
        // needs a step of its own.
        if (!modified) ClearModified();
        WindowSend(h.window, UM_CLEAR_MODE, 0, 0);
        EXPECT_TRUE(Children(h.window).empty()) << modified;
        EXPECT_EQ(GetPaletCount(), 0) << modified;
        EXPECT_EQ(IsModified(), modified) << "discarding is no edit";
    }
}

} // namespace
